// The dataset's less travelled roads: memo values through the shared blob streams, calculated
// fields in the buffer's calculated area, a table held in a memory stream, and a post that
// meets a full disk (the row stays pending and nothing stored is lost).
#include <gtest/gtest.h>

#include <cerrno>

#include "DbfDatasetFixture.h"
#include "os/Files.h"

namespace dbf {
namespace {

using namespace test;  // the dataset fixture (DbfDatasetFixture.h)

TEST(DbfDatasetBlob, MemoValuesGoThroughTheMemoFile) {
  TempDir dir;
  auto d = MakeDataset(dir, "m.db");
  d->FieldDefs().Add("NAME", db::ftString, 10, false);
  d->FieldDefs().Add("NOTE", db::ftMemo, 0, false);
  d->CreateTable();
  EXPECT_TRUE(test::Exists(dir.File("m.dbt")));
  d->Open();
  db::TField* note = d->FieldByName("NOTE");
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { delete d->CreateBlobStream(note, db::bmWrite); }),
            "Dbf1: Dataset not in edit or insert mode");
  const std::string longText(1500, 'x');
  d->Append();
  d->FieldByName("NAME")->SetAsString("first");
  note->SetAsString(rtl::Utf8ToCp1251("Примечание"));
  d->Post();
  d->Append();
  d->FieldByName("NAME")->SetAsString("second");
  note->SetAsString(longText);
  d->Post();
  EXPECT_FALSE(d->IsEmpty());

  d->First();
  EXPECT_EQ(note->AsString(), rtl::Utf8ToCp1251("Примечание"));
  d->Next();
  EXPECT_EQ(note->AsString(), longText);

  // The stream is shared: a second reader sees the same object's content; write mode empties it.
  std::unique_ptr<db::TStream> a(d->CreateBlobStream(note, db::bmRead));
  std::unique_ptr<db::TStream> b(d->CreateBlobStream(note, db::bmRead));
  EXPECT_EQ(a->Size(), 1500);
  EXPECT_EQ(b->Size(), 1500);
  d->Edit();
  {
    std::unique_ptr<db::TStream> w(d->CreateBlobStream(note, db::bmWrite));
    EXPECT_EQ(w->Size(), 0);
    EXPECT_EQ(a->Size(), 0);  // the same shared value
    w->Write("new", 3);
  }
  d->Post();
  a.reset();
  b.reset();
  EXPECT_EQ(note->AsString(), "new");
  d->Close();

  d->Open();
  note = d->FieldByName("NOTE");  // default field objects are made anew at every open
  d->Last();
  EXPECT_EQ(note->AsString(), "new");
  EXPECT_EQ(d->FieldByName("NAME")->AsString(), "second");
  d->First();
  EXPECT_EQ(note->AsString(), rtl::Utf8ToCp1251("Примечание"));
  // Cancel drops a change that was not posted.
  d->Edit();
  note->SetAsString("dropped");
  d->Cancel();
  EXPECT_EQ(note->AsString(), rtl::Utf8ToCp1251("Примечание"));
}

TEST(DbfDatasetCalc, CalculatedFieldsLiveInTheBufferNotTheFile) {
  TempDir dir;
  std::string bytes = MakeRawTable({{"NUM", 'N', 6, 2}}, {"  1.50", "  2.00"});
  WriteAll(dir.File("c.db"), bytes);
  auto d = MakeDataset(dir, "c.db");
  auto* num = new db::TFloatField();
  num->SetFieldName("NUM");
  num->SetDataSet(d.get());
  auto* twice = new db::TFloatField();
  twice->SetFieldName("TWICE");
  twice->SetFieldKind(db::fkCalculated);
  twice->SetDataSet(d.get());
  d->OnCalcFields = [&](db::TDataSet&) { twice->SetAsFloat(num->AsFloat() * 2); };
  d->Open();
  EXPECT_DOUBLE_EQ(twice->AsFloat(), 3.0);
  d->Next();
  EXPECT_DOUBLE_EQ(twice->AsFloat(), 4.0);
  d->Close();
  EXPECT_EQ(ReadAll(dir.File("c.db")).substr(4), bytes.substr(4));  // only the header date changed
}

TEST(DbfDatasetMemory, ATableInAMemoryStream) {
  TDbf d;
  d.SetStorage(stoMemory);
  d.FieldDefs().Add("TYP", db::ftString, 4, false);
  d.Open();  // no stream given: an empty table is made in memory
  ASSERT_NE(d.UserStream(), nullptr);
  d.Append();
  d.FieldByName("TYP")->SetAsString("1");
  d.Post();
  d.Append();
  d.FieldByName("TYP")->SetAsString("2");
  d.Post();
  EXPECT_EQ(d.RecordCount(), 2);
  d.Close();
  EXPECT_EQ(d.UserStream()->Size(), 32 + 32 + 1 + 2 * 5 + 1);

  db::TMemoryStream copy;
  d.UserStream()->SetPosition(0);
  copy.CopyFrom(*d.UserStream(), 0);
  TDbf e;
  e.SetStorage(stoMemory);
  e.SetUserStream(&copy);
  e.Open();
  e.Last();
  EXPECT_EQ(e.FieldByName("TYP")->AsString(), "2");
}

TEST(DbfDatasetFaults, APostOnAFullDiskKeepsTheRowPending) {
  TempDir dir;
  WriteAll(dir.File("w.db"), MakeRawTable({{"TYP", 'C', 4}}, {"1", "2"}));
  auto d = MakeDataset(dir, "w.db");
  d->Open();
  const std::string before = ReadAll(dir.File("w.db"));
  static int failing;
  failing = 1;
  os::FileOps ops = os::SystemFileOps();
  ops.pwrite = [](int fd, const void* buf, size_t count, off_t offset) -> ssize_t {
    if (count == 5 && failing > 0) {
      --failing;
      errno = ENOSPC;
      return -1;
    }
    return os::SystemFileOps().pwrite(fd, buf, count, offset);
  };
  d->Append();
  d->FieldByName("TYP")->SetAsString("3");
  {
    os::ScopedFileOps scoped(ops);
    EXPECT_EQ(MessageOf<EDbfWriteError>([&] { d->Post(); }), "Error while writing occurred. (Disk full?)");
  }
  EXPECT_EQ(d->State(), db::dsInsert);
  EXPECT_EQ(d->GetPhysicalRecordCount(), 2);
  EXPECT_EQ(ReadAll(dir.File("w.db")).substr(0, before.size() - 1), before.substr(0, before.size() - 1));
  d->Post();  // the disk has room again
  EXPECT_EQ(d->RecordCount(), 3);
  d->Close();
  d->Open();
  d->Last();
  EXPECT_EQ(d->FieldByName("TYP")->AsString(), "3");
}

}  // namespace
}  // namespace dbf
