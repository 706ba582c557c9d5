// Whole-table operations of the dataset: creating from field definitions or field objects,
// over an existing file, with the language byte of the table opened last; emptying;
// restructuring with the definition check; packing; copying another dataset.
#include <gtest/gtest.h>

#include "DbfDatasetFixture.h"
#include "dbf/Dbf_str.h"

namespace dbf {
namespace {

using namespace test;  // the dataset fixture (DbfDatasetFixture.h)

// Sizes passed as 0 are replaced by a default for the type, and the result is checked in the raw
// bytes. The create leaves the dataset closed, so the file can be read directly.
TEST(DbfDatasetCreate, DefaultSizesAndTheDescriptors) {
  TempDir dir;
  auto d = MakeDataset(dir, "c.db");
  d->FieldDefs().Add("F", db::ftFloat, 0, false);
  d->FieldDefs().Add("S", db::ftSmallint, 0, false);
  d->FieldDefs().Add("TXT", db::ftString, 300, false);
  d->FieldDefs().Add("D", db::ftDate, 0, false);
  d->FieldDefs().Add("B", db::ftBoolean, 0, false);
  d->CreateTable();
  EXPECT_FALSE(d->Active());
  std::string b = ReadAll(dir.File("c.db"));
  // 32 header bytes, five descriptors of 32, the 0x0D terminator and the 0x1A end byte make 194; a
  // new table has no records.
  ASSERT_EQ(b.size(), std::size_t(32 + 5 * 32 + 1 + 1));
  EXPECT_EQ(b[0], 0x03);
  EXPECT_EQ(static_cast<unsigned char>(b[29]), 0xC9);  // before any open: the system's default
  EXPECT_EQ(U16(b, 8), 32 + 5 * 32 + 1);
  // The leading 1 is the deletion flag in front of the fields, so the record is 332 bytes long.
  EXPECT_EQ(U16(b, 10), 1 + 18 + 4 + 300 + 8 + 1);
  struct Desc {
    const char* name;
    char type;
    int len, dec;
  } expected[] = {{"F", 'N', 18, 9}, {"S", 'N', 4, 0}, {"TXT", 'C', 300 & 0xFF, 300 >> 8}, {"D", 'D', 8, 0}, {"B", 'L', 1, 0}};
  // Descriptor i starts at 32 + 32 * i, so TXT (i = 2) is at 96. A text length over 255 is split:
  // 300 gives 44 in the length byte and 1 in the decimals byte.
  for (int i = 0; i < 5; ++i) {
    std::size_t o = 32 + 32 * static_cast<std::size_t>(i);
    EXPECT_EQ(std::string(b.c_str() + o), expected[i].name);
    EXPECT_EQ(b[o + 11], expected[i].type);
    EXPECT_EQ(static_cast<unsigned char>(b[o + 16]), expected[i].len);
    EXPECT_EQ(static_cast<unsigned char>(b[o + 17]), expected[i].dec);
  }
  EXPECT_EQ(b[32 + 5 * 32], 0x0D);
  EXPECT_EQ(b.back(), '\x1A');
}

TEST(DbfDatasetCreate, FromPersistentFieldObjects) {
  TempDir dir;
  auto d = MakeDataset(dir, "p.db");
  auto* typ = new db::TStringField();
  typ->SetFieldName("TYP");
  typ->SetSize(20);
  typ->SetDataSet(d.get());
  auto* num = new db::TFloatField();
  num->SetFieldName("NUM");
  num->SetDataSet(d.get());
  // With no field definitions present, CreateTable has to take the layout from the two attached
  // field objects.
  ASSERT_EQ(d->FieldDefs().Count(), 0);
  d->CreateTable();
  d->Open();
  EXPECT_FALSE(d->DefaultFields());
  ASSERT_EQ(d->GetDbfFieldDefs()->Count(), 2);
  EXPECT_EQ(d->GetDbfFieldDefs()->GetItem(0)->GetSize(), 20);
  // NUM was given no size, so it gets the numeric default width of 18.
  EXPECT_EQ(d->GetDbfFieldDefs()->GetItem(1)->GetSize(), 18);
  d->Append();
  typ->SetAsString("1");
  num->SetAsFloat(2.5);
  d->Post();
  EXPECT_EQ(d->FieldByName("NUM")->AsFloat(), 2.5);
}

TEST(DbfDatasetCreate, OverAnExistingFileWithoutAQuestion) {
  TempDir dir;
  WriteAll(dir.File("o.db"), MakeRawTable({{"OLD", 'C', 4}}, {"aaaa", "bbbb", "cccc"}));
  auto d = MakeDataset(dir, "o.db");
  d->FieldDefs().Add("NEW", db::ftString, 2, false);
  d->CreateTable();
  d->Open();
  // None of the three old rows, nor the old field, survives the create: it replaces the file
  // without raising an error.
  EXPECT_TRUE(d->IsEmpty());
  EXPECT_EQ(d->GetPhysicalRecordCount(), 0);
  EXPECT_EQ(d->FieldCount(), 1);
  EXPECT_NE(d->FindField("NEW"), nullptr);
}

TEST(DbfDatasetCreate, AnUnsupportedTypeLeavesTheOldFile) {
  TempDir dir;
  std::string old = MakeRawTable({{"OLD", 'C', 4}}, {"aaaa"});
  WriteAll(dir.File("u.db"), old);
  auto d = MakeDataset(dir, "u.db");
  d->FieldDefs().Add("CUR", db::ftCurrency, 0, false);
  // The type is rejected before the old file is touched. Were the file truncated first, the byte
  // comparison below would fail.
  std::string m = MessageOf<EDbfError>([&] { d->CreateTable(); });
  EXPECT_EQ(m, "Cannot create field \"CUR\", VCL field type 7 not supported by DBF.");
  EXPECT_EQ(ReadAll(dir.File("u.db")), old);
}

TEST(DbfDatasetCreate, NeedsAClosedDataset) {
  TempDir dir;
  WriteAll(dir.File("a.db"), MakeRawTable({{"A", 'C', 1}}, {}));
  auto d = MakeDataset(dir, "a.db");
  d->Open();
  const std::string open = "Dbf1: Cannot perform this operation on an open dataset";
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { d->CreateTable(); }), open);
  // The state check comes before any use of the definitions, so the null list still gives the
  // "open dataset" message.
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { d->RestructureTable(nullptr, true); }), open);
  d->Close();
  const std::string closed = "Dbf1: Cannot perform this operation on a closed dataset";
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { d->PackTable(); }), closed);
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { d->Zap(); }), closed);
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { d->EmptyTable(); }), closed);
}

TEST(DbfDatasetCreate, ANewTableTakesTheLanguageByteOfTheTableOpenedLast) {
  TempDir dir;
  WriteAll(dir.File("dos.db"), MakeRawTable({{"TYP", 'C', 20}, {"N", 'N', 18, 9}}, {"1"}, 0x03, 0x26));
  auto d = MakeDataset(dir, "dos.db");
  d->Open();
  EXPECT_EQ(d->LanguageID(), 0x26);
  EXPECT_EQ(d->TranslationMode(), tmSimple);
  d->Close();
  // Renaming a closed dataset changes just the target file. The language id and FieldDefs taken
  // over by the last open stay, and the next create uses them.
  d->SetTableName("next.db");
  d->CreateTable();
  std::string b = ReadAll(dir.File("next.db"));
  EXPECT_EQ(static_cast<unsigned char>(b[29]), 0x26);
  // ... and the layout of that table, through FieldDefs.
  EXPECT_EQ(std::string(b.c_str() + 32), "TYP");
  EXPECT_EQ(std::string(b.c_str() + 64), "N");
  EXPECT_EQ(b[64 + 16], 18);
  EXPECT_EQ(b[64 + 17], 9);
  // An explicit language id for the next create.
  d->SetLanguageID(0x57);
  d->SetTableName("win.db");
  d->CreateTable();
  EXPECT_EQ(static_cast<unsigned char>(ReadAll(dir.File("win.db"))[29]), 0x57);
}

TEST(DbfDatasetCreate, LevelsGiveTheirFormats) {
  TempDir dir;
  // Levels 3 and 4 write the same version byte, 0x03; what separates them in the file is the
  // language byte, zero for level 3.
  struct Case {
    int level;
    std::uint8_t version, lang;
  } cases[] = {{3, 0x03, 0x00}, {4, 0x03, 0xC9}, {25, 0x02, 0xC9}};
  for (const auto& c : cases) {
    auto d = MakeDataset(dir, "l.db");
    d->SetTableLevel(c.level);
    d->FieldDefs().Add("A", db::ftString, 3, false);
    d->CreateTable();
    std::string b = ReadAll(dir.File("l.db"));
    EXPECT_EQ(static_cast<unsigned char>(b[0]), c.version) << c.level;
    EXPECT_EQ(static_cast<unsigned char>(b[29]), c.lang) << c.level;
    // The open works the level out from the file again, so the two header bytes must be enough to
    // tell the three levels apart.
    d->Open();
    EXPECT_EQ(d->TableLevel(), c.level);
  }
}

// Fixture with three rows of TYP (2) and NAME (20). `dir` is declared before `d`, so the dataset
// is destroyed first and no longer uses the folder when the folder object goes.
struct ThreeRows : ::testing::Test {
  void SetUp() override {
    WriteAll(dir.File("t.db"), MakeRawTable({{"TYP", 'C', 2}, {"NAME", 'C', 20}}, {"1 first", "2 second", "1 third"}));
    d = MakeDataset(dir, "t.db");
  }
  // Walks from First to Eof in the current order, so it needs an open dataset and leaves the
  // cursor at the end.
  std::vector<std::string> Names() {
    std::vector<std::string> r;
    for (d->First(); !d->Eof(); d->Next()) r.push_back(d->FieldByName("NAME")->AsString());
    return r;
  }
  TempDir dir;
  std::unique_ptr<TDbf> d;
};

TEST_F(ThreeRows, PackAfterDeletes) {
  d->Open();
  d->Next();
  d->Delete();  // "second"
  // A deleted row still counts until the pack, because deleting just marks it in the file.
  EXPECT_EQ(d->RecordCount(), 3);
  d->PackTable();
  EXPECT_TRUE(d->Active());
  EXPECT_EQ(d->RecordCount(), 2);
  EXPECT_EQ(d->GetExactRecordCount(), 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"first", "third"}));
  // The pack writes a numbered copy and swaps it in; no such file may stay behind.
  EXPECT_FALSE(test::Exists(dir.File("t_1.db")));
  EXPECT_EQ(d->IndexName(), "");
  d->Close();
  std::string b = ReadAll(dir.File("t.db"));
  EXPECT_EQ(U32(b, 4), 2u);
  // The header takes 97 bytes and each record 23 (flag, 2, 20), so two rows and the end byte give
  // 144. The rows start at 97 and 120.
  EXPECT_EQ(b.size(), std::size_t(32 + 64 + 1 + 2 * 23 + 1));
  EXPECT_EQ(b.substr(97, 23), " 1 " + Pad("first", 20));
  EXPECT_EQ(b.substr(120, 23), " 1 " + Pad("third", 20));
}

TEST_F(ThreeRows, PackWithoutDeletedRowsAndAPendingEdit) {
  d->Open();
  d->Last();
  d->Edit();
  d->FieldByName("NAME")->SetAsString("changed");
  d->PackTable();  // posts the pending edit first
  EXPECT_EQ(d->State(), db::dsBrowse);
  EXPECT_EQ(d->RecordCount(), 3);
  EXPECT_EQ(Names(), (std::vector<std::string>{"first", "second", "changed"}));
}

TEST_F(ThreeRows, ZapEmptiesTheTable) {
  d->Open();
  d->Zap();
  d->Close();
  std::string b = ReadAll(dir.File("t.db"));
  EXPECT_EQ(U32(b, 4), 0u);
  EXPECT_EQ(b.size(), std::size_t(32 + 64 + 1 + 1));
  d->Open();
  EXPECT_TRUE(d->IsEmpty());
}

TEST_F(ThreeRows, RestructureChecksTheTypesOfLevels3And4) {
  TDbfFieldDefs defs;
  defs.DbfVersion = xBaseIV;
  // The final 1 matches the position of NAME in the old table, where TYP is 0; the copied names
  // checked below depend on that link.
  AddDbfDef(defs, "NAME", 'C', 10, 1);
  AddDbfDef(defs, "COUNT", 'I');
  std::string m = MessageOf<EDbfError>([&] { d->RestructureTable(&defs, false); });
  // The number after # is the letter's character code in hexadecimal: 'I' is 0x49.
  EXPECT_EQ(m, "Invalid field type '  \"I\" (#49) ' for field 'COUNT'.");
  d->SetTableLevel(7);
  // The check goes by the level of the dataset: the definitions still say xBaseIV, yet 'I' passes
  // at level 7.
  EXPECT_NO_THROW(d->CheckDbfFieldDefs(&defs));
  d->SetTableLevel(4);

  // Without the 'I' field the restructure keeps the old table under the backup name.
  defs.Delete(1);
  d->RestructureTable(&defs, false);
  EXPECT_TRUE(test::Exists(dir.File("t_2.db")));
  d->Open();
  EXPECT_EQ(d->FieldCount(), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(ThreeRows, CheckTypeTextsOfOddLetters) {
  TDbfFieldDefs defs;
  defs.DbfVersion = xBaseIV;
  AddDbfDef(defs, "X", '+');
  EXPECT_EQ(MessageOf<EDbfError>([&] { d->CheckDbfFieldDefs(&defs); }), "Invalid field type '  \"+\" (#2B) ' for field 'X'.");
}

TEST_F(ThreeRows, CopyFromAnotherDataset) {
  d->Open();
  TDbf copy;
  // CopyFrom splits the full path into folder and table name, fills the new table and leaves the
  // copy closed.
  copy.CopyFrom(*d, dir.File("copy.db"), false, 4);
  EXPECT_FALSE(copy.Active());
  EXPECT_EQ(copy.TableName(), "copy.db");
  EXPECT_EQ(copy.FilePathFull(), dir.Path());
  copy.Open();
  EXPECT_EQ(copy.RecordCount(), 3);
  copy.Last();
  EXPECT_EQ(copy.FieldByName("NAME")->AsString(), "third");
  EXPECT_TRUE(d->Active());  // the source stays open
  copy.Close();

  // An empty source gives an empty table.
  WriteAll(dir.File("empty.db"), MakeRawTable({{"A", 'C', 3}}, {}));
  auto empty = MakeDataset(dir, "empty.db");
  TDbf copy2;
  copy2.CopyFrom(*empty, dir.File("copy2.db"), false, 4);
  EXPECT_FALSE(copy2.Active());
  // The test never opened this source; CopyFrom did so itself and left it open.
  EXPECT_TRUE(empty->Active());
  copy2.Open();
  EXPECT_TRUE(copy2.IsEmpty());
  EXPECT_EQ(copy2.FieldCount(), 1);
}


// The main window's hidden "remove sorting" command on a table without indexes: record order,
// nothing deleted or closed, no file changed; the field definitions are read again.
TEST_F(ThreeRows, IndexNamesWithoutAnIndex) {
  d->Open();
  d->SetRecNo(2);
  const std::string before = ReadAll(dir.File("t.db"));
  // An unknown tag, even with blanks around it, falls back to record order and keeps the current
  // record.
  d->SetIndexName("  NOSUCHTAG ");
  EXPECT_EQ(d->IndexName(), "");
  EXPECT_EQ(d->RecNo(), 2);
  // Cleared first, so that the two definitions found after DeleteIndex prove they were read again.
  d->FieldDefs().Clear();
  d->DeleteIndex("");
  EXPECT_EQ(d->FieldDefs().Count(), 2);
  d->CloseIndexFile("");
  d->Refresh();
  EXPECT_EQ(d->RecNo(), 2);
  EXPECT_EQ(ReadAll(dir.File("t.db")), before);
  EXPECT_EQ(d->IndexFieldNames(), "");
  std::vector<AnsiString> names;
  d->GetIndexNames(names);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(d->GetFileNames(dfDbf), dir.File("t.db"));
  // One file kind gives a bare path; a combination gives a list whose entry ends in CR LF, here
  // just the table since no memo or index exists.
  EXPECT_EQ(d->GetFileNames(dfDbf | dfMemo | dfIndex), dir.File("t.db") + "\r\n");
  d->Close();
  // The table's own path is known without an open file, but asking for memo files as well needs an
  // open dataset.
  EXPECT_EQ(d->GetFileNames(dfDbf), dir.File("t.db"));
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { d->GetFileNames(dfDbf | dfMemo); }),
            "Dbf1: Cannot perform this operation on a closed dataset");
  d->SetIndexName("LATER");  // kept while closed, applied (as record order) at the open
  EXPECT_EQ(d->IndexName(), "LATER");
  d->Open();
  EXPECT_EQ(d->IndexName(), "");
}

}  // namespace
}  // namespace dbf
