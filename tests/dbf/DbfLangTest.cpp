// Language drivers: the id searches, the dBase VII driver names and the engine-wide
// settings built from this platform's code pages.
#include <gtest/gtest.h>

#include "dbf/Dbf_lang.h"
#include "rtl/SysUtils.h"

namespace {

using namespace dbf;

// Checks the mapping between code page, locale and language driver id in both directions, and the
// process-wide settings derived from it. A search by code page and locale gives an id, the id
// picks the row from which a driver name is built, and a driver name can be turned back into an
// id. The searches need no setup and run over fixed tables of 256 rows, while the settings live
// behind one shared pointer that the last test frees before and after use.
TEST(DbfLang, ConstructLangIdTable) {
  struct Case {
    int codePage;
    std::uint32_t locale;
    bool foxPro;
    int id;
  } cases[] = {
      {1251, 0x0419, false, 0xC9}, {1251, 0x0419, true, 0xC9}, {866, 0x0419, false, 0x26},
      {866, 0x0419, true, 0x65},   {1252, 0x0809, false, 0x58}, {1252, 0x0809, true, 0x03},
      {1252, 0x0409, false, 0x37}, {1252, 0x0409, true, 0x01},  {1250, 0x0405, false, 0xC8},
      {1251, 0x00040419, false, 0xC9},  // a sort id above the language id is ignored
      {1251, 0x7777, false, 0},         // no row for that locale at all
      {936, 0x1004, false, 0},          // row 0x7A holds 0x21004 and never matches
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConstructLangId(c.codePage, c.locale, c.foxPro), c.id)
        << c.codePage << "/" << std::hex << c.locale << (c.foxPro ? " FoxPro" : "");
}

TEST(DbfLang, TablesHoldTheRowsInUse) {
  int rows = 0;
  // A row counts as used when at least one of the three tables is non-zero for that id, so a
  // partly filled row is counted too.
  for (int id = 0; id < 256; ++id)
    if (LangId_To_CodePage[id] != 0 || LangId_To_Locale[id] != 0 || LangId_To_LocaleStr[id] != 0) ++rows;
  EXPECT_EQ(rows, 77);
  EXPECT_EQ(LangId_To_CodePage[0xC9], 1251);
  EXPECT_EQ(LangId_To_Locale[0x7A], 0x21004u);
  EXPECT_EQ(LangId_To_LocaleStr[0x00], kLangNoNameMarker);
  EXPECT_EQ(LangId_To_LocaleStr[0x8E], kLangBGDB868Marker);
  // The three characters are packed with the first in the low byte; they are the tail of the name
  // DB866RU0 expected in the next test.
  EXPECT_EQ(LangId_To_LocaleStr[0x26], 'R' | 'U' << 8 | '0' << 16);
}

TEST(DbfLang, LanguageDriverNames) {
  struct Case {
    int codePage;
    std::uint32_t locale;
    bool foxPro;
    const char* name;
  } cases[] = {
      {1252, 0x0809, false, "DBWINWE0"}, {866, 0x0419, false, "DB866RU0"},
      {437, 0x0407, true, "FOXDE437"},   {868, 0x0402, false, "BGDB868"},
      {1251, 0x0419, false, "DB1251RU0"},  // four digits from 1000 up
      {1251, 0x7777, false, ""},           // no id: the no-name marker of row 0
  };
  for (const auto& c : cases) EXPECT_EQ(ConstructLangName(c.codePage, c.locale, c.foxPro), c.name);
}

TEST(DbfLang, IdsFromLanguageDriverNames) {
  struct Case {
    const char* name;
    int id;
  } cases[] = {
      {"DBWINUS0", 0x57}, {"DBWINWE0", 0x58}, {"DB866RU0", 0x26}, {"DB437US0", 0x1B},
      {"DB850US0", 0x37}, {"FOXDE437", 0x5E}, {"DB1251RU0", 0},  // read from three fixed places
      {"FOXRU866", 0}, {"DBREW", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(GetLangId_From_LangName(c.name), c.id) << c.name;
  try {
    // Text in the code page's three places that is not a number raises; it does not give 0 as an
    // unmatched name does.
    GetLangId_From_LangName("DBXYZUS0");
    FAIL();
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), "'XYZ' is not a valid integer value");
  }
}

TEST(DbfLang, GlobalsFollowThePlatform) {
  // An earlier user of the globals may have built or changed them, so they are dropped here to
  // check fresh defaults.
  FreeDbfGlobals();
  TDbfGlobals& g = EnsureDbfGlobals();
  EXPECT_EQ(&g, DbfGlobals);
  EXPECT_EQ(&EnsureDbfGlobals(), &g);
  EXPECT_EQ(g.DefaultOpenCodePage, 1251);
  EXPECT_EQ(g.DefaultCreateLangId, 0xC9);
  EXPECT_EQ(g.GetDefaultCreateCodePage(), 1251);
  EXPECT_TRUE(g.CurrencyAsBCD);
  EXPECT_TRUE(g.CodePageInstalled(1251));
  EXPECT_TRUE(g.CodePageInstalled(866));
  EXPECT_FALSE(g.CodePageInstalled(620));
  EXPECT_EQ(g.UserNameLen, g.UserName.size());
  EXPECT_LE(g.UserNameLen, 15u);
  // Setting the code page searches for the id again: 866 gives 0x26, as ConstructLangId does for
  // locale 0x0419 without FoxPro.
  g.SetDefaultCreateCodePage(866);
  EXPECT_EQ(g.DefaultCreateLangId, 0x26);
  FreeDbfGlobals();
  EXPECT_EQ(DbfGlobals, nullptr);
}

}  // namespace
