// The language driver tables, the id and name searches, and TDbfGlobals.
#include "dbf/Dbf_lang.h"

#include <array>
#include <cstdlib>
#include <string>

#include "os/CodePages.h"
#include "os/Host.h"
#include "rtl/SysUtils.h"

namespace dbf {

namespace {

// Packs the tag low byte first, so "RU0" becomes 0x305552. The array length counts the terminating
// zero and thus selects the overload; the casts through uint8_t keep a char above 0x7F from
// sign-extending into the higher bytes.
constexpr std::uint32_t Tag(const char (&s)[4]) {
  return static_cast<std::uint8_t>(s[0]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[2])) << 16;
}
// A two-letter tag leaves the third byte zero, which is what GetLangId_From_LangName builds from
// the two tag characters of a "FOX" name.
constexpr std::uint32_t Tag(const char (&s)[3]) {
  return static_cast<std::uint8_t>(s[0]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[1])) << 8;
}
constexpr std::uint32_t Tag(const char (&)[1]) { return 0; }

struct LangRow {
  std::uint8_t id;
  std::uint16_t codePage;
  std::uint32_t locale;
  std::uint32_t tag;
};

// Row order does not matter, as Column stores by id. A locale above 0xFFFF (rows 0x00 and 0x7A)
// cannot be matched through ConstructLangId, which searches with 16 bits only.
constexpr LangRow kLangRows[] = {
    {0x00, 0, 0x10000, kLangNoNameMarker},
    {0x01, 437, 0x0409, Tag("US0")},   {0x02, 850, 0x0809, Tag("UK0")},   {0x03, 1252, 0x0809, Tag("UK0")},
    {0x04, 10000, 0x0809, Tag("UK0")}, {0x08, 865, 0x0406, Tag("DA0")},   {0x09, 437, 0x0413, Tag("NL0")},
    {0x0A, 850, 0x0413, Tag("NL0")},   {0x0B, 437, 0x040B, Tag("FI0")},   {0x0C, 850, 0x040B, Tag("FI0")},
    {0x0D, 437, 0x040C, Tag("FR0")},   {0x0E, 850, 0x040C, Tag("FR0")},   {0x0F, 437, 0x0407, Tag("DE0")},
    {0x10, 850, 0x0407, Tag("DE0")},   {0x11, 437, 0x0410, Tag("IT0")},   {0x12, 850, 0x0410, Tag("IT1")},
    {0x13, 932, 0x0411, Tag("JP0")},   {0x14, 850, 0x040A, Tag("ES0")},   {0x15, 437, 0x041D, Tag("SV0")},
    {0x16, 850, 0x041D, Tag("SV1")},   {0x17, 865, 0x0414, Tag("NO0")},   {0x18, 437, 0x040A, Tag("ES1")},
    {0x19, 437, 0x0809, Tag("UK0")},   {0x1A, 850, 0x0809, Tag("UK0")},   {0x1B, 437, 0x0409, Tag("US0")},
    {0x1C, 863, 0x0C0C, Tag("CF1")},   {0x1D, 850, 0x0C0C, Tag("CF1")},   {0x1F, 852, 0x0405, Tag("CZ0")},
    {0x20, 867, 0x0405, Tag("CZ0")},   {0x22, 852, 0x040E, Tag("HDC")},   {0x23, 852, 0x0415, Tag("PO0")},
    {0x24, 860, 0x0416, Tag("PT0")},   {0x25, 850, 0x0416, Tag("PT0")},   {0x26, 866, 0x0419, Tag("RU0")},
    {0x37, 850, 0x0409, Tag("US0")},   {0x4D, 936, 0x0804, Tag("CN0")},   {0x4E, 949, 0x0412, Tag("KO0")},
    {0x4F, 950, 0x0404, Tag("TW0")},   {0x50, 874, 0x041E, Tag("TH0")},   {0x56, 932, 0x0411, Tag("JP1")},
    {0x57, 1252, 0x0000, Tag("US0")},  {0x58, 1252, 0x0809, Tag("WE0")},  {0x59, 1252, 0x040A, Tag("ES0")},
    {0x5E, 437, 0x0407, Tag("DE")},    {0x5F, 437, 0x0414, Tag("NO")},    {0x60, 850, 0x0414, Tag("NO")},
    {0x61, 1252, 0x0407, Tag("DE")},   {0x62, 1252, 0x0414, Tag("NO")},   {0x64, 852, 0x0405, Tag("CZ0")},
    {0x65, 866, 0x0419, Tag("RU0")},   {0x66, 865, 0x0414, Tag("NO")},    {0x67, 861, 0x040F, Tag("IC0")},
    {0x68, 895, 0x0405, Tag("CZ0")},   {0x69, 620, 0x0415, Tag("PO1")},   {0x6A, 737, 0x0408, Tag("GR0")},
    {0x6B, 857, 0x041F, Tag("TR0")},   {0x78, 950, 0x0C04, Tag("CH0")},   {0x79, 949, 0x0412, Tag("KO0")},
    {0x7A, 936, 0x21004, Tag("CS0")},  {0x7B, 932, 0x0411, Tag("JP0")},   {0x7C, 874, 0x041E, Tag("TH0")},
    {0x7D, 1255, 0x040D, Tag("REW")},  {0x7E, 1256, 0x0401, Tag("AR0")},  {0x85, 862, 0x040D, Tag("REW")},
    {0x86, 437, 0x0408, Tag("GR0")},   {0x87, 852, 0x041B, Tag("SL0")},   {0x88, 857, 0x041F, Tag("TR0")},
    {0x8E, 868, 0x0402, kLangBGDB868Marker},
    {0x96, 10007, 0x0419, Tag("RU0")}, {0x97, 10029, 0x0405, Tag("CZ0")}, {0x98, 10006, 0x0408, Tag("GR0")},
    {0x9B, 1250, 0x0405, Tag("")},     {0x9C, 850, 0x0405, Tag("")},      {0xC8, 1250, 0x0405, Tag("CZ0")},
    {0xC9, 1251, 0x0419, Tag("RU0")},  {0xCA, 1254, 0x041F, Tag("TR0")},  {0xCB, 1253, 0x0408, Tag("GR0")},
};
static_assert(std::size(kLangRows) == 77, "the 77 rows in use, row 0x00 among them");

// Spreads one member of the rows over an array indexed by id; ids without a row keep the zero of
// a{}. As a constant expression it fills the tables before any dynamic initialization runs.
template <typename T, typename F>
constexpr std::array<T, 256> Column(F pick) {
  std::array<T, 256> a{};
  for (const auto& r : kLangRows) a[r.id] = pick(r);
  return a;
}


// Id 0 belongs to neither family, so FindLangId can use 0 for "none".
bool IsDbaseId(int id) { return id >= 0x05 && id <= 0x5D; }
bool IsFoxProId(int id) { return (id >= 0x01 && id <= 0x04) || id >= 0x5E; }

// Reverses Tag, stopping at the first zero byte. Both markers have a zero low byte and therefore
// give an empty text.
AnsiString TagText(std::uint32_t tag) {
  AnsiString s;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
    if (c == 0) break;
    s += c;
  }
  return s;
}

}  // namespace

const std::array<std::uint16_t, 256> LangId_To_CodePage = Column<std::uint16_t>([](const LangRow& r) { return r.codePage; });
const std::array<std::uint32_t, 256> LangId_To_Locale = Column<std::uint32_t>([](const LangRow& r) { return r.locale; });
const std::array<std::uint32_t, 256> LangId_To_LocaleStr = Column<std::uint32_t>([](const LangRow& r) { return r.tag; });

// Ids are scanned upwards and later matches overwrite earlier ones, so the highest of each family
// remains. Code page 850 with locale 0x0809 matches 0x02 and 0x1A: the result is 0x02 when FoxPro
// is preferred, otherwise 0x1A.
std::uint8_t FindLangId(int codePage, std::uint32_t locale, const std::uint32_t* table, bool preferFoxPro) {
  int dbaseId = 0, foxProId = 0;
  for (int id = 0; id < 256; ++id) {
    if (!(codePage == 0 || LangId_To_CodePage[id] == codePage) || table[id] != locale) continue;
    if (IsDbaseId(id))
      dbaseId = id;
    else if (IsFoxProId(id))
      foxProId = id;
  }
  // The preference only breaks a tie: with a match in one family alone, that id is returned
  // whatever preferFoxPro says. Code page 1251 with locale 0x0419 gives 0xC9 for dBase too.
  if (dbaseId != 0 && (!preferFoxPro || foxProId == 0)) return static_cast<std::uint8_t>(dbaseId);
  return static_cast<std::uint8_t>(foxProId);
}

std::uint8_t ConstructLangId(int codePage, std::uint32_t locale, bool isFoxPro) {
  // The bits above the language id (the sort order of an LCID) would prevent a match with the
  // table.
  locale &= 0xFFFF;
  std::uint8_t id = FindLangId(codePage, locale, LangId_To_Locale.data(), isFoxPro);
  // The id found here can stand for another code page: 1252 with locale 0x0419 has no row, and the
  // dBase search then yields 0x26, which is code page 866.
  if (id == 0) id = FindLangId(0, locale, LangId_To_Locale.data(), isFoxPro);
  return id;
}

AnsiString ConstructLangName(int codePage, std::uint32_t locale, bool isFoxPro) {
  const std::uint8_t id = ConstructLangId(codePage, locale, isFoxPro);
  const std::uint32_t tag = LangId_To_LocaleStr[id];
  // The name carries the code page asked for, not that of the row found, so the two differ after
  // the fallback in ConstructLangId.
  const AnsiString cpPart = codePage == 1252 ? AnsiString("WIN") : std::to_string(codePage);
  // Row 0x00 holds this marker, so a failed search ends here, before a prefix is put on.
  if (tag == kLangNoNameMarker) return "";
  if (isFoxPro) return "FOX" + TagText(tag) + cpPart;
  if (tag == kLangBGDB868Marker) return "BGDB868";
  return "DB" + cpPart + TagText(tag);
}

std::uint8_t GetLangId_From_LangName(const AnsiString& name) {
  // Characters by fixed position; positions past the end count as zero bytes.
  auto at = [&](std::size_t i) -> std::uint8_t { return i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0; };
  const bool foxPro = name.compare(0, 3, "FOX") == 0;
  // A dBase name is "DB", code page, three-character tag; a FoxPro name is "FOX", two-character
  // tag, code page. "DB866RU0" splits into 866 and "RU0" and gives 0x26; "FOXDE437" splits into
  // "DE" and 437 and gives 0x5E.
  const std::size_t cpStart = foxPro ? 5 : 2;
  const std::size_t tagStart = foxPro ? 3 : 5;
  const std::size_t tagLen = foxPro ? 2 : 3;
  // substr throws when its start lies past the end, so a short name gets an empty part, which then
  // fails in StrToInt.
  const AnsiString cpPart = cpStart < name.size() ? name.substr(cpStart, 3) : AnsiString();
  int codePage;
  if (cpPart == "WIN")
    codePage = 1252;
  else if (cpPart == "REW")
    codePage = 1255;
  else
    codePage = rtl::StrToInt(cpPart);
  std::uint32_t tag = 0;
  for (std::size_t i = 0; i < tagLen; ++i) tag |= static_cast<std::uint32_t>(at(tagStart + i)) << (8 * i);
  return FindLangId(codePage, tag, LangId_To_LocaleStr.data(), foxPro);
}

// ---- TDbfGlobals ----------------------------------------------------------------------------

TDbfGlobals* DbfGlobals = nullptr;

namespace {

// The list that the code-page enumeration fills; only one TDbfGlobals is built at a time.
std::vector<int>* gEnumTarget = nullptr;

bool EnumInstalledCodePages(const char* codePageText, void*) {
  char* end = nullptr;
  long value = std::strtol(codePageText, &end, 10);
  // Text without digits or with trailing characters is stored as -1 rather than skipped.
  if (end == codePageText || *end != 0) value = -1;
  if (gEnumTarget) gEnumTarget->push_back(static_cast<int>(value));
  return true;
}

}  // namespace

TDbfGlobals::TDbfGlobals() {
  DefaultOpenCodePage = os::GetACP();
  SetDefaultCreateCodePage(os::GetACP());
  CurrencyAsBCD = true;
  // The callback gets no context pointer, so the target list is set just for the duration of the
  // enumeration.
  gEnumTarget = &CodePages;
  os::EnumSystemCodePages(EnumInstalledCodePages, nullptr);
  gEnumTarget = nullptr;
  InitUserName();
}

int TDbfGlobals::GetDefaultCreateCodePage() const { return LangId_To_CodePage[DefaultCreateLangId]; }

// Only the id is kept, so GetDefaultCreateCodePage may return another code page than the one set
// here when the user's locale has no row for it.
void TDbfGlobals::SetDefaultCreateCodePage(int codePage) {
  DefaultCreateLangId = ConstructLangId(codePage, os::GetUserDefaultLCID(), false);
}

bool TDbfGlobals::CodePageInstalled(int codePage) const {
  for (int cp : CodePages)
    if (cp == codePage) return true;
  return false;
}

void TDbfGlobals::InitUserName() {
  // Room for a 15-character computer name and its zero; the zero fill keeps the buffer terminated
  // if the call fails without writing to it.
  char buffer[16] = {};
  std::uint32_t size = sizeof buffer;
  if (os::GetComputerName(buffer, &size)) {
    UserName.assign(buffer, size);
    UserNameLen = size;
  } else {
    UserName.assign(buffer);
    UserNameLen = static_cast<std::uint32_t>(UserName.size());
  }
}

TDbfGlobals& EnsureDbfGlobals() {
  if (!DbfGlobals) DbfGlobals = new TDbfGlobals();
  return *DbfGlobals;
}

void FreeDbfGlobals() {
  delete DbfGlobals;
  // Resetting the pointer lets EnsureDbfGlobals build a new instance; references it returned
  // earlier are dangling from here on.
  DbfGlobals = nullptr;
}

}  // namespace dbf
