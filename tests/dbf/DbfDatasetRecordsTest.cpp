// Record traffic of the table dataset: deleted rows hidden and counted, navigation and record
// numbers, bookmarks, field values, appending, editing under the record lock, posting,
// cancelling, deleting as edit-and-post and undeleting, each checked against the file's bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "DbfDatasetFixture.h"

namespace dbf {
namespace {

using namespace test;  // the dataset fixture (DbfDatasetFixture.h)

const std::vector<RawField> kFields = {{"TYP", 'C', 5}, {"NUM", 'N', 6, 2}};
constexpr int kHeader = 32 + 2 * 32 + 1;
constexpr int kRecord = 1 + 5 + 6;

std::string Row(const std::string& typ, const std::string& num) {
  std::string n = num.substr(0, 6);
  return Pad(typ, 5) + std::string(6 - n.size(), ' ') + n;
}

// Five records; 2 and 3 marked deleted.
struct FiveRows : ::testing::Test {
  void SetUp() override {
    WriteAll(dir.File("r.db"), MakeRawTable(kFields,
                                            {Row("1", "1.00"), Row("2", "2.00"), Row("1", "3.00"), Row("2", "4.00"),
                                             Row("1", "5.00")},
                                            0x03, 0xC9, {false, true, true, false, false}));
    d = MakeDataset(dir, "r.db");
  }
  std::string Record(int n) { return ReadAll(dir.File("r.db")).substr(kHeader + kRecord * (n - 1), kRecord); }
  TempDir dir;
  std::unique_ptr<TDbf> d;
};

TEST_F(FiveRows, DeletedRowsAreHiddenButCounted) {
  d->Open();
  EXPECT_EQ(d->RecNo(), 1);
  d->Next();
  EXPECT_EQ(d->RecNo(), 4);  // record order: gaps where rows are hidden
  EXPECT_EQ(d->FieldByName("NUM")->AsFloat(), 4.0);
  EXPECT_EQ(d->GetPhysicalRecNo(), 4);
  EXPECT_EQ(d->RecordCount(), 5);
  EXPECT_EQ(d->GetPhysicalRecordCount(), 5);
  EXPECT_EQ(d->GetExactRecordCount(), 3);
  EXPECT_EQ(d->RecNo(), 4);  // the count leaves the shown rows alone
  d->Next();
  d->Next();
  EXPECT_TRUE(d->Eof());
  EXPECT_EQ(d->RecNo(), 5);

  d->SetShowDeleted(true);  // shows them at once
  d->First();
  d->Next();
  EXPECT_EQ(d->RecNo(), 2);
  EXPECT_TRUE(d->IsDeleted());
  EXPECT_EQ(d->GetExactRecordCount(), 5);
  d->Prior();
  EXPECT_FALSE(d->IsDeleted());
}

TEST_F(FiveRows, UndeleteWritesAtOnceAndLeavesTheEdit) {
  d->SetShowDeleted(true);
  d->Open();
  d->Next();
  ASSERT_EQ(d->RecNo(), 2);
  d->Undelete();
  EXPECT_EQ(d->State(), db::dsEdit);
  EXPECT_EQ(Record(2)[0], ' ');
  d->Cancel();
  EXPECT_FALSE(d->IsDeleted());
  d->SetShowDeleted(false);
  EXPECT_EQ(d->GetExactRecordCount(), 4);
  // Undelete of a live row changes nothing in the file.
  std::string before = ReadAll(dir.File("r.db"));
  d->First();
  d->Undelete();
  d->Cancel();
  EXPECT_EQ(ReadAll(dir.File("r.db")), before);
}

TEST_F(FiveRows, NavigationAndBookmarks) {
  d->Open();
  d->Last();
  EXPECT_EQ(d->RecNo(), 5);
  d->Prior();
  EXPECT_EQ(d->RecNo(), 4);
  d->Prior();
  EXPECT_EQ(d->RecNo(), 1);
  d->Prior();
  EXPECT_TRUE(d->Bof());

  db::TBookmark four(4, '\0'), seven(4, '\0'), twelve(4, '\0');
  std::int32_t v = 4;
  std::memcpy(four.data(), &v, 4);
  v = 7;
  std::memcpy(seven.data(), &v, 4);
  v = 12;
  std::memcpy(twelve.data(), &v, 4);
  EXPECT_EQ(d->CompareBookmarks(seven, twelve), -1);
  EXPECT_EQ(d->CompareBookmarks(twelve, seven), 1);
  EXPECT_EQ(d->CompareBookmarks(seven, seven), 0);
  EXPECT_EQ(d->CompareBookmarks({}, {}), 0);
  EXPECT_EQ(d->CompareBookmarks({}, twelve), 1);
  EXPECT_EQ(d->CompareBookmarks(twelve, {}), -1);

  d->GotoBookmark(four);
  EXPECT_EQ(d->RecNo(), 4);
  db::TBookmark first(4, '\0'), last(4, '\0');
  v = 0x7FFFFFFF;
  std::memcpy(last.data(), &v, 4);
  d->GotoBookmark(last);
  EXPECT_EQ(d->RecNo(), 5);
  d->GotoBookmark(first);
  EXPECT_EQ(d->RecNo(), 1);

  d->SetPhysicalRecNo(4);
  EXPECT_EQ(d->RecNo(), 4);
  d->SetRecNo(5);
  EXPECT_EQ(d->FieldByName("NUM")->AsFloat(), 5.0);

  // SetRecNo of the current number does nothing beyond the browse-mode check.
  int scrolls = 0;
  d->BeforeScroll = [&](db::TDataSet&) { ++scrolls; };
  d->AfterScroll = [&](db::TDataSet&) { ++scrolls; };
  d->SetRecNo(5);
  EXPECT_EQ(scrolls, 0);
  d->SetRecNo(1);
  EXPECT_EQ(scrolls, 2);
}

TEST_F(FiveRows, FilterRejectingTheRowsBeforeGivesBof) {
  d->OnFilterRecord = [](db::TDataSet& ds, bool& accept) { accept = ds.FieldByName("TYP")->AsString() == "2"; };
  d->SetFiltered(true);
  d->Open();
  EXPECT_EQ(d->RecNo(), 4);  // the one live row of archive 2
  d->Prior();
  EXPECT_TRUE(d->Bof());
  EXPECT_EQ(d->RecNo(), 4);
  d->Next();
  EXPECT_TRUE(d->Eof());
}

TEST_F(FiveRows, AppendPostsAtTheEndAndTheEndByteComesBackAtClose) {
  d->Open();
  d->Append();
  EXPECT_EQ(d->GetPhysicalRecNo(), -1);
  EXPECT_EQ(d->RecNo(), 0);
  d->FieldByName("TYP")->SetAsString("2");
  d->FieldByName("NUM")->SetAsFloat(-1.5);
  d->Post();
  EXPECT_EQ(d->RecNo(), 6);
  EXPECT_EQ(d->GetPhysicalRecNo(), 6);
  std::string file = ReadAll(dir.File("r.db"));
  ASSERT_EQ(file.size(), std::size_t(kHeader + 6 * kRecord));  // ends with the new record
  EXPECT_EQ(file.substr(kHeader + 5 * kRecord), " " + Row("2", "-1.50"));
  d->Close();
  file = ReadAll(dir.File("r.db"));
  ASSERT_EQ(file.size(), std::size_t(kHeader + 6 * kRecord + 1));
  EXPECT_EQ(file.back(), '\x1A');
  EXPECT_EQ(U32(file, 4), 6u);
}

TEST_F(FiveRows, EditRewritesOnlyThatRecordCancelWritesNothing) {
  d->Open();
  d->Next();  // record 4
  std::string before = ReadAll(dir.File("r.db"));
  d->Edit();
  d->FieldByName("TYP")->SetAsString("xyz");
  d->Cancel();
  EXPECT_EQ(ReadAll(dir.File("r.db")), before);
  EXPECT_EQ(d->FieldByName("TYP")->AsString(), "2");

  d->Edit();
  d->FieldByName("TYP")->SetAsString("xyz");
  d->Post();
  std::string after = ReadAll(dir.File("r.db"));
  ASSERT_EQ(after.size(), before.size());
  std::size_t rec4 = kHeader + 3 * kRecord;
  EXPECT_EQ(after.substr(0, rec4), before.substr(0, rec4));  // header unchanged until close
  EXPECT_EQ(after.substr(rec4, kRecord), " " + Row("xyz", "4.00"));
  EXPECT_EQ(after.substr(rec4 + kRecord), before.substr(rec4 + kRecord));
}

TEST_F(FiveRows, DeleteIsAnEditAndAPost) {
  d->Open();
  std::vector<std::string> events;
  d->BeforeEdit = [&](db::TDataSet&) { events.push_back("BeforeEdit"); };
  d->AfterEdit = [&](db::TDataSet&) { events.push_back("AfterEdit"); };
  d->BeforePost = [&](db::TDataSet&) { events.push_back("BeforePost"); };
  d->AfterPost = [&](db::TDataSet&) { events.push_back("AfterPost"); };
  std::string before = ReadAll(dir.File("r.db"));
  d->Delete();  // record 1
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"}));
  EXPECT_EQ(Record(1), "*" + Row("1", "1.00"));
  EXPECT_EQ(U32(ReadAll(dir.File("r.db")), 4), 5u);
  EXPECT_EQ(d->State(), db::dsBrowse);
  EXPECT_EQ(d->RecNo(), 4);  // the next shown row
  EXPECT_EQ(d->GetExactRecordCount(), 2);

  // Deleting a row in the edit state writes its pending change with the mark.
  d->Edit();
  d->FieldByName("NUM")->SetAsFloat(9);
  d->Delete();
  EXPECT_EQ(Record(4), "*" + Row("2", "9.00"));
  EXPECT_EQ(d->RecNo(), 5);
}

TEST_F(FiveRows, FieldValuesAndNulls) {
  WriteAll(dir.File("v.db"), MakeRawTable({{"S", 'C', 4}, {"N", 'N', 4}, {"F", 'N', 8, 3}, {"L", 'L', 1}, {"D", 'D', 8}},
                                          {"  ab   5  -1.250T20150129", "        "}));
  auto v = MakeDataset(dir, "v.db");
  v->Open();
  EXPECT_EQ(v->FieldByName("S")->AsString(), "  ab");
  EXPECT_EQ(v->FieldByName("N")->DataType(), db::ftSmallint);
  EXPECT_EQ(v->FieldByName("N")->AsInteger(), 5);
  EXPECT_DOUBLE_EQ(v->FieldByName("F")->AsFloat(), -1.25);
  EXPECT_TRUE(v->FieldByName("L")->AsBoolean());
  EXPECT_EQ(v->FieldByName("D")->DataType(), db::ftDate);
  EXPECT_FALSE(v->FieldByName("D")->IsNull());
  v->Next();
  for (const char* name : {"S", "N", "F", "L", "D"}) EXPECT_TRUE(v->FieldByName(name)->IsNull()) << name;
  EXPECT_TRUE(v->FieldByName("S")->Value().IsNull());
}

TEST(DbfDatasetEmpty, AnEmptyTableHasNoCurrentRecord) {
  TempDir dir;
  WriteAll(dir.File("e.db"), MakeRawTable(kFields, {}));
  auto d = MakeDataset(dir, "e.db");
  d->Open();
  EXPECT_TRUE(d->IsEmpty());
  EXPECT_TRUE(d->Eof());
  EXPECT_EQ(d->GetCurrentBuffer(), nullptr);
  EXPECT_TRUE(d->IsDeleted());
  EXPECT_TRUE(d->FieldByName("TYP")->IsNull());
  EXPECT_EQ(d->RecordCount(), 0);
  EXPECT_EQ(d->GetExactRecordCount(), 0);
}


// More records than one read of the dataset takes in: walks both ways, a change posted in the
// middle of a walk, and a second program's change seen in shared use.
TEST(DbfDatasetWindow, WalksAndChangesAcrossManyRecords) {
  TempDir dir;
  std::vector<std::string> rows;
  for (int i = 1; i <= 12000; ++i) rows.push_back(Row(std::to_string(i % 10), std::to_string(i)));
  WriteAll(dir.File("big.db"), MakeRawTable(kFields, rows));  // 144 KB of 12-byte records: three reads of 64 KiB
  auto d = MakeDataset(dir, "big.db");
  d->Open();
  int expected = 1;
  for (d->First(); !d->Eof(); d->Next()) ASSERT_EQ(d->FieldByName("NUM")->AsInteger(), expected++);
  EXPECT_EQ(expected, 12001);
  expected = 12000;
  for (d->Last(); !d->Bof(); d->Prior()) ASSERT_EQ(d->FieldByName("NUM")->AsInteger(), expected--);
  EXPECT_EQ(expected, 0);

  d->SetRecNo(7000);
  d->Edit();
  d->FieldByName("TYP")->SetAsString("x");
  d->Post();
  d->Refresh();  // re-reads the row: the posted bytes, not what was read before the edit
  EXPECT_EQ(d->FieldByName("TYP")->AsString(), "x");
  d->Close();

  // Shared use: what another handle posts is read at once.
  auto a = MakeDataset(dir, "big.db");
  auto b = MakeDataset(dir, "big.db");
  a->SetExclusive(false);
  b->SetExclusive(false);
  a->Open();
  b->Open();
  b->SetRecNo(2000);
  EXPECT_EQ(b->FieldByName("TYP")->AsString(), "0");
  a->SetRecNo(2000);
  a->Edit();
  a->FieldByName("TYP")->SetAsString("y");
  a->Post();
  b->Refresh();
  EXPECT_EQ(b->FieldByName("TYP")->AsString(), "y");
  b->Next();
  b->Prior();
  EXPECT_EQ(b->FieldByName("TYP")->AsString(), "y");
}

}  // namespace
}  // namespace dbf
