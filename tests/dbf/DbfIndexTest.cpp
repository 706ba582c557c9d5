// Indexes through the dataset: the main window's hidden "remove sorting" command on a table
// without index, rows in key order, unique tags, key searches, ranges, master-detail, pack and
// restructure keeping the index up to date, an index file of another program left alone, and an
// index file that is behind its table rebuilt at open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "DbfDatasetFixture.h"
#include "dbf/Dbf_idxcur.h"
#include "dbf/Dbf_idxkeys.h"
#include "dbf/Dbf_idxlink.h"
#include "dbf/Dbf_str.h"

namespace dbf {
namespace {

using namespace test;  // the dataset fixture (DbfDatasetFixture.h)

// Every file of the folder with its bytes and modification time (ns).
std::map<std::string, std::pair<std::string, long long>> Snapshot(const TempDir& dir) {
  std::map<std::string, std::pair<std::string, long long>> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    files[e.path().filename().string()] = {ReadAll(e.path().string()),
                                           static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return files;
}

// People: NAME C(10), NUM N(5), CODE C(4).
const std::vector<test::RawField> kPeople = {{"NAME", 'C', 10}, {"NUM", 'N', 5}, {"CODE", 'C', 4}};

std::string Person(const std::string& name, int num, const std::string& code) {
  std::string n = std::to_string(num);
  return Pad(name, 10) + std::string(5 - n.size(), ' ') + n + Pad(code, 4);
}

void WritePeople(const TempDir& dir, const std::string& file = "people.db") {
  WriteAll(dir.File(file), MakeRawTable(kPeople, {Person("delta", 40, "D1"), Person("alpha", 10, "A1"),
                                                  Person("charlie", 30, "C1"), Person("bravo", 20, "B1"),
                                                  Person("alpha", 15, "A2")}));
}

// The field's values of every row the dataset shows, in its order.
std::vector<std::string> Column(TDbf& d, const char* field) {
  std::vector<std::string> out;
  d.First();
  while (!d.Eof()) {
    out.push_back(d.FieldByName(field)->AsString());
    d.Next();
  }
  return out;
}

using Names = std::vector<std::string>;

// ---- the hidden command on the program's own table --------------------------------------------

TEST(DbfIndex, RemoveSortingOnATableWithoutIndexChangesNoFile) {
  TempDir dir;
  {
    auto d = MakeDataset(dir, "arch.db");
    test::AddArchiveFieldDefs(d->FieldDefs());
    d->CreateTable();
  }
  auto d = MakeDataset(dir, "arch.db");
  d->Open();
  d->Append();
  d->FieldByName("TYP")->SetAsString("1");
  d->Post();
  d->Close();
  d->Open();
  const auto before = Snapshot(dir);

  // "Убрать сортировку": for each column but one, the index name it read (empty) is used.
  for (int column = 0; column < 13; ++column) {
    const AnsiString name = d->IndexName();
    d->SetIndexName("");
    d->DeleteIndex(name);
    d->CloseIndexFile(name);
    d->Refresh();
  }
  EXPECT_EQ(Snapshot(dir), before);
  EXPECT_EQ(d->FieldDefs().Count(), 36);  // DeleteIndex read the definitions again
  EXPECT_EQ(d->IndexName(), "");
  EXPECT_EQ(d->FieldByName("TYP")->AsString(), "1");
  d->Close();

  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { d->CloseIndexFile(""); }),
            "Dbf1: Cannot perform this operation on a closed dataset");
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { d->DeleteIndex(""); }),
            "Dbf1: Cannot perform this operation on a closed dataset");
}

// ---- a table that announces another program's production index ---------------------------------

TEST(DbfIndex, AForeignProductionIndexIsLeftAloneAndTheTableOpens) {
  TempDir dir;
  std::string table = MakeRawTable(kPeople, {Person("alpha", 1, "A")}, 0x03);
  table[28] = 1;  // the production-index flag
  WriteAll(dir.File("people.db"), table);
  // The start of a dBase IV production index as another program writes it.
  std::string mdx(2048, '\0');
  mdx[0] = 0x02;
  mdx[1] = 0x7A;
  mdx[2] = 0x0B;
  mdx[3] = 0x15;
  std::memcpy(&mdx[4], "PEOPLE", 6);
  mdx[24] = 2;     // block size
  mdx[28] = 48;    // tags in the file
  mdx[29] = 32;    // tag length
  mdx[31] = 1;     // tags in use
  std::memcpy(&mdx[544], "NAME", 4);
  WriteAll(dir.File("people.mdx"), mdx);
  const auto mdxBefore = Snapshot(dir)["people.mdx"];

  auto d = MakeDataset(dir, "people.db");
  ASSERT_NO_THROW(d->Open());
  EXPECT_EQ(d->IndexDefs().Count(), 0);
  d->SetIndexName("NAME");
  EXPECT_EQ(d->IndexName(), "");
  EXPECT_EQ(d->FieldByName("NAME")->AsString(), "alpha");
  std::vector<AnsiString> names;
  d->GetIndexNames(names);
  EXPECT_TRUE(names.empty());
  d->Edit();
  d->FieldByName("NUM")->SetAsInteger(2);
  d->Post();
  d->Close();
  EXPECT_EQ(Snapshot(dir)["people.mdx"], mdxBefore);
}

// ---- key order, unique tags, searches, ranges -----------------------------------------------------

class DbfIndexTable : public ::testing::Test {
 protected:
  void SetUp() override {
    WritePeople(dir);
    d = MakeDataset(dir, "people.db");
    d->Open();
    d->AddIndex("BYNAME", "name", 0);
    d->AddIndex("BYNUM", "NUM", ixDescending);
    d->AddIndex("UCODE", "CODE", ixUnique);
  }
  TempDir dir;
  std::unique_ptr<TDbf> d;
};

TEST_F(DbfIndexTable, RowsComeInKeyOrderAndTheTagsAreListed) {
  std::vector<AnsiString> names;
  d->GetIndexNames(names);
  EXPECT_EQ(names, (std::vector<AnsiString>{"BYNAME", "BYNUM", "UCODE"}));
  ASSERT_EQ(d->IndexDefs().Count(), 3);
  EXPECT_EQ(d->IndexDefs().GetItem(0)->SortField, "NAME");
  EXPECT_EQ(d->GetFileNames(dfIndex), dir.File("people.mdx") + "\r\n");

  d->SetIndexName("BYNAME");
  EXPECT_EQ(Column(*d, "NAME"), (Names{"alpha", "alpha", "bravo", "charlie", "delta"}));
  EXPECT_EQ(Column(*d, "NUM"), (Names{"10", "15", "20", "30", "40"}));  // equal keys by record
  EXPECT_EQ(d->GetKeySize(), 10);
  EXPECT_EQ(d->RecordCount(), 5);
  d->SetIndexFieldNames("  num ");
  EXPECT_EQ(d->IndexName(), "BYNUM");
  EXPECT_EQ(Column(*d, "NUM"), (Names{"40", "30", "20", "15", "10"}));
  d->SetIndexName("nothing");
  EXPECT_EQ(d->IndexName(), "");
  EXPECT_EQ(Column(*d, "NAME"), (Names{"delta", "alpha", "charlie", "bravo", "alpha"}));
}

TEST_F(DbfIndexTable, AnEditMovesTheRowAndAnAppendFindsItsPlace) {
  d->SetIndexName("BYNAME");
  d->First();
  d->Edit();
  d->FieldByName("NAME")->SetAsString("echo");
  d->Post();
  EXPECT_EQ(d->FieldByName("NAME")->AsString(), "echo");  // the row it was on, now last
  d->Append();
  d->FieldByName("NAME")->SetAsString("aaron");
  d->FieldByName("CODE")->SetAsString("Z9");
  d->Post();
  EXPECT_EQ(Column(*d, "NAME"), (Names{"aaron", "alpha", "bravo", "charlie", "delta", "echo"}));
  // Deleted rows leave the order; the key stays for a recall or a pack.
  d->First();
  d->Delete();
  EXPECT_EQ(Column(*d, "NAME"), (Names{"alpha", "bravo", "charlie", "delta", "echo"}));
}

TEST_F(DbfIndexTable, AUniqueTagRefusesADuplicateAndNothingIsWritten) {
  d->SetIndexName("UCODE");
  const std::string before = ReadAll(dir.File("people.db"));
  d->Append();
  d->FieldByName("NAME")->SetAsString("again");
  d->FieldByName("CODE")->SetAsString("B1");
  EXPECT_EQ(MessageOf<EDbfError>([&] { d->Post(); }),
            "Key violation. (Key already present in file).\r\nIndex: UCODE\r\nRecord=6 Key='B1  '.");
  d->Cancel();
  EXPECT_EQ(ReadAll(dir.File("people.db")), before);
  EXPECT_EQ(d->GetPhysicalRecordCount(), 5);
  EXPECT_EQ(Column(*d, "CODE"), (Names{"A1", "A2", "B1", "C1", "D1"}));

  // An edit to a code another row holds is refused too, and the row stays as it was.
  d->First();
  d->Edit();
  d->FieldByName("CODE")->SetAsString("D1");
  EXPECT_NE(MessageOf<EDbfError>([&] { d->Post(); }).find("Key violation."), std::string::npos);
  d->Cancel();
  EXPECT_EQ(ReadAll(dir.File("people.db")), before);
  EXPECT_EQ(Column(*d, "CODE"), (Names{"A1", "A2", "B1", "C1", "D1"}));
}

TEST_F(DbfIndexTable, SearchKeyWithEachSearchType) {
  d->SetIndexName("BYNAME");
  struct Case {
    const char* key;
    TSearchKeyType type;
    bool found;
    const char* landsOn;  // NUM of the row the dataset stands on afterwards
  };
  const Case cases[] = {
      {"bravo", stEqual, true, "20"},        {"alpha", stEqual, true, "10"},
      {"b", stEqual, false, "20"},           {"b", stGreaterEqual, true, "20"},
      {"bravo", stGreaterEqual, true, "20"}, {"bravo", stGreater, true, "30"},
      {"delta", stGreater, false, "30"},     {"zulu", stGreaterEqual, false, "30"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(d->SearchKey(db::Variant(c.key), c.type), c.found) << c.key << " " << int(c.type);
    EXPECT_EQ(d->FieldByName("NUM")->AsString(), c.landsOn) << c.key << " " << int(c.type);
  }
  EXPECT_FALSE(d->SearchKey(db::Variant::Null(), stEqual));
  EXPECT_TRUE(d->SearchKeyPChar("charlie", stEqual));
  EXPECT_EQ(d->FieldByName("NUM")->AsString(), "30");
  char key[kKeyBufferSize];
  EXPECT_STREQ(d->ExtractKey(key), "charlie   ");

  // A numeric tag takes numbers (and texts that read as numbers).
  d->SetIndexName("BYNUM");
  EXPECT_TRUE(d->SearchKey(db::Variant(15), stEqual));
  EXPECT_EQ(d->FieldByName("NAME")->AsString(), "alpha");
  EXPECT_TRUE(d->SearchKeyPChar("25", stGreaterEqual));  // descending: 20 follows 25
  EXPECT_EQ(d->FieldByName("NUM")->AsString(), "20");

  // Locate takes the index when the key fields are its expression.
  d->SetIndexName("BYNAME");
  EXPECT_TRUE(d->Locate("NAME", db::Variant("char"), db::loPartialKey));
  EXPECT_EQ(d->FieldByName("NUM")->AsString(), "30");
  EXPECT_TRUE(d->Locate("NAME", db::Variant("del"), db::loPartialKey | db::loCaseInsensitive));
  EXPECT_EQ(d->FieldByName("NUM")->AsString(), "40");
  EXPECT_FALSE(d->Locate("NAME", db::Variant("char"), 0));
  EXPECT_EQ(d->FieldByName("NUM")->AsString(), "40");  // back where it was
}

TEST_F(DbfIndexTable, ARangeShowsOnlyItsKeys) {
  d->SetIndexName("BYNAME");
  d->SetRange(db::Variant("alpha"), db::Variant("bravo"));
  EXPECT_EQ(Column(*d, "NUM"), (Names{"10", "15", "20"}));
  EXPECT_EQ(d->RecordCount(), 3);
  d->SetRange(db::Variant::Null(), db::Variant("bravo"));  // a Null bound: nothing changes
  EXPECT_EQ(d->RecordCount(), 3);
  d->SetRangePChar("c", "d");
  EXPECT_EQ(Column(*d, "NAME"), (Names{"charlie"}));
  d->CancelRange();
  EXPECT_EQ(d->RecordCount(), 5);
  // Without an index the range operations do nothing.
  d->SetIndexName("");
  d->SetRange(db::Variant("alpha"), db::Variant("alpha"));
  EXPECT_EQ(d->RecordCount(), 5);
  EXPECT_FALSE(d->SearchKey(db::Variant("alpha"), stEqual));
  EXPECT_EQ(d->GetKeySize(), 0);
}

TEST_F(DbfIndexTable, PackAndRestructureKeepTheIndexUpToDate) {
  d->SetIndexName("BYNAME");
  d->First();  // alpha 10
  d->Delete();
  d->PackTable();
  EXPECT_EQ(d->IndexName(), "BYNAME");
  EXPECT_EQ(Column(*d, "NUM"), (Names{"15", "20", "30", "40"}));
  EXPECT_FALSE(test::Exists(dir.File("people_1.mdx")));
  d->Close();

  // A restructure with a new field keeps the tags and their keys.
  auto defs = std::make_unique<TDbfFieldDefs>();
  d->Open();
  defs->Assign(d->GetDbfFieldDefs());
  for (int i = 0; i < defs->Count(); ++i) defs->GetItem(i)->SourceIndex = i;
  AddDbfDef(*defs, "EXTRA", 'C', 3);
  d->Close();
  d->RestructureTable(defs.get(), false);
  d->SetIndexName("BYNUM");
  d->Open();
  EXPECT_NE(d->FindField("EXTRA"), nullptr);
  EXPECT_EQ(Column(*d, "NUM"), (Names{"40", "30", "20", "15"}));
  d->SetIndexName("UCODE");
  EXPECT_EQ(Column(*d, "CODE"), (Names{"A2", "B1", "C1", "D1"}));
}

TEST_F(DbfIndexTable, TheIndexIsKeptOnDiskAndRebuiltWhenBehindTheTable) {
  d->Close();
  const std::string mdx = ReadAll(dir.File("people.mdx"));
  ASSERT_GE(mdx.size(), 64u);
  EXPECT_EQ(mdx.substr(0, 8), std::string("KLVINDX\x1A"));
  EXPECT_EQ(mdx[11], 0);  // saved clean
  EXPECT_EQ(ReadAll(dir.File("people.db"))[28], 1);

  // The table changed behind the index's back: a record appended by another program.
  std::string table = ReadAll(dir.File("people.db"));
  table.pop_back();  // the end byte
  table += " " + Person("aaron", 5, "Z1") + "\x1A";
  table[4] = 6;
  WriteAll(dir.File("people.db"), table);
  d->SetIndexName("BYNAME");
  d->Open();
  EXPECT_EQ(Column(*d, "NAME"), (Names{"aaron", "alpha", "alpha", "bravo", "charlie", "delta"}));
  d->Close();

  // Damaged keys (the checksum fails): rebuilt the same.
  std::string damaged = ReadAll(dir.File("people.mdx"));
  damaged[damaged.size() - 3] ^= 0x55;
  WriteAll(dir.File("people.mdx"), damaged);
  d->Open();
  EXPECT_EQ(Column(*d, "NAME"), (Names{"aaron", "alpha", "alpha", "bravo", "charlie", "delta"}));

  // Deleting every tag removes the production index and its flag.
  d->DeleteIndex("BYNAME");
  d->DeleteIndex("BYNUM");
  EXPECT_TRUE(test::Exists(dir.File("people.mdx")));
  d->DeleteIndex("UCODE");
  EXPECT_FALSE(test::Exists(dir.File("people.mdx")));
  EXPECT_EQ(d->IndexName(), "");
  d->Close();
  EXPECT_EQ(ReadAll(dir.File("people.db"))[28], 0);
}

TEST_F(DbfIndexTable, TheProductionIndexComesBackWithTheTable) {
  d->SetIndexName("  BYNUM ");  // padded: selects the tag, the name reads as set
  EXPECT_EQ(d->IndexName(), "  BYNUM ");
  EXPECT_EQ(Column(*d, "NUM").front(), "40");
  d->Close();
  EXPECT_EQ(d->IndexDefs().Count(), 0);  // its definitions came from the production index

  // Another dataset on the table finds the tags in the production index.
  auto e = MakeDataset(dir, "people.db");
  e->SetIndexName("BYNAME");
  e->Open();
  ASSERT_EQ(e->IndexDefs().Count(), 3);
  EXPECT_TRUE(e->IndexDefs().GetItem(1)->FromMdx);
  EXPECT_EQ(e->IndexDefs().GetItem(1)->SortField, "NUM");
  EXPECT_EQ(e->IndexDefs().GetItem(1)->Options, TIndexOptions(ixDescending));
  EXPECT_EQ(e->IndexFieldNames(), "NAME");
  e->SetIndexName("byname");  // tag names ignore case
  EXPECT_EQ(e->IndexFieldNames(), "");  // the definition is "BYNAME": case counts here
  EXPECT_EQ(Column(*e, "NAME").front(), "alpha");
  e->Close();
  EXPECT_EQ(e->IndexDefs().Count(), 0);  // the file's tags leave with the close

  // Definitions set by the application open their indexes; GetIndexByName counts case.
  TDbf defsOwner;
  TDbfIndexDef* def = defsOwner.IndexDefs().Add();
  def->IndexFile = "BYNUM";
  def->SortField = "NUM";
  def->Options = ixDescending;
  e->SetDbfIndexDefs(defsOwner.IndexDefs());
  ASSERT_EQ(e->IndexDefs().Count(), 1);
  EXPECT_EQ(e->IndexDefs().GetIndexByName("bynum"), nullptr);
  EXPECT_EQ(e->IndexDefs().GetIndexByField(" num"), e->IndexDefs().GetItem(0));
  e->SetIndexName("BYNUM");
  e->Open();
  EXPECT_EQ(e->IndexDefs().Count(), 3);
  EXPECT_FALSE(e->IndexDefs().GetItem(0)->FromMdx);
  EXPECT_EQ(e->IndexFieldNames(), "NUM");
  e->Close();
  EXPECT_EQ(e->IndexDefs().Count(), 1);  // the application's own entry stays

  // Read-only, an index that is behind the table is rebuilt in memory; no file changes.
  std::string table = ReadAll(dir.File("people.db"));
  table.pop_back();
  table += " " + Person("aaron", 5, "Z1") + "\x1A";
  table[4] = 6;
  WriteAll(dir.File("people.db"), table);
  const auto before = Snapshot(dir);
  e->SetReadOnly(true);
  e->SetExclusive(false);
  e->SetIndexName("BYNAME");
  e->Open();
  EXPECT_EQ(Column(*e, "NAME").front(), "aaron");
  e->Close();
  EXPECT_EQ(Snapshot(dir), before);

  // Shared, writable: appends keep the tags.
  e->SetReadOnly(false);
  e->SetIndexName("BYNUM");
  e->Open();
  e->Append();
  e->FieldByName("NAME")->SetAsString("zed");
  e->FieldByName("NUM")->SetAsInteger(99);
  e->FieldByName("CODE")->SetAsString("Z2");
  e->Post();
  EXPECT_EQ(Column(*e, "NUM").front(), "99");
  e->Close();
}

// Every single damaged byte of the production index: the table opens, and the index is either
// dropped (its file left as it is) or gives the right order (rebuilt from the table if need be).
TEST_F(DbfIndexTable, ADamagedIndexNeverGivesAWrongOrder) {
  d->Close();
  const std::string good = ReadAll(dir.File("people.mdx"));
  const Names sorted = {"alpha", "alpha", "bravo", "charlie", "delta"};
  for (std::size_t at = 0; at < good.size(); ++at) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0xA5);
    WriteAll(dir.File("people.mdx"), bad);
    auto e = MakeDataset(dir, "people.db");
    e->SetIndexName("BYNAME");
    ASSERT_NO_THROW(e->Open()) << at;
    if (e->IndexName().empty()) {
      EXPECT_EQ(Column(*e, "NAME"), (Names{"delta", "alpha", "charlie", "bravo", "alpha"})) << at;
      e->Close();
      EXPECT_EQ(ReadAll(dir.File("people.mdx")), bad) << at;
    } else {
      EXPECT_EQ(Column(*e, "NAME"), sorted) << at;
      e->Close();
    }
  }
}

TEST_F(DbfIndexTable, AnIndexFileOfItsOwn) {
  d->AddIndex("bycode.ndx", "CODE+NAME", ixDescending);
  EXPECT_TRUE(test::Exists(dir.File("bycode.ndx")));
  d->SetIndexName("bycode.ndx");
  EXPECT_EQ(d->IndexName(), "bycode.ndx");
  EXPECT_EQ(d->GetKeySize(), 14);
  EXPECT_EQ(Column(*d, "CODE"), (Names{"D1", "C1", "B1", "A2", "A1"}));
  std::vector<AnsiString> files;
  d->GetFileNames(files, dfIndex);
  EXPECT_EQ(files.size(), 2u);
  d->SetIndexName("");
  d->CloseIndexFile("bycode.ndx");
  d->GetFileNames(files, dfIndex);
  EXPECT_EQ(files.size(), 1u);
  d->OpenIndexFile("bycode.ndx");
  d->SetIndexName("bycode.ndx");
  EXPECT_EQ(Column(*d, "CODE"), (Names{"D1", "C1", "B1", "A2", "A1"}));
  WriteAll(dir.File("OTHER.NDX"), "not ours");
  d->OpenIndexFile("OTHER.NDX");  // another format: not opened, not changed
  d->GetFileNames(files, dfIndex);
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(ReadAll(dir.File("OTHER.NDX")), "not ours");
  EXPECT_NE(MessageOf<rtl::Exception>([&] { d->OpenIndexFile("missing.ndx"); }).find("file not found"),
            std::string::npos);
  std::vector<AnsiString> all;
  d->GetAllIndexFiles(all);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<AnsiString>{"OTHER.NDX", "bycode.ndx"}));
  d->DeleteIndex("bycode.ndx");
  EXPECT_FALSE(test::Exists(dir.File("bycode.ndx")));
  EXPECT_EQ(d->IndexName(), "");
}

TEST_F(DbfIndexTable, ExpressionsTheLayerCannotIndexAreRefused) {
  // OpenIndex undoes a failed creation without a message: the tag is simply not there.
  d->AddIndex("BAD", "NOSUCH", 0);
  std::vector<AnsiString> names;
  d->GetIndexNames(names);
  EXPECT_EQ(names.size(), 3u);
  const TDbfFile& file = *d->DbfFile();
  EXPECT_EQ(MessageOf<EDbfError>([&] { TIndexTag("X", "NOSUCH", 0, file); }),
            "Index based on unknown field \"NOSUCH\".");
  EXPECT_EQ(MessageOf<EDbfError>([&] { TIndexTag("X", "NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME", 0, file); }),
            "Index result for \"NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME\" too long, >100 characters (110).");
}

// Other programs read an indexed table: the production index of our own format beside it
// must not stop them (python3-dbfread and python3-dbf, run as black boxes).
TEST_F(DbfIndexTable, OtherProgramsReadTheIndexedTable) {
  d->Close();
  if (std::system("/usr/bin/python3 -c 'import dbf, dbfread' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-dbf / python3-dbfread missing for /usr/bin/python3";
  const std::string script = dir.File("read.py");
  WriteAll(script,
           "import sys, shutil, dbf, dbfread\n"
           "a = [r['NAME'] for r in dbfread.DBF(sys.argv[1], encoding='cp1251')]\n"
           "p = sys.argv[1][:-3]\n"
           "shutil.copy(p + '.db', p + '2.dbf'); shutil.copy(p + '.mdx', p + '2.mdx')\n"
           "t = dbf.Table(p + '2.dbf'); t.open(dbf.READ_ONLY)\n"
           "b = [r.name.strip() for r in t]\n"
           "print(','.join(a) + ';' + ','.join(b))\n");
  const std::string command = "/usr/bin/python3 " + script + " " + dir.File("people.db") + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  EXPECT_EQ(::pclose(pipe), 0) << out;
  EXPECT_EQ(out, "delta,alpha,charlie,bravo,alpha;delta,alpha,charlie,bravo,alpha\n");
}

// The keys of a DOS table hold its own code page: the program's texts are translated first.
TEST(DbfIndex, KeysOfAnOemTableMatchThePrograms) {
  TempDir dir;
  auto oem = [](std::string_view ansi) {
    std::string out(ansi.size() + 1, '\0');
    TranslateString(1251, 866, std::string(ansi).c_str(), out.data(), -1);
    out.resize(ansi.size());
    return out;
  };
  WriteAll(dir.File("dos.db"), MakeRawTable({{"NAME", 'C', 8}}, {oem("Яков"_a), oem("Борис"_a), oem("Анна"_a)}, 0x03, 0x65));
  auto d = MakeDataset(dir, "dos.db");
  d->Open();
  d->AddIndex("BYNAME", "NAME", 0);
  d->SetIndexName("BYNAME");
  EXPECT_TRUE(d->SearchKey(db::Variant(AnsiString("Борис"_a)), stEqual));
  EXPECT_EQ(d->FieldByName("NAME")->AsString(), AnsiString("Борис"_a));
  EXPECT_TRUE(d->SearchKeyPChar(AnsiString("Я"_a).c_str(), stGreaterEqual));
  EXPECT_EQ(d->FieldByName("NAME")->AsString(), AnsiString("Яков"_a));
}

// A table in a memory stream keeps its index in memory too; no file appears.
TEST(DbfIndex, AMemoryTableHasAnIndexInMemory) {
  TDbf d;
  d.SetStorage(stoMemory);
  d.FieldDefs().Add("TYP", db::ftString, 4, false);
  d.Open();
  for (const char* t : {"3", "1", "2"}) {
    d.Append();
    d.FieldByName("TYP")->SetAsString(t);
    d.Post();
  }
  d.AddIndex("BYTYP", "TYP", 0);
  d.SetIndexName("BYTYP");
  EXPECT_EQ(Column(d, "TYP"), (Names{"1", "2", "3"}));
  EXPECT_TRUE(d.SearchKey(db::Variant("2"), stEqual));
  d.Close();
}

// ---- master-detail ------------------------------------------------------------------------------------

TEST(DbfIndex, TheDetailFollowsTheMastersCurrentRow) {
  TempDir dir;
  WriteAll(dir.File("orders.db"), MakeRawTable({{"ID", 'C', 4}, {"WHO", 'C', 8}},
                                               {Pad("O2", 4) + Pad("bob", 8), Pad("O1", 4) + Pad("ann", 8),
                                                Pad("O3", 4) + Pad("cy", 8)}));
  WriteAll(dir.File("lines.db"), MakeRawTable({{"ORDER", 'C', 4}, {"ITEM", 'C', 6}},
                                              {Pad("O1", 4) + Pad("pen", 6), Pad("O2", 4) + Pad("ink", 6),
                                               Pad("O1", 4) + Pad("cap", 6), Pad("O2", 4) + Pad("nib", 6),
                                               Pad("O1", 4) + Pad("box", 6)}));
  auto master = MakeDataset(dir, "orders.db");
  auto detail = MakeDataset(dir, "lines.db");
  master->Open();
  detail->Open();
  detail->AddIndex("BYORDER", "ORDER", 0);
  detail->SetIndexName("BYORDER");
  db::TDataSource source;
  source.SetDataSet(master.get());
  detail->SetMasterSource(&source);
  detail->SetMasterFields("ID");
  EXPECT_EQ(detail->MasterSource(), &source);

  master->First();  // O2
  EXPECT_EQ(Column(*detail, "ITEM"), (Names{"ink", "nib"}));
  master->Next();  // O1
  EXPECT_EQ(Column(*detail, "ITEM"), (Names{"pen", "cap", "box"}));
  master->Next();  // O3: no lines
  EXPECT_EQ(detail->RecordCount(), 0);
  EXPECT_TRUE(detail->Eof());
  master->Prior();
  EXPECT_EQ(detail->RecordCount(), 3);

  // A data source that leads back to the detail is refused.
  db::TDataSource back;
  back.SetDataSet(detail.get());
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { master->SetMasterSource(&back); }),
            "Dbf1: Circular datalinks are not allowed");
  back.SetDataSet(nullptr);

  // The master closed: the detail shows every row again.
  master->Close();
  EXPECT_EQ(detail->RecordCount(), 5);
  detail->SetMasterSource(nullptr);
}

// A key of two fields: MasterFields joins the master's fields as the detail's index joins its
// own; a master without rows leaves the detail without rows.
TEST(DbfIndex, TheMasterFieldsMayJoinSeveralFields) {
  TempDir dir;
  WriteAll(dir.File("m.db"), MakeRawTable({{"SHOP", 'C', 3}, {"DAY", 'C', 2}},
                                          {"S1 01", "S2 01", "S1 02"}));
  WriteAll(dir.File("s.db"), MakeRawTable({{"SHOP", 'C', 3}, {"DAY", 'C', 2}, {"SUM", 'N', 4}},
                                          {"S1 01   5", "S1 02   7", "S2 01   9", "S1 01  11"}));
  auto master = MakeDataset(dir, "m.db");
  auto detail = MakeDataset(dir, "s.db");
  master->Open();
  detail->Open();
  detail->AddIndex("BYDAY", "SHOP+DAY", 0);
  detail->SetIndexName("BYDAY");
  db::TDataSource source;
  source.SetDataSet(master.get());
  detail->SetMasterFields("SHOP+DAY");
  detail->SetMasterSource(&source);
  EXPECT_EQ(Column(*detail, "SUM"), (Names{"5", "11"}));
  master->Last();  // S1 02
  EXPECT_EQ(Column(*detail, "SUM"), (Names{"7"}));
  master->First();
  master->Delete();
  master->Delete();
  master->Delete();
  EXPECT_TRUE(master->IsEmpty());
  EXPECT_EQ(detail->RecordCount(), 0);
  detail->SetMasterSource(nullptr);
}

TEST(DbfIndex, TheParserJoinsTextsAndAddsNumbers) {
  TDbfParser p;
  p.SetFields({{"A", 'C', 1, 3}, {"B", 'C', 4, 2}, {"N", 'N', 6, 3}});
  p.SetRawStringFields(true);
  const char record[] = " ab xy 12";
  p.ParseExpression("A+B");
  EXPECT_EQ(p.ResultType(), etString);
  EXPECT_EQ(p.ExtractFromBuffer(record).String, "ab xy");
  p.ParseExpression("N+1+0.5");
  EXPECT_EQ(p.ExtractFromBuffer(record).Float, 13.5);
  p.ParseExpression("A+'!' = 'ab !'");
  EXPECT_TRUE(p.Evaluate(record));
  EXPECT_NE(MessageOf<EDbfError>([&] { p.ParseExpression("A+N"); }).find("operands of different types"),
            std::string::npos);
}

}  // namespace
}  // namespace dbf
