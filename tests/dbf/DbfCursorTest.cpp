// The cursor in physical order: positions 0 (before the first record) to count + 1 (after
// the last), deleted records counted like any other.
#include <gtest/gtest.h>

#include "DbfFileTestUtil.h"

using namespace dbf;
using namespace dbftest;

namespace {

// Builds a table with one three-character field and marks the second row deleted, if there is one.
// The caller owns the file and must keep it, and the scratch folder, alive longer than any cursor
// on it.
std::unique_ptr<TDbfFile> TableOf(const ScratchDir& dir, int rows) {
  auto defs = MakeDefs({{"A", db::ftString, 0, 3, 0}});
  auto file = CreateTable(dir / "c.dbf", *defs);
  for (int i = 0; i < rows; ++i) {
    auto rec = NewRecord(*file);
    // Byte 0 of a record is its deletion flag; '*' means deleted.
    if (i == 1) rec[0] = '*';
    file->Insert(rec.data());
  }
  return file;
}

}  // namespace

TEST(DbfCursor, EmptyTable) {
  ScratchDir dir;
  auto file = TableOf(dir, 0);
  TDbfCursor cursor(file.get());
  EXPECT_EQ(cursor.GetPhysicalRecNo(), 0);
  cursor.First();
  EXPECT_FALSE(cursor.Next());
  EXPECT_EQ(cursor.GetPhysicalRecNo(), 1);
  // With no records Last goes to 0, not to count + 1 as it does in a filled table.
  cursor.Last();
  EXPECT_EQ(cursor.GetPhysicalRecNo(), 0);
  EXPECT_FALSE(cursor.Prev());
  EXPECT_EQ(cursor.GetPhysicalRecNo(), 0);
  EXPECT_EQ(cursor.GetSequentialRecordCount(), 0);
}

TEST(DbfCursor, WalksThreeRecordsBothWays) {
  ScratchDir dir;
  auto file = TableOf(dir, 3);
  TDbfCursor cursor(file.get());
  // One flag byte plus the three characters of field A.
  EXPECT_EQ(cursor.RecordSize(), 4);
  EXPECT_EQ(cursor.GetSequentialRecordCount(), 3);  // the deleted second record counts
  cursor.First();
  for (int n = 1; n <= 3; ++n) {
    EXPECT_TRUE(cursor.Next());
    EXPECT_EQ(cursor.GetPhysicalRecNo(), n);
    EXPECT_EQ(cursor.GetSequentialRecNo(), n);
  }
  EXPECT_FALSE(cursor.Next());
  EXPECT_EQ(cursor.GetPhysicalRecNo(), 4);
  // Repeating Next at the end stays at 4 instead of counting on.
  EXPECT_FALSE(cursor.Next());
  EXPECT_EQ(cursor.GetPhysicalRecNo(), 4);
  EXPECT_TRUE(cursor.Prev());
  EXPECT_EQ(cursor.GetPhysicalRecNo(), 3);
  cursor.Last();
  EXPECT_EQ(cursor.GetPhysicalRecNo(), 4);
  cursor.SetSequentialRecNo(1);
  // Position 0 holds no record, so stepping back from record 1 moves there but reports false.
  EXPECT_FALSE(cursor.Prev());
  EXPECT_EQ(cursor.GetPhysicalRecNo(), 0);
  // A negative position is brought back to 0 by Prev, not lowered to -6.
  cursor.SetPhysicalRecNo(-5);
  EXPECT_FALSE(cursor.Prev());
  EXPECT_EQ(cursor.GetPhysicalRecNo(), 0);
}

TEST(DbfCursor, AnyPositionIsAcceptedAndNextLeavesItAtTheEnd) {
  ScratchDir dir;
  auto file = TableOf(dir, 3);
  TDbfCursor cursor(file.get());
  cursor.SetPhysicalRecNo(10);
  EXPECT_EQ(cursor.GetPhysicalRecNo(), 10);
  // From 10 the cursor returns to count + 1, which is 4 for three records.
  EXPECT_FALSE(cursor.Next());
  EXPECT_EQ(cursor.GetPhysicalRecNo(), 4);
  // Records appended later become reachable.
  auto rec = NewRecord(*file);
  file->Insert(rec.data());
  // Position 4 was the end mark before the insert; now it is a record, so Next from 3 succeeds.
  cursor.SetPhysicalRecNo(3);
  EXPECT_TRUE(cursor.Next());
  EXPECT_EQ(cursor.GetPhysicalRecNo(), 4);
}
