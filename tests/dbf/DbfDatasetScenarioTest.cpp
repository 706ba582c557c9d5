// The program's whole table life through the dataset alone: create the 36-field archive table,
// append and post rows of both archives, filter each archive, locate a row of each kind, edit
// and post, delete on both, pack, close, reopen; the file's fixed bytes checked on the way.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

#include "DbfDatasetFixture.h"

namespace dbf {
namespace {

using namespace test;  // the dataset fixture (DbfDatasetFixture.h)

constexpr std::size_t kHeader = 1185;
constexpr std::size_t kRecord = 726;

// The field objects of the main window's table: classes and sizes, TYP between T5 and R1.
void AddArchiveFieldObjects(TDbf& d) {
  const char* floats[] = {"N", "GLUB", "T", "W", "H", "MDP", "V", "G", "S", "KC", "TG",
                          "W1", "W2", "W3", "W4", "W5", "T1", "T2", "T3", "T4", "T5"};
  struct Text {
    const char* name;
    int size;
  };
  const Text texts[] = {{"DATE", 18}, {"TIME", 8}, {"ZAV", 50}, {"TYPE", 15}, {"COMMENT", 100}, {"K", 10},
                        {"RO1", 20},  {"RO2", 10}, {"RO3", 10}, {"RO4", 20},  {"RO5", 10}};
  auto addFloat = [&](const char* n) {
    auto* f = new db::TFloatField();
    f->SetFieldName(n);
    f->SetDataSet(&d);
  };
  auto addText = [&](const Text& t) {
    auto* f = new db::TStringField();
    f->SetFieldName(t.name);
    f->SetSize(t.size);
    f->SetDataSet(&d);
  };
  for (const char* n : floats) addFloat(n);
  for (const auto& t : texts) addText(t);
  for (const char* n : {"DEV_TYPE", "NB_TYPE"}) {
    auto* f = new db::TSmallintField();
    f->SetFieldName(n);
    f->SetDataSet(&d);
  }
  addText({"TYP", 20});
  addFloat("R1");
}

// Descriptor of field n (from 0): name, letter, length, decimals, offset in the record.
struct Descriptor {
  const char* name;
  char type;
  int length, decimals, offset;
};
const Descriptor kLayout[36] = {
    {"N", 'N', 18, 9, 1},         {"DATE", 'C', 18, 0, 19},      {"TIME", 'C', 8, 0, 37},   {"DEV_TYPE", 'N', 4, 0, 45},
    {"GLUB", 'N', 18, 9, 49},     {"NB_TYPE", 'N', 4, 0, 67},    {"T", 'N', 18, 9, 71},     {"W", 'N', 18, 9, 89},
    {"ZAV", 'C', 50, 0, 107},     {"TYPE", 'C', 15, 0, 157},     {"COMMENT", 'C', 100, 0, 172}, {"H", 'N', 18, 9, 272},
    {"MDP", 'N', 18, 9, 290},     {"V", 'N', 18, 9, 308},        {"K", 'C', 10, 0, 326},    {"G", 'N', 18, 9, 336},
    {"S", 'N', 18, 9, 354},       {"KC", 'N', 18, 9, 372},       {"TG", 'N', 18, 9, 390},   {"TYP", 'C', 20, 0, 408},
    {"RO1", 'C', 20, 0, 428},     {"RO2", 'C', 20, 0, 448},      {"RO3", 'C', 20, 0, 468},  {"RO4", 'C', 20, 0, 488},
    {"RO5", 'C', 20, 0, 508},     {"W1", 'N', 18, 9, 528},       {"W2", 'N', 18, 9, 546},   {"W3", 'N', 18, 9, 564},
    {"W4", 'N', 18, 9, 582},      {"W5", 'N', 18, 9, 600},       {"T1", 'N', 18, 9, 618},   {"T2", 'N', 18, 9, 636},
    {"T3", 'N', 18, 9, 654},      {"T4", 'N', 18, 9, 672},       {"T5", 'N', 18, 9, 690},   {"R1", 'N', 18, 9, 708},
};

std::string Field(const std::string& file, std::size_t record, const char* name) {
  for (const auto& d : kLayout)
    if (std::string(d.name) == name)
      return file.substr(kHeader + kRecord * (record - 1) + static_cast<std::size_t>(d.offset), static_cast<std::size_t>(d.length));
  ADD_FAILURE() << name;
  return {};
}

void ExpectFixedHeader(const std::string& b, std::uint32_t count) {
  ASSERT_GE(b.size(), kHeader);
  EXPECT_EQ(b[0], 0x03);
  std::time_t now = std::time(nullptr);
  std::tm local = *std::localtime(&now);
  EXPECT_EQ(static_cast<unsigned char>(b[1]), local.tm_year % 256);
  EXPECT_EQ(b[2], local.tm_mon + 1);
  EXPECT_EQ(b[3], local.tm_mday);
  EXPECT_EQ(U32(b, 4), count);
  EXPECT_EQ(U16(b, 8), kHeader);
  EXPECT_EQ(U16(b, 10), kRecord);
  EXPECT_EQ(b.substr(12, 17), std::string(17, '\0'));  // reserved and the index flag
  EXPECT_EQ(static_cast<unsigned char>(b[29]), 0xC9);
  EXPECT_EQ(b.substr(30, 2), std::string(2, '\0'));
  for (std::size_t i = 0; i < 36; ++i) {
    std::string d = b.substr(32 + 32 * i, 32);
    std::string name = kLayout[i].name;
    EXPECT_EQ(d.substr(0, 11), name + std::string(11 - name.size(), '\0')) << name;
    EXPECT_EQ(d[11], kLayout[i].type) << name;
    EXPECT_EQ(d.substr(12, 4), std::string(4, '\0')) << name;
    EXPECT_EQ(static_cast<unsigned char>(d[16]), kLayout[i].length) << name;
    EXPECT_EQ(static_cast<unsigned char>(d[17]), kLayout[i].decimals) << name;
    EXPECT_EQ(d.substr(18), std::string(14, '\0')) << name;
  }
  EXPECT_EQ(b[kHeader - 1], 0x0D);
}

TEST(DbfDatasetScenario, TheProgramsWholeTableLife) {
  TempDir dir;
  auto d = MakeDataset(dir, "arch.db");
  d->SetTableLevel(4);
  d->SetStoreDefs(true);
  AddArchiveFieldDefs(d->FieldDefs());
  AddArchiveFieldObjects(*d);
  ASSERT_EQ(d->FieldDefs().Count(), 36);
  ASSERT_EQ(d->FieldCount(), 36);

  // A file of that name is replaced without a question.
  test::WriteAll(dir.File("arch.db"), "not a table");
  d->CreateTable();
  {
    std::string b = ReadAll(dir.File("arch.db"));
    ASSERT_EQ(b.size(), kHeader + 1);
    ExpectFixedHeader(b, 0);
    EXPECT_EQ(b.back(), '\x1A');
  }

  int tab = 1;
  d->OnFilterRecord = [&](db::TDataSet& ds, bool& accept) { accept = ds.FieldByName("TYP")->Value() == db::Variant(tab); };
  d->Open();
  EXPECT_TRUE(d->IsEmpty());
  EXPECT_FALSE(d->Locate("TYP", "1", db::loPartialKey));

  // The import: 120 rows of the main archive, then 80 of the additional one.
  const AnsiString kind = rtl::Utf8ToCp1251("Одноосное сжатие");
  for (int i = 1; i <= 200; ++i) {
    const bool main = i <= 120;
    d->Append();
    d->FieldByName("N")->SetAsFloat(i);
    d->FieldByName("Date")->SetAsString("01.02.2026 10:00:00");  // 19 characters: 18 are kept
    d->FieldByName("NB_Type")->SetAsInteger(i % 7);
    d->FieldByName("S")->SetAsFloat(i * 1.5);
    d->FieldByName("R1")->SetAsFloat(-i / 8.0);
    d->FieldByName("K")->SetAsString("5 kN/s");
    d->FieldByName("RO3")->SetAsString(kind);
    d->FieldByName("TYP")->SetAsString(main ? "1" : "2");
    if (!main) d->FieldByName("w1")->SetAsFloat(i / 4.0);
    d->Post();
  }
  EXPECT_EQ(d->RecordCount(), 200);
  EXPECT_EQ(ReadAll(dir.File("arch.db")).size(), kHeader + 200 * kRecord);  // no end byte while open

  // The tab logic: a row of each kind.
  EXPECT_TRUE(d->Locate("TYP", "1", db::loPartialKey));
  EXPECT_EQ(d->RecNo(), 1);
  EXPECT_TRUE(d->Locate("TYP", "2", db::loPartialKey));
  EXPECT_EQ(d->RecNo(), 121);

  // Each archive under the record filter.
  auto walk = [&] {
    std::vector<int> numbers;
    d->DisableControls();
    for (d->First(); !d->Eof(); d->Next()) numbers.push_back(d->FieldByName("N")->AsInteger());
    d->EnableControls();
    return numbers;
  };
  d->SetFiltered(true);
  std::vector<int> main = walk();
  ASSERT_EQ(main.size(), 120u);
  EXPECT_EQ(main.front(), 1);
  EXPECT_EQ(main.back(), 120);
  tab = 2;
  d->Refresh();
  std::vector<int> extra = walk();
  ASSERT_EQ(extra.size(), 80u);
  EXPECT_EQ(extra.front(), 121);
  EXPECT_FALSE(d->FieldByName("W1")->IsNull());

  // Edit and post a row of the additional archive (the grid's comment column).
  ASSERT_TRUE(d->Locate("N", 130, 0));
  ASSERT_EQ(d->RecNo(), 130);
  d->Edit();
  d->FieldByName("COMMENT")->SetAsString(rtl::Utf8ToCp1251("проверка"));
  d->Post();
  EXPECT_EQ(Field(ReadAll(dir.File("arch.db")), 130, "COMMENT"), Pad(rtl::Utf8ToCp1251("проверка"), 100));

  // Delete on both tabs: the first three rows of archive 2, then two rows of archive 1.
  d->First();
  for (int k = 0; k < 3; ++k) d->Delete();
  EXPECT_EQ(d->RecNo(), 124);
  tab = 1;
  d->Refresh();
  d->First();
  d->Delete();  // record 1
  d->SetRecNo(50);
  d->Delete();  // record 50
  d->SetFiltered(false);
  EXPECT_EQ(d->RecordCount(), 200);
  EXPECT_EQ(d->GetExactRecordCount(), 195);
  {
    std::string b = ReadAll(dir.File("arch.db"));
    for (std::size_t r : {1u, 50u, 121u, 122u, 123u}) EXPECT_EQ(b[kHeader + kRecord * (r - 1)], '*') << r;
    EXPECT_EQ(b[kHeader + kRecord * 123], ' ');
  }

  d->PackTable();
  EXPECT_EQ(d->RecordCount(), 195);
  d->Close();

  std::string b = ReadAll(dir.File("arch.db"));
  ASSERT_EQ(b.size(), kHeader + 195 * kRecord + 1);
  ExpectFixedHeader(b, 195);
  EXPECT_EQ(b.back(), '\x1A');
  // Record 1 is now the former record 2; the field bytes as the encodings fix them.
  EXPECT_EQ(b[kHeader], ' ');
  EXPECT_EQ(Field(b, 1, "N"), "       2.000000000");
  EXPECT_EQ(Field(b, 1, "DATE"), "01.02.2026 10:00:0");
  EXPECT_EQ(Field(b, 1, "NB_TYPE"), "   2");
  EXPECT_EQ(Field(b, 1, "S"), "       3.000000000");
  EXPECT_EQ(Field(b, 1, "R1"), "      -0.250000000");
  EXPECT_EQ(Field(b, 1, "TYP"), Pad("1", 20));
  EXPECT_EQ(Field(b, 1, "RO3"), Pad(rtl::Utf8ToCp1251("Одноосное "), 20));  // cut to the object's 10
  EXPECT_EQ(Field(b, 1, "W1"), std::string(18, ' '));
  EXPECT_EQ(Field(b, 1, "COMMENT"), std::string(100, ' '));
  // The former record 124 (the first live row of archive 2) is record 124 - 5 = 119 now.
  EXPECT_EQ(Field(b, 119, "N"), "     124.000000000");
  EXPECT_EQ(Field(b, 119, "W1"), "      31.000000000");
  EXPECT_EQ(Field(b, 119, "TYP"), Pad("2", 20));
  EXPECT_EQ(Field(b, 125, "COMMENT"), Pad(rtl::Utf8ToCp1251("проверка"), 100));

  // Reopen: the same rows through the field objects.
  d->Open();
  EXPECT_EQ(d->RecordCount(), 195);
  EXPECT_EQ(d->FieldDefs().Count(), 36);
  int mains = 0, extras = 0;
  for (d->First(); !d->Eof(); d->Next()) (d->FieldByName("TYP")->AsString() == "1" ? mains : extras)++;
  EXPECT_EQ(mains, 118);
  EXPECT_EQ(extras, 77);
  ASSERT_TRUE(d->Locate("N", 130, 0));
  EXPECT_EQ(d->FieldByName("COMMENT")->AsString(), rtl::Utf8ToCp1251("проверка"));
  EXPECT_EQ(d->FieldByName("RO3")->AsString(), rtl::Utf8ToCp1251("Одноосное"));
  EXPECT_EQ(d->FieldByName("DATE")->AsString(), "01.02.2026 10:00:0");
  EXPECT_DOUBLE_EQ(d->FieldByName("W1")->AsFloat(), 32.5);
  d->Close();

  // A table created now takes the layout and language of the table opened last.
  d->SetTableName("next.db");
  d->CreateTable();
  std::string n = ReadAll(dir.File("next.db"));
  ASSERT_EQ(n.size(), kHeader + 1);
  EXPECT_EQ(n.substr(32, kHeader - 32), b.substr(32, kHeader - 32));
  EXPECT_EQ(n[29], b[29]);
}


// Black box: another dBase reader (python3-dbfread) reads what the dataset wrote.
TEST(DbfDatasetScenario, AnotherReaderReadsTheTable) {
  // Debian's interpreter, where the package lives, before whatever else the PATH offers.
  const std::string python = test::Exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  if (std::system((python + " -c 'import dbfread' > /dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "python3-dbfread is not installed";
  TempDir dir;
  auto d = MakeDataset(dir, "arch.db");
  AddArchiveFieldDefs(d->FieldDefs());
  d->CreateTable();
  d->Open();
  for (int i = 1; i <= 5; ++i) {
    d->Append();
    d->FieldByName("N")->SetAsFloat(i);
    d->FieldByName("RO3")->SetAsString(rtl::Utf8ToCp1251("Одноосное"));
    d->FieldByName("TYP")->SetAsString(i <= 3 ? "1" : "2");
    d->Post();
  }
  d->First();
  d->Next();
  d->Delete();  // N = 2
  d->Close();
  std::string cmd = python + " -c \"import dbfread,sys; t=dbfread.DBF(sys.argv[1], encoding='cp1251'); "
                    "r=list(t); print(len(r), ' '.join(x['TYP'] + ':' + str(x['N']) for x in r), r[0]['RO3'])\" " +
                    dir.File("arch.db");
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  EXPECT_EQ(out, "4 1:1.0 1:3.0 2:4.0 2:5.0 Одноосное\n");
}

}  // namespace
}  // namespace dbf
