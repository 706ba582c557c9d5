// The table engine's common ground: its two exceptions, the enumerations its units share,
// and the small utilities of the table file and the dataset (paths, fixed-width number
// texts, BDE time stamps, byte order, buffers, free file names, code-page translation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "db/DBTypes.h"
#include "rtl/AnsiString.h"

namespace dbf {

// The format of a table file.
enum TXBaseVersion : std::uint8_t { xUnknown, xClipper, xBaseIII, xBaseIV, xBaseV, xFoxPro, xBaseVII };
// How the dataset hands date-time values to the table file.
enum TDateTimeHandling : std::uint8_t { dtDateTime, dtBDETimeStamp };
// The match wanted by a key search.
enum TSearchKeyType : std::uint8_t { stEqual, stGreaterEqual, stGreater };

// Date-time value of the class library: days since 30 December 1899, time as the fraction.
using TDateTime = double;

// Every failure the engine reports itself.
class EDbfError : public db::EDatabaseError {
 public:
  using db::EDatabaseError::EDatabaseError;
};

// A write to a table file delivered nothing (disk full, file too large, device error).
class EDbfWriteError : public EDbfError {
 public:
  using EDbfError::EDbfError;
};

// ---- paths (this platform: "/" delimits, a full path starts with "/") ------------------------
inline constexpr char kPathDelim = '/';
// The path with "/" appended unless it already ends in one; "" gives "/".
AnsiString IncludeTrailingPathDelimiter(const AnsiString& path);
// True for a path that starts with "/".
bool IsFullFilePath(const AnsiString& path);
// A full path is taken unchanged; otherwise base + "/" + path (or path alone when base is
// empty) expanded to an absolute, normalised path against the current folder. The result
// always ends in "/".
AnsiString GetCompletePath(const AnsiString& base, const AnsiString& path);
// GetCompletePath(base, folder part of fileName) followed by the name part.
AnsiString GetCompleteFileName(const AnsiString& base, const AnsiString& fileName);

// ---- number texts in fixed-width fields ----------------------------------------------------------
// Writes exactly width characters (nothing for width <= 0), no terminating zero: fill,
// then "-" for a negative value, then the digits; when they do not fit, the fill goes and
// only the low-order digits that fit after the sign stay.
void GetStrFromInt_Width(std::int32_t value, int width, char* dest, char fillChar);
void GetStrFromInt64_Width(std::int64_t value, int width, char* dest, char fillChar);
// Writes the value in decimal ("-" first when negative), no fill, no terminating zero;
// returns the number of characters written (at most 11, 20 for 64-bit values).
int GetStrFromInt(std::int32_t value, char* dest);
int GetStrFromInt64(std::int64_t value, char* dest);

// ---- BDE time stamps ---------------------------------------------------------------------------
// Milliseconds from the start of day 1 (1 January of year 1 is day 1).
double DateTimeToBDETimeStamp(TDateTime value);
// The inverse; the stamp is first taken to the nearest whole millisecond.
TDateTime BDETimeStampToDateTime(double stamp);

// ---- bytes and memory ----------------------------------------------------------------------------
std::uint32_t SwapInt(std::uint32_t value);
// The eight bytes of source reversed into dest; they may be the same place.
void SwapInt64(const void* source, void* dest);
// Clears the pointer, then releases the block it pointed to (allocated with new[]).
template <typename T>
void FreeMemAndNil(T*& p) {
  T* block = p;
  p = nullptr;
  delete[] block;
}
// The first of the first length bytes that holds the byte, or nullptr.
const void* MemScan(const void* buffer, std::uint8_t byte, std::size_t length);
void* MemScan(void* buffer, std::uint8_t byte, std::size_t length);

// ---- names -------------------------------------------------------------------------------------
// The first free name stem + "_" + n + extension (n counting up from number + 1); leaves the
// name in newName and its number in number.
void FindNextName(const AnsiString& baseName, AnsiString& newName, int& number);

// ---- code pages ---------------------------------------------------------------------------------
// Converts length bytes (-1: up to the terminating zero byte) from one code page into the
// other; returns the length used. Source and dest may be the same buffer; dest has room for
// length bytes.
int TranslateString(int fromCodePage, int toCodePage, const char* source, char* dest, int length);

}  // namespace dbf
