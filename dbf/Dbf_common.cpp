// Paths, number texts, time stamps, byte order, memory scans, free names and code-page
// translation for the table file and the dataset.
#include "dbf/Dbf_common.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>

#include "os/CodePages.h"
#include "os/Files.h"
#include "os/Paths.h"

namespace dbf {

// ---- paths ------------------------------------------------------------------------------------

AnsiString IncludeTrailingPathDelimiter(const AnsiString& path) {
  if (!path.empty() && path.back() == kPathDelim) return path;
  return path + kPathDelim;
}

bool IsFullFilePath(const AnsiString& path) { return !path.empty() && path[0] == kPathDelim; }

AnsiString GetCompletePath(const AnsiString& base, const AnsiString& path) {
  // A full path skips GetFullPathName, so "." and ".." parts in it stay: "/a/../b" gives
  // "/a/../b/".
  if (IsFullFilePath(path)) return IncludeTrailingPathDelimiter(path);
  // An empty base needs its own case: IncludeTrailingPathDelimiter("") is "/", which would turn a
  // relative path into one from the root.
  AnsiString whole = base.empty() ? path : IncludeTrailingPathDelimiter(base) + path;
  return IncludeTrailingPathDelimiter(os::GetFullPathName(whole));
}

AnsiString GetCompleteFileName(const AnsiString& base, const AnsiString& fileName) {
  const std::size_t slash = fileName.rfind(kPathDelim);
  // The folder keeps its slash, so "/t.dbf" yields "/" and still counts as a full path; cut to ""
  // it would be resolved against base instead.
  const AnsiString folder = slash == AnsiString::npos ? AnsiString() : fileName.substr(0, slash + 1);
  const AnsiString name = slash == AnsiString::npos ? fileName : fileName.substr(slash + 1);
  return GetCompletePath(base, folder) + name;
}

// ---- number texts ------------------------------------------------------------------------------

namespace {

// Digits of the magnitude, least significant first; at least one.
int Digits(std::uint64_t magnitude, char* digits) {
  int n = 0;
  // The test comes last so that zero still yields one digit, '0'.
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  return n;
}

std::uint64_t Magnitude(std::int64_t value) {
  // Negating the lowest 64-bit value would overflow. Adding 1 first gives 2^63 - 1 after the
  // negation, and the final 1 is added in unsigned arithmetic, where 2^63 fits.
  return value < 0 ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
}

void WidthText(std::int64_t value, int width, char* dest, char fillChar) {
  if (width <= 0) return;
  // A magnitude is at most 2^63, which has 19 digits.
  char digits[20];
  const bool negative = value < 0;
  int n = Digits(Magnitude(value), digits);
  const int s = negative ? 1 : 0;
  // Digits are stored lowest first, so a smaller n drops the high ones: -12345 in width 4 gives n
  // = 3 and the text "-345". A negative value in width 1 leaves only "-".
  if (n + s > width) n = width - s;  // keep the low-order digits
  if (n < 0) n = 0;
  // Sign, digits and fill add up to width in every case. The fill precedes the sign, so -5 in
  // width 4 with '0' becomes "00-5".
  int fill = width - s - n;
  char* p = dest;
  for (int i = 0; i < fill; ++i) *p++ = fillChar;
  if (negative) *p++ = '-';
  for (int i = n - 1; i >= 0; --i) *p++ = digits[i];
}

int PlainText(std::int64_t value, char* dest) {
  char digits[20];
  int n = Digits(Magnitude(value), digits);
  char* p = dest;
  if (value < 0) *p++ = '-';
  for (int i = n - 1; i >= 0; --i) *p++ = digits[i];
  return static_cast<int>(p - dest);
}

}  // namespace

void GetStrFromInt_Width(std::int32_t value, int width, char* dest, char fillChar) {
  WidthText(value, width, dest, fillChar);
}
void GetStrFromInt64_Width(std::int64_t value, int width, char* dest, char fillChar) {
  WidthText(value, width, dest, fillChar);
}
int GetStrFromInt(std::int32_t value, char* dest) { return PlainText(value, dest); }
int GetStrFromInt64(std::int64_t value, char* dest) { return PlainText(value, dest); }

// ---- time stamps --------------------------------------------------------------------------------

namespace {
constexpr double kMSecsPerDay = 86400000.0;
constexpr std::int64_t kDateDelta = 693594;  // days from 1 January of year 1 (day 1) to 30 December 1899
}  // namespace

double DateTimeToBDETimeStamp(TDateTime value) {
  // Truncation goes toward zero and the fraction's magnitude is the time: -1.25 is day -1 at
  // 06:00, stamped as 693593 * 86400000 + 21600000. A time that rounds up to 86400000 ms carries
  // into the next day through the sum.
  const double days = std::trunc(value);
  const double msecs = std::round(std::fabs(value - days) * kMSecsPerDay);
  return (days + static_cast<double>(kDateDelta)) * kMSecsPerDay + msecs;
}

TDateTime BDETimeStampToDateTime(double stamp) {
  // Rounding comes before the split, so a stamp a fraction of a millisecond short of midnight
  // lands on the next day instead of losing its time to the division.
  const std::int64_t ms = std::llround(stamp);
  const std::int64_t msPerDay = static_cast<std::int64_t>(kMSecsPerDay);
  const std::int64_t day = ms / msPerDay;
  const std::int64_t time = ms % msPerDay;
  const double date = static_cast<double>(day - kDateDelta);
  const double fraction = static_cast<double>(time) / kMSecsPerDay;
  // Before 30 December 1899 the time of day counts away from zero, as in date-time values.
  return date < 0 ? date - fraction : date + fraction;
}

// ---- bytes and memory ------------------------------------------------------------------------------

std::uint32_t SwapInt(std::uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

void SwapInt64(const void* source, void* dest) {
  std::uint8_t b[8];
  // The copy comes first because writing d[0] would otherwise destroy a source byte still to be
  // read when both are the same place.
  std::memcpy(b, source, 8);
  auto* d = static_cast<std::uint8_t*>(dest);
  for (int i = 0; i < 8; ++i) d[i] = b[7 - i];
}

const void* MemScan(const void* buffer, std::uint8_t byte, std::size_t length) {
  if (length == 0 || buffer == nullptr) return nullptr;
  return std::memchr(buffer, byte, length);
}

void* MemScan(void* buffer, std::uint8_t byte, std::size_t length) {
  // The cast to const void* selects the other overload; without it this function would call
  // itself. Casting the result back is fine because the caller's buffer was not const.
  return const_cast<void*>(MemScan(static_cast<const void*>(buffer), byte, length));
}

// ---- names --------------------------------------------------------------------------------------

void FindNextName(const AnsiString& baseName, AnsiString& newName, int& number) {
  AnsiString stem = baseName, ext;
  const std::size_t dot = baseName.rfind('.');
  // A dot counts only in the last path part: "/data.d/table" has a slash after its dot, so the
  // whole text is the stem and the result is "/data.d/table_1".
  if (dot != AnsiString::npos && baseName.find(kPathDelim, dot) == AnsiString::npos) {
    stem = baseName.substr(0, dot);
    ext = baseName.substr(dot);
  }
  const auto& ops = os::CurrentFileOps();
  struct stat st;
  do {
    // Counting continues from the caller's number and no file is created here. RestructureTable
    // relies on this: two calls sharing one number get different names, such as "t_1.dbf" and
    // "t_2.dbf", though neither exists yet.
    ++number;
    newName = stem + "_" + std::to_string(number) + ext;
  } while (ops.stat(newName.c_str(), &st) == 0);
}

// ---- code pages ----------------------------------------------------------------------------------

int TranslateString(int fromCodePage, int toCodePage, const char* source, char* dest, int length) {
  // The terminating zero is not counted, so it is not converted and dest gets none from here.
  if (length == -1) length = static_cast<int>(std::strlen(source));
  if (length <= 0) return length < 0 ? 0 : length;
  const auto n = static_cast<std::size_t>(length);
  if (fromCodePage == os::GetOEMCP() && toCodePage == os::GetACP()) {
    os::OemToCharBuff(source, dest, n);
  } else if (fromCodePage == os::GetACP() && toCodePage == os::GetOEMCP()) {
    os::CharToOemBuff(source, dest, n);
  } else if (fromCodePage == toCodePage) {
    // memmove, unlike memcpy, allows the two buffers to overlap partly.
    if (source != dest) std::memmove(dest, source, n);
  } else {
    // Through UTF-16; the whole source is read before dest is written, so they may overlap.
    std::u16string wide = os::MultiByteToWideChar(fromCodePage, source, n);
    os::WideCharToMultiByte(toCodePage, wide.data(), wide.size(), dest, n);
  }
  return length;
}

}  // namespace dbf
