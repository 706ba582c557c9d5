// What the table file holds on disk while the table stays open: every posted row and every
// deletion mark is in the file at once, and after every pack and zap the header's record
// count and the end byte describe the records again, so that a crash or a power loss before
// the close loses no row.
#include <gtest/gtest.h>

#include <string>

#include "DbfDatasetFixture.h"

namespace dbf::test {
namespace {

constexpr std::size_t kHeader = 32 + 2 * 32 + 1;  // TYP C 2, NAME C 20
constexpr std::size_t kRecord = 1 + 2 + 20;

struct OpenTable : ::testing::Test {
  void SetUp() override {
    WriteAll(dir.File("t.db"), MakeRawTable({{"TYP", 'C', 2}, {"NAME", 'C', 20}}, {"1 first", "2 second", "1 third"}));
    d = MakeDataset(dir, "t.db");
    d->Open();
  }
  // The header count, the file size and the last byte as they are on disk now.
  void ExpectOnDisk(std::uint32_t count, const char* when) {
    const std::string b = ReadAll(dir.File("t.db"));
    ASSERT_GE(b.size(), kHeader) << when;
    EXPECT_EQ(U32(b, 4), count) << when;
    EXPECT_EQ(b.size(), kHeader + kRecord * count + 1) << when;
    EXPECT_EQ(b.back(), '\x1A') << when;
  }
  TempDir dir;
  std::unique_ptr<TDbf> d;
};

TEST_F(OpenTable, PostedRowsAndEveryPackOrZapAreOnDiskAtOnce) {
  ExpectOnDisk(3, "after the open");
  d->Append();
  d->FieldByName("NAME")->SetAsString("fourth");
  d->Post();
  // The posted row is in the file at once; an exclusive table writes its header count at
  // the next header flush (a pack, the close), and the open of a file derives the count from
  // its size, so no row is lost to a stale count.
  std::string b = ReadAll(dir.File("t.db"));
  ASSERT_GE(b.size(), kHeader + 4 * kRecord);
  EXPECT_EQ(b.substr(kHeader + 3 * kRecord, kRecord), " " + Pad("", 2) + Pad("fourth", 20));
  d->First();
  d->Delete();
  EXPECT_EQ(ReadAll(dir.File("t.db"))[kHeader], '*');  // the mark too
  d->PackTable();
  ASSERT_EQ(d->RecordCount(), 3);
  ExpectOnDisk(3, "after the pack");
  d->Zap();
  ExpectOnDisk(0, "after the zap");
  d->Close();
  ExpectOnDisk(0, "after the close");
}

}  // namespace
}  // namespace dbf::test
