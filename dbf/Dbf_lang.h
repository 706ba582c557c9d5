// Language drivers of dBase tables: the tables that give each one-byte language driver id
// its code page, Windows locale and name tag; the searches between ids, code pages, locales
// and dBase VII driver names; and the engine-wide settings object TDbfGlobals.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "rtl/AnsiString.h"

namespace dbf {

// Indexed by the language driver id. Ids 0x05-0x5D are dBase ids, 0x01-0x04 and 0x5E-0xFF
// FoxPro ids; rows not in use are zero. LangId_To_LocaleStr holds the name tag's bytes read
// as a little-endian number ("RU0" is 'R' | 'S' << 8 | '0' << 16), or one of the markers.
extern const std::array<std::uint16_t, 256> LangId_To_CodePage;
extern const std::array<std::uint32_t, 256> LangId_To_Locale;
extern const std::array<std::uint32_t, 256> LangId_To_LocaleStr;

inline constexpr std::uint32_t kLangNoNameMarker = 0x00010000;  // bytes 00 00 01 00
inline constexpr std::uint32_t kLangBGDB868Marker = 0x00020000; // bytes 00 00 02 00

// The id whose code page (any, for code page 0) and table entry match; the highest matching
// dBase id unless FoxPro is preferred and a FoxPro id matches; 0 when none matches. The
// table is LangId_To_Locale.data() or LangId_To_LocaleStr.data().
std::uint8_t FindLangId(int codePage, std::uint32_t locale, const std::uint32_t* table,
                        bool preferFoxPro);
// The id for a code page and a Windows locale (its low 16 bits); falls back to the same
// locale under any code page; 0 when none fits.
std::uint8_t ConstructLangId(int codePage, std::uint32_t locale, bool isFoxPro);
// The dBase VII language driver name ("DBWINWE0", "DB866RU0", "FOX..."); "" when none fits.
AnsiString ConstructLangName(int codePage, std::uint32_t locale, bool isFoxPro);
// The id of a language driver name; rtl::EConvertError when its code-page part is not a
// number, "WIN" nor "REW".
std::uint8_t GetLangId_From_LangName(const AnsiString& name);

// Engine-wide settings: installed code pages, the default code pages of open and create,
// and the computer's name for the lock information of shared tables. One thread.
class TDbfGlobals {
 public:
  TDbfGlobals();
  ~TDbfGlobals() = default;
  TDbfGlobals(const TDbfGlobals&) = delete;
  TDbfGlobals& operator=(const TDbfGlobals&) = delete;

  int GetDefaultCreateCodePage() const;
  void SetDefaultCreateCodePage(int codePage);
  bool CodePageInstalled(int codePage) const;
  void InitUserName();

  std::vector<int> CodePages;   // as the platform enumerated them at construction
  bool CurrencyAsBCD = true;    // 'Y' maps to ftBCD rather than ftCurrency
  int DefaultOpenCodePage = 0;  // for tables whose own code page is 0
  std::uint8_t DefaultCreateLangId = 0;
  AnsiString UserName;
  std::uint32_t UserNameLen = 0;
};

// The single instance; nullptr until the first dataset (or EnsureDbfGlobals) creates it.
extern TDbfGlobals* DbfGlobals;
// Creates DbfGlobals when none exists and returns it.
TDbfGlobals& EnsureDbfGlobals();
// Destroys DbfGlobals (the program's exit; tests).
void FreeDbfGlobals();

}  // namespace dbf
