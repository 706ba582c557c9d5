// The table dataset as a whole: construction and defaults, the path rules, the setters that
// need a closed dataset, what an open takes from the file (level, language, field
// definitions), the open failures and silent aborts (file untouched, dataset closed), code
// pages that cannot be translated, and the header rewrite of every close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ctime>

#include "DbfDatasetFixture.h"
#include "dbf/Dbf_lang.h"
#include "dbf/Dbf_str.h"
#include "os/Paths.h"
#include "rtl/SysUtils.h"

namespace dbf {
namespace {

using namespace test;  // the dataset fixture (DbfDatasetFixture.h)

// Folder of the running program with its trailing slash, the base for relative paths. Without a
// slash, rfind gives npos, npos + 1 wraps to 0 and the result is empty.
std::string ProgramFolder() {
  std::string exe = os::GetModuleFileName();
  return exe.substr(0, exe.rfind('/') + 1);
}

// A record of these fields is 12 bytes: flag, 5 and 6. Row texts are laid out by position, so "1
// 1.00" is TYP "1" padded to five characters, followed by the number. The header is 97 bytes.
const std::vector<RawField> kTwoFields = {{"TYP", 'C', 5}, {"NUM", 'N', 6, 2}};

TEST(DbfDataset, DefaultsAfterConstruction) {
  TDbf d;
  EXPECT_EQ(d.FilePathFull(), ProgramFolder());
  EXPECT_EQ(d.FilePath(), "");
  EXPECT_EQ(d.TableLevel(), 4);
  EXPECT_TRUE(d.UseFloatFields());
  EXPECT_EQ(d.Storage(), stoFile);
  EXPECT_EQ(d.OpenMode(), omNormal);
  EXPECT_EQ(d.DateTimeHandling(), dtBDETimeStamp);
  EXPECT_FALSE(d.Exclusive());
  EXPECT_FALSE(d.ReadOnly());
  EXPECT_FALSE(d.ShowDeleted());
  EXPECT_EQ(d.LanguageID(), 0);
  EXPECT_EQ(d.Version(), "6.38");
  // The version property accepts a write but ignores it, so the value read next is unchanged.
  d.SetVersion("1.00");
  EXPECT_EQ(d.Version(), "6.38");
  EXPECT_EQ(d.BookmarkSize(), 4);
  EXPECT_NE(DbfGlobals, nullptr);
  // These getters can be called with no file open: they answer -1, 0 or null instead of raising an
  // error.
  EXPECT_EQ(d.GetPhysicalRecNo(), -1);
  EXPECT_EQ(d.GetPhysicalRecordCount(), 0);
  EXPECT_EQ(d.GetExactRecordCount(), 0);
  EXPECT_EQ(d.GetCodePage(), 0);
  EXPECT_EQ(d.GetDbfFieldDefs(), nullptr);
}

TEST(DbfDataset, PathRules) {
  const std::string base = ProgramFolder();
  // FilePath keeps the text as given plus a trailing slash, while FilePathFull is absolute with
  // dots resolved: "sub/../other" stays in the first and becomes base + "other/" in the second.
  struct Case {
    const char* what;
    const char* filePath;
    std::string expectPath, expectFull;
  } cases[] = {
      {"absolute without delimiter", "/data", "/data/", "/data/"},
      {"absolute with delimiter", "/data/", "/data/", "/data/"},
      {"relative", "sub", "sub/", base + "sub/"},
      {"relative with dots", "sub/../other", "sub/../other/", base + "other/"},
      {"empty", "", "", base},
  };
  for (const auto& c : cases) {
    TDbf d;
    d.SetFilePath(c.filePath);
    EXPECT_EQ(d.FilePath(), c.expectPath) << c.what;
    EXPECT_EQ(d.FilePathFull(), c.expectFull) << c.what;
  }
  TDbf d;
  // A table name with a folder is split: the folder goes to FilePath, the rest stays as the name.
  d.SetTableName("/data/a.db");
  EXPECT_EQ(d.TableName(), "a.db");
  EXPECT_EQ(d.FilePath(), "/data/");
  EXPECT_EQ(d.FilePathFull(), "/data/");
  d.SetTableName("b.db");  // no folder part: the folder stays
  EXPECT_EQ(d.TableName(), "b.db");
  EXPECT_EQ(d.FilePathFull(), "/data/");
  // Setting the full path also changes FilePath, with the slash added.
  d.SetFilePathFull("/x");
  EXPECT_EQ(d.FilePath(), "/x/");

  // The base folder is replaceable.
  auto* saved = DbfBasePath;
  // DbfBasePath is a global function pointer, so the lambda must capture nothing, and the saved
  // value has to go back for the other tests.
  DbfBasePath = [] { return AnsiString("/base/"); };
  TDbf e;
  e.SetFilePath("rel");
  DbfBasePath = saved;
  // Read after the pointer was put back and still under /base/, so the folder was resolved when
  // the path was set, not when it is read.
  EXPECT_EQ(e.FilePathFull(), "/base/rel/");
}

// On this system only "/" parts a folder from a name: ":" and a backslash belong to the name,
// a drive letter is no absolute path, and the name's bytes (UTF-8 from the dialogs) pass
// through unchanged.
TEST(DbfDataset, OnlyASlashSeparatesTheFolder) {
  const std::string base = ProgramFolder();
  const struct {
    const char* value;
    std::string table, path, full;
  } cases[] = {
      {"/data/arch:1.db", "arch:1.db", "/data/", "/data/"},
      {"/data/new:/2.db", "2.db", "/data/new:/", "/data/new:/"},
      {"C:\\arch\\old.db", "C:\\arch\\old.db", "/x/", "/x/"},
      {"C:/old.db", "old.db", "C:/", base + "C:/"},
      {"/Архив 2025/Отчет \"5\".db", "Отчет \"5\".db", "/Архив 2025/", "/Архив 2025/"},
      {"-lead:ing.db", "-lead:ing.db", "/x/", "/x/"},
  };
  for (const auto& c : cases) {
    TDbf d;
    d.SetFilePath("/x");
    d.SetTableName(c.value);
    EXPECT_EQ(d.TableName(), c.table) << c.value;
    EXPECT_EQ(d.FilePath(), c.path) << c.value;
    EXPECT_EQ(d.FilePathFull(), c.full) << c.value;
    EXPECT_EQ(d.GetFileNames(dfDbf), c.full + c.table) << c.value;
  }
  TDbf d;
  d.SetFilePath("C:\\data");  // a relative folder of that name
  EXPECT_EQ(d.FilePathFull(), base + "C:\\data/");
}

// A table whose folder and name hold ":", blanks and Cyrillic is created, filled, packed and
// opened again under exactly that name; nothing else appears in the folder. A table that
// cannot be created is named in the message in Windows-1251, readable to the user.
TEST(DbfDataset, NamesWithColonsAndCyrillicAreOneFileEach) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("Архив 2025:1"));
  TDbf d;
  d.SetFilePath(dir.File("Архив 2025:1"));
  d.SetTableName("отчёт:2.db");
  d.SetExclusive(true);
  d.FieldDefs().Add("TYP", db::ftString, 5);
  d.CreateTable();
  d.Open();
  for (const char* typ : {"1", "2"}) {
    d.Append();
    d.FieldByName("TYP")->SetAsString(typ);
    d.Post();
  }
  d.First();
  d.Delete();
  d.PackTable();
  d.Close();
  d.Open();
  EXPECT_EQ(d.RecordCount(), 1);
  d.Close();
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
    names.push_back(e.path().lexically_relative(dir.Path()).string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Архив 2025:1", "Архив 2025:1/отчёт:2.db"}));

  TDbf missing;
  missing.SetFilePath(dir.File("нет папки"));
  missing.SetTableName("отчёт.db");
  missing.FieldDefs().Add("TYP", db::ftString, 5);
  const std::string message = MessageOf<rtl::Exception>([&] { missing.CreateTable(); });
  EXPECT_EQ(rtl::Cp1251ToUtf8(message), "Cannot create file " + dir.File("нет папки/отчёт.db")) << message;
}

TEST(DbfDataset, SettersThatNeedAClosedDataset) {
  TempDir dir;
  WriteAll(dir.File("t.db"), MakeRawTable(kTwoFields, {"1    1.00"}));
  auto d = MakeDataset(dir, "t.db");
  d->SetTableLevel(5);  // not a level: ignored without an error
  EXPECT_EQ(d->TableLevel(), 4);
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { d->LockTable(false); }),
            "Dbf1: Cannot perform this operation on a closed dataset");
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { d->UnlockTable(); }),
            "Dbf1: Cannot perform this operation on a closed dataset");
  d->Open();
  const std::string open = "Dbf1: Cannot perform this operation on an open dataset";
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { d->SetTableLevel(7); }), open);
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { d->SetFilePath("/tmp"); }), open);
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { d->SetLanguageID(0x26); }), open);
  // A name with a folder would move the open dataset to another folder, so it is refused and the
  // old name stays. The bare name set below is accepted.
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { d->SetTableName("/tmp/x.db"); }), open);
  EXPECT_EQ(d->TableName(), "t.db");
  d->SetTableLevel(4);  // the current level: nothing happens
  d->SetTableName("other.db");  // takes effect at the next open
  // The open file is still t.db; the new name has no effect on the data being read.
  EXPECT_EQ(d->FieldByName("TYP")->AsString(), "1");
  d->LockTable(true);  // exclusive: nothing to lock
  d->UnlockTable();
  d->Close();
  EXPECT_EQ(d->TableName(), "other.db");
}

TEST(DbfDataset, OpenTakesLevelLanguageAndDefinitionsFromTheFile) {
  TempDir dir;
  // Version byte 0x03 alone does not fix the level: language 0 gives level 3, any other language
  // shown here gives 4. Both 0x30 and 0xF5 give 25.
  struct Case {
    std::uint8_t version, lang;
    int level;
  } cases[] = {{0x03, 0x00, 3}, {0x03, 0x26, 4}, {0x83, 0xC9, 4}, {0x30, 0xC9, 25}, {0xF5, 0x03, 25}};
  for (const auto& c : cases) {
    WriteAll(dir.File("v.db"), MakeRawTable(kTwoFields, {"ab   12.50"}, c.version, c.lang));
    auto d = MakeDataset(dir, "v.db");
    // A level that matches none of the cases, so a value left over from before the open would
    // show.
    d->SetTableLevel(7);
    d->Open();
    EXPECT_EQ(d->TableLevel(), c.level) << int(c.version);
    EXPECT_EQ(d->LanguageID(), c.lang) << int(c.version);
    ASSERT_EQ(d->FieldDefs().Count(), 2);
    EXPECT_EQ(d->FieldDefs()[0]->DataType(), db::ftString);
    EXPECT_EQ(d->FieldDefs()[0]->Size(), 5);
    EXPECT_EQ(d->FieldDefs()[1]->DataType(), db::ftFloat);
    // The width 6 and the 2 decimals of NUM do not show up as a size here: a float definition
    // reports 0.
    EXPECT_EQ(d->FieldDefs()[1]->Size(), 0);
    d->Close();
    // Closed again: the values of the last open stay.
    EXPECT_EQ(d->TableLevel(), c.level);
    EXPECT_EQ(d->LanguageID(), c.lang);
    EXPECT_EQ(d->FieldDefs().Count(), 2);
  }
}

TEST(DbfDataset, ADbaseSevenTableOpensAtLevelSeven) {
  // Header of 68 bytes, one 48-byte descriptor (C 4), terminator, one record.
  std::string b(68 + 48 + 1, '\0');
  b[0] = 0x04;
  b[4] = 1;
  // 117 and the record length 5 (flag plus four characters) each fit in one byte, so the high
  // bytes at 9 and 11 stay zero.
  b[8] = static_cast<char>(68 + 48 + 1);
  b[10] = 5;
  std::string lang = "DBWINUS0";
  // At this level the language is given by a name at offset 32 of the header; the code page 1252
  // expected below comes from it.
  b.replace(32, lang.size(), lang);
  // This descriptor has 32 bytes for the name, so the type and length follow at 32 and 33 instead
  // of 11 and 16.
  b.replace(68, 3, "TYP");
  b[68 + 32] = 'C';
  b[68 + 33] = 4;
  b[68 + 48] = 0x0D;
  b += " abcd";
  b += '\x1A';
  TempDir dir;
  WriteAll(dir.File("seven.db"), b);
  auto d = MakeDataset(dir, "seven.db");
  d->Open();
  EXPECT_EQ(d->TableLevel(), 7);
  EXPECT_EQ(d->FieldByName("TYP")->AsString(), "abcd");
  EXPECT_EQ(d->GetLanguageStr().substr(0, 8), "DBWINUS0");
  EXPECT_EQ(d->GetCodePage(), 1252);
}

TEST(DbfDataset, EqualFieldNamesGetACounter) {
  TempDir dir;
  // Names are compared without regard to case: "name" collides with "NAME" and becomes "NAME2",
  // and the third becomes "NAME3".
  WriteAll(dir.File("n.db"), MakeRawTable({{"NAME", 'C', 3}, {"name", 'C', 3}, {"NAME", 'C', 3}}, {"aaabbbccc"}));
  auto d = MakeDataset(dir, "n.db");
  d->Open();
  ASSERT_EQ(d->FieldDefs().Count(), 3);
  EXPECT_EQ(d->FieldDefs()[0]->Name(), "NAME");
  EXPECT_EQ(d->FieldDefs()[1]->Name(), "NAME2");
  EXPECT_EQ(d->FieldDefs()[2]->Name(), "NAME3");
  EXPECT_EQ(d->FieldByName("name3")->AsString(), "ccc");
  // The counter is also put into the table's own definitions, so both lists use the same names.
  EXPECT_EQ(d->GetDbfFieldDefs()->GetItem(1)->FieldName, "NAME2");
}

TEST(DbfDataset, FieldDefsOfAClosedDatasetComeFromTheFile) {
  TempDir dir;
  WriteAll(dir.File("f.db"), MakeRawTable(kTwoFields, {}));
  auto d = MakeDataset(dir, "f.db");
  // Update reads the definitions from the file and closes it again, so a closed dataset can show
  // its fields.
  d->FieldDefs().Update();
  EXPECT_FALSE(d->Active());
  ASSERT_EQ(d->FieldDefs().Count(), 2);
  EXPECT_EQ(d->FieldDefs()[1]->Name(), "NUM");
}

// Every failed or abandoned open leaves the file byte for byte as it was and the dataset closed.
TEST(DbfDataset, OpenFailuresLeaveTheFileAndCloseTheDataset) {
  TempDir dir;
  std::string good = MakeRawTable(kTwoFields, {"1    1.00", "2    2.00"});
  std::string noTable = good;
  // Byte 0 is the version, 8 and 9 hold the header length, 10 and 11 the record length, and 28 the
  // flag for a production index. Each variant damages one of them in an otherwise good table.
  noTable[0] = 0x00;
  std::string zeroHeader = good;
  zeroHeader[8] = zeroHeader[9] = 0;
  std::string zeroRecord = good;
  zeroRecord[10] = zeroRecord[11] = 0;
  std::string mdxFlag = good;
  mdxFlag[28] = 1;
  std::string badType = MakeRawTable({{"TYP", 'X', 5}}, {"1"});
  std::string emptyName = MakeRawTable({{"", 'C', 5}}, {"1"});

  struct Case {
    const char* what;
    std::string bytes;
    std::function<void(TDbf&)> setup;
    std::string message;  // "" for a silent abort
  } cases[] = {
      {"no dBase table", noTable, nullptr, "Invalid DBF file."},
      {"unknown type letter", badType, nullptr, "Invalid DBF file."},
      {"empty field name", emptyName, nullptr, "Invalid DBF file."},
      {"header length 0", zeroHeader, nullptr, ""},
      {"record length 0", zeroRecord, nullptr, ""},
      {"index link kept", mdxFlag, [](TDbf& d) { d.OnIndexMissing = [](bool& del) { del = false; }; }, ""},
      {"persistent field missing in the file", good,
       [](TDbf& d) {
         // The file has no such column, so binding this field object fails after the header itself
         // was accepted.
         auto* f = new db::TStringField();
         f->SetFieldName("ABSENT");
         f->SetSize(5);
         f->SetDataSet(&d);
       },
       "Field 'ABSENT' not found"},
  };
  for (auto& c : cases) {
    WriteAll(dir.File("bad.db"), c.bytes);
    auto d = MakeDataset(dir, "bad.db");
    // Cases without a setup hold an empty std::function, and calling that would throw.
    if (c.setup) c.setup(*d);
    // EAbort is caught ahead of std::exception, so a silent abort is not mistaken for an error
    // with a message.
    bool aborted = false;
    std::string message;
    try {
      d->Open();
    } catch (const rtl::EAbort&) {
      aborted = true;
    } catch (const std::exception& e) {
      message = e.what();
    }
    if (c.message.empty()) {
      EXPECT_TRUE(aborted) << c.what;
    } else {
      EXPECT_FALSE(aborted) << c.what;
      EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    }
    EXPECT_FALSE(d->Active()) << c.what;
    // The file object must be gone too, not just the active state; a handle left behind could
    // still write at a later close.
    EXPECT_EQ(d->DbfFile(), nullptr) << c.what;
    EXPECT_EQ(ReadAll(dir.File("bad.db")), c.bytes) << c.what;
  }
}

TEST(DbfDataset, MissingFileAndAutomaticCreation) {
  TempDir dir;
  auto d = MakeDataset(dir, "new.db");
  // In the normal mode a missing file is an error that names the full path, and nothing is
  // created.
  std::string message = MessageOf<rtl::Exception>([&] { d->Open(); });
  EXPECT_EQ(message, "Open: file not found: \"" + dir.File("new.db") + "\".");
  EXPECT_FALSE(d->Active());
  EXPECT_FALSE(test::Exists(dir.File("new.db")));

  // omAutoCreate: BeforeAutoCreate may veto silently; otherwise an empty table from FieldDefs.
  d->SetOpenMode(omAutoCreate);
  d->FieldDefs().Add("TYP", db::ftString, 20, false);
  int asked = 0;
  d->BeforeAutoCreate = [&](TDbf&, bool& doCreate) {
    ++asked;
    doCreate = false;
  };
  // A veto ends the open with EAbort, which carries no message for the user, and leaves no file
  // behind.
  EXPECT_THROW(d->Open(), rtl::EAbort);
  EXPECT_FALSE(d->Active());
  EXPECT_FALSE(test::Exists(dir.File("new.db")));
  // This handler leaves doCreate alone, and the table is created, so the flag arrives as true.
  d->BeforeAutoCreate = [&](TDbf&, bool&) { ++asked; };
  d->Open();
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(d->Active());
  EXPECT_TRUE(d->IsEmpty());
  EXPECT_EQ(d->FieldByName("TYP")->Size(), 20);
}

TEST(DbfDataset, MissingProductionIndexIsDroppedByDefault) {
  TempDir dir;
  std::string bytes = MakeRawTable(kTwoFields, {"1    1.00"});
  // The flag promises an index file that does not exist. With no handler set, the link is dropped
  // and the open goes on; the cleared byte is checked after the close.
  bytes[28] = 1;
  WriteAll(dir.File("m.db"), bytes);
  auto d = MakeDataset(dir, "m.db");
  d->Open();
  EXPECT_EQ(d->FieldByName("TYP")->AsString(), "1");
  d->Close();
  EXPECT_EQ(ReadAll(dir.File("m.db"))[28], 0);
}

TEST(DbfDataset, CodePageThatCannotBeTranslatedOpensReadOnly) {
  // 620 (Mazovia) is a code page of the language table that the platform cannot convert.
  ASSERT_FALSE(EnsureDbfGlobals().CodePageInstalled(620));
  TempDir dir;
  WriteAll(dir.File("cp.db"), MakeRawTable(kTwoFields, {"1    1.00"}, 0x03, 0x69));
  auto d = MakeDataset(dir, "cp.db");
  int warned = 0;
  // The handler is given the intended action and may change it. Leaving laReadOnly in place opens
  // the table but blocks edits.
  d->OnLanguageWarning = [&](TDbf&, TDbfLanguageAction& action) {
    ++warned;
    EXPECT_EQ(action, laReadOnly);
  };
  d->Open();
  EXPECT_EQ(warned, 1);
  EXPECT_EQ(d->TranslationMode(), tmNoneAvailable);
  EXPECT_FALSE(d->CanModify());
  // Both calls must fail before the state changes, so the dataset is still browsing afterwards.
  EXPECT_THROW(d->Edit(), db::EDatabaseError);
  EXPECT_THROW(d->Append(), db::EDatabaseError);
  EXPECT_EQ(d->State(), db::dsBrowse);
  d->Close();

  // The application may force the ANSI code page instead.
  d->OnLanguageWarning = [](TDbf&, TDbfLanguageAction& action) { action = laForceANSI; };
  // The forced choice makes 1251 the code page in use. It needs no translation, so the table
  // becomes writable.
  d->Open();
  EXPECT_EQ(d->TranslationMode(), tmNoneNeeded);
  EXPECT_EQ(d->GetCodePage(), 1251);
  EXPECT_TRUE(d->CanModify());
}

TEST(DbfDataset, TranslationModeFollowsTheCodePage) {
  TempDir dir;
  // The mode depends on the language byte: 0xC9 and 0 need no conversion, 0x26 (code page 866)
  // uses the simple one and 0x57 the advanced one.
  struct Case {
    std::uint8_t lang;
    TDbfTranslationMode mode;
  } cases[] = {{0xC9, tmNoneNeeded}, {0x26, tmSimple}, {0x00, tmNoneNeeded}, {0x57, tmAdvanced}};
  for (const auto& c : cases) {
    WriteAll(dir.File("tm.db"), MakeRawTable(kTwoFields, {}, 0x03, c.lang));
    auto d = MakeDataset(dir, "tm.db");
    d->Open();
    EXPECT_EQ(d->TranslationMode(), c.mode) << int(c.lang);
    EXPECT_TRUE(d->CanModify());
  }
}

TEST(DbfDataset, TranslateWithAndWithoutHandler) {
  TempDir dir;
  WriteAll(dir.File("tr.db"), MakeRawTable(kTwoFields, {}, 0x03, 0x26));  // cp866
  auto d = MakeDataset(dir, "tr.db");
  d->Open();
  AnsiString ansi = rtl::Utf8ToCp1251("Абв");
  char oem[8] = {};
  // True converts from ANSI to the table's code page and false back again. The result is the text
  // length, here 3, and a null source gives 0.
  EXPECT_EQ(d->Translate(ansi.c_str(), oem, true), 3);
  EXPECT_EQ(static_cast<unsigned char>(oem[0]), 0x80);  // А in cp866
  char back[8] = {};
  d->Translate(oem, back, false);
  EXPECT_EQ(AnsiString(back), ansi);
  EXPECT_EQ(d->Translate(nullptr, back, false), 0);
  // A handler replaces the built-in conversion. Returning -1 leaves the length to be taken from
  // the destination, so "xyz12" gives 5.
  d->OnTranslate = [](TDbf&, const char* src, char* dest, bool) {
    std::strcpy(dest, "xyz12");
    return -1;
  };
  EXPECT_EQ(d->Translate("a", back, true), 5);
}

TEST(DbfDataset, TextOfAnOemTableIsTranslatedBothWays) {
  TempDir dir;
  // "Абв" in code page 866.
  WriteAll(dir.File("oem.db"), MakeRawTable(kTwoFields, {"\x80\xA1\xA2  1.00"}, 0x03, 0x26));
  auto d = MakeDataset(dir, "oem.db");
  d->Open();
  EXPECT_EQ(d->FieldByName("TYP")->AsString(), rtl::Utf8ToCp1251("Абв"));
  d->Edit();
  d->FieldByName("TYP")->SetAsString(rtl::Utf8ToCp1251("Где"));
  d->Post();
  d->Close();
  // The first record starts at 97 with its blank deletion flag; the three new letters follow in
  // code page 866, not in 1251.
  EXPECT_EQ(ReadAll(dir.File("oem.db")).substr(32 + 64 + 1, 4), " \x83\xA4\xA5");
}

// A close writes the header (today's date, the count, the end byte) only when the dataset
// changed the table: a table that was merely looked at, read-only or not, keeps every byte
// (another program's header, a FoxPro table without end byte).
TEST(DbfDataset, OnlyACloseAfterAChangeRewritesTheHeader) {
  TempDir dir;
  std::string bytes = MakeRawTable(kTwoFields, {"1    1.00"});
  bytes.pop_back();  // no end byte; the header date is 1999-01-01
  WriteAll(dir.File("h.db"), bytes);
  for (bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writable");
    auto d = MakeDataset(dir, "h.db");
    d->SetReadOnly(readOnly);
    d->Open();
    EXPECT_EQ(d->FieldByName("TYP")->AsString(), "1");
    d->Close();
    EXPECT_EQ(ReadAll(dir.File("h.db")), bytes);
  }
  auto d = MakeDataset(dir, "h.db");
  d->Open();
  d->Edit();
  d->FieldByName("TYP")->SetAsString("2");
  d->Post();
  d->Close();
  std::string after = ReadAll(dir.File("h.db"));
  std::time_t now = std::time(nullptr);
  std::tm local = *std::localtime(&now);
  EXPECT_EQ(static_cast<unsigned char>(after[1]), (local.tm_year) % 256);
  EXPECT_EQ(after[2], local.tm_mon + 1);
  EXPECT_EQ(after[3], local.tm_mday);
  ASSERT_EQ(after.size(), bytes.size() + 1);
  EXPECT_EQ(after.back(), '\x1A');
  EXPECT_EQ(after.substr(4, 28), bytes.substr(4, 28));
}

TEST(DbfDataset, ExclusiveUseAndTheOpenMode) {
  TempDir dir;
  WriteAll(dir.File("x.db"), MakeRawTable(kTwoFields, {"1    1.00"}));
  auto a = MakeDataset(dir, "x.db");
  a->Open();
  // The fixture's dataset opens exclusively, unlike a plain TDbf, whose default is shared.
  EXPECT_EQ(a->DbfFile()->GetMode(), pfExclusiveOpen);
  // A second exclusive open of the same file is refused by the platform.
  auto b = MakeDataset(dir, "x.db");
  EXPECT_THROW(b->Open(), rtl::Exception);
  EXPECT_FALSE(b->Active());
  a->Close();

  auto c = MakeDataset(dir, "x.db");
  c->SetExclusive(false);
  c->Open();
  EXPECT_EQ(c->DbfFile()->GetMode(), pfReadWriteOpen);
  EXPECT_TRUE(c->DbfFile()->IsSharedAccess());
  // On an open shared table this switches the table itself, and EndExclusive takes it back to
  // shared use.
  c->TryExclusive();
  EXPECT_TRUE(c->Exclusive());
  EXPECT_FALSE(c->ReadOnly());
  c->EndExclusive();
  EXPECT_FALSE(c->Exclusive());
  c->Close();
  c->TryExclusive();  // closed: only the settings
  EXPECT_TRUE(c->Exclusive());
  c->SetReadOnly(true);
  c->Open();
  // Read-only takes precedence over the exclusive setting made just before.
  EXPECT_EQ(c->DbfFile()->GetMode(), pfReadOnly);
  EXPECT_FALSE(c->CanModify());
}

}  // namespace
}  // namespace dbf
