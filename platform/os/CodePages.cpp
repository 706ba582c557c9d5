// Windows code pages through glibc's iconv. Each conversion opens its own iconv descriptor,
// so the functions hold no state and may run on any thread.
#include "os/CodePages.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace os {

namespace {

struct CodePageName {
  int codePage;
  const char* iconvName;
};

// The code pages of the dBase and FoxPro language drivers with iconv's names; 620
// (Mazovia), 867 and 895 (Kamenicky) and 10006 (Mac Greek) have none in glibc.
constexpr CodePageName kCodePages[] = {
    {437, "CP437"},       {737, "CP737"},         {850, "CP850"},         {852, "CP852"},
    {857, "CP857"},       {860, "CP860"},         {861, "CP861"},         {862, "CP862"},
    {863, "CP863"},       {865, "CP865"},         {866, "CP866"},         {868, "CP868"},
    {874, "WINDOWS-874"}, {932, "WINDOWS-31J"},   {936, "WINDOWS-936"},   {949, "CP949"},
    {950, "CP950"},       {1250, "CP1250"},       {1251, "CP1251"},       {1252, "CP1252"},
    {1253, "CP1253"},     {1254, "CP1254"},       {1255, "CP1255"},       {1256, "CP1256"},
    {10000, "MACINTOSH"}, {10007, "MAC-CYRILLIC"}, {10029, "MAC-CENTRALEUROPE"},
};

constexpr const char* kUtf16 = "UTF-16LE";

bool CanOpen(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

}  // namespace

int GetACP() { return 1251; }
int GetOEMCP() { return 866; }
std::uint32_t GetUserDefaultLCID() { return 0x0419; }

const char* IconvCodePageName(int codePage) {
  for (const auto& c : kCodePages)
    if (c.codePage == codePage) return c.iconvName;
  return nullptr;
}

bool IsCodePageSupported(int codePage) {
  const char* name = IconvCodePageName(codePage);
  return name && CanOpen(kUtf16, name) && CanOpen(name, kUtf16);
}

void EnumSystemCodePages(CodePageEnumProc proc, void* context) {
  for (const auto& c : kCodePages) {
    if (!IsCodePageSupported(c.codePage)) continue;
    std::string text = std::to_string(c.codePage);
    if (!proc(text.c_str(), context)) return;
  }
}

std::u16string MultiByteToWideChar(int codePage, const char* source, std::size_t length) {
  std::u16string out;
  const char* name = IconvCodePageName(codePage);
  if (!name || length == 0) return out;
  iconv_t cd = iconv_open(kUtf16, name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  // One byte never gives more than two UTF-16 units.
  std::vector<char> buf(length * 4 + 4);
  char* in = const_cast<char*>(source);
  std::size_t inLeft = length;
  char* o = buf.data();
  std::size_t outLeft = buf.size();
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1)) break;
    if (errno == EILSEQ || errno == EINVAL) {
      // A byte without a character: the replacement character, and on.
      const char16_t replacement = 0xFFFD;
      if (outLeft < 2) break;
      std::memcpy(o, &replacement, 2);
      o += 2;
      outLeft -= 2;
      ++in;
      --inLeft;
    } else {
      break;
    }
  }
  iconv_close(cd);
  std::size_t bytes = static_cast<std::size_t>(o - buf.data());
  out.resize(bytes / 2);
  std::memcpy(out.data(), buf.data(), (bytes / 2) * 2);
  return out;
}

std::size_t WideCharToMultiByte(int codePage, const char16_t* source, std::size_t length, char* dest,
                                std::size_t capacity) {
  const char* name = IconvCodePageName(codePage);
  if (!name || length == 0 || capacity == 0) return 0;
  iconv_t cd = iconv_open(name, kUtf16);
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(source));
  std::size_t inLeft = length * 2;
  char* o = dest;
  std::size_t outLeft = capacity;
  while (inLeft > 0 && outLeft > 0) {
    if (iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1)) break;
    if (errno == EILSEQ || errno == EINVAL) {
      // A character the code page lacks: '?', as the system's default character.
      *o++ = '?';
      --outLeft;
      std::size_t skip = 2;
      char16_t unit;
      std::memcpy(&unit, in, 2);
      if (unit >= 0xD800 && unit < 0xDC00 && inLeft >= 4) skip = 4;
      in += skip;
      inLeft -= skip < inLeft ? skip : inLeft;
    } else {
      break;  // E2BIG: the destination is full
    }
  }
  iconv_close(cd);
  return static_cast<std::size_t>(o - dest);
}

namespace {

void ConvertSingleByte(int from, int to, const char* source, char* dest, std::size_t length) {
  // Both OEM (866) and ANSI (1251) are single-byte code pages: byte n maps to byte n, so
  // the conversion goes byte by byte and may work in place.
  std::vector<char> copy(source, source + length);
  std::u16string wide = MultiByteToWideChar(from, copy.data(), copy.size());
  if (wide.size() != length) {
    std::memcpy(dest, copy.data(), length);
    return;
  }
  for (std::size_t i = 0; i < length; ++i) {
    char c = '?';
    if (wide[i] == 0xFFFD || WideCharToMultiByte(to, &wide[i], 1, &c, 1) != 1) c = '?';
    if (copy[i] == 0) c = 0;
    dest[i] = c;
  }
}

}  // namespace

void OemToCharBuff(const char* source, char* dest, std::size_t length) {
  ConvertSingleByte(GetOEMCP(), GetACP(), source, dest, length);
}

void CharToOemBuff(const char* source, char* dest, std::size_t length) {
  ConvertSingleByte(GetACP(), GetOEMCP(), source, dest, length);
}

}  // namespace os
