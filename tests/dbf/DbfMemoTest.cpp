// Memo files: values of blob fields written and read by block number in the dBase III, dBase IV
// and FoxPro forms, rewritten in place or moved to the end, copied by a pack, and a table
// whose memo file is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DbfFileTestUtil.h"
#include "dbf/Dbf_memo.h"

using namespace dbf;
using namespace dbftest;

namespace {

// Falls back to 0 when the field holds no number. ReadMemoText gives "" for block 0, so a row with
// a blank memo field compares equal to an empty text without a special case.
int BlockOf(const TDbfFile& file, const std::vector<std::uint8_t>& rec, int column) {
  std::int32_t block = 0;
  if (!file.GetFieldData(column, db::ftInteger, rec.data(), &block)) return 0;
  return block;
}

// One memo form per entry. versionByte is what the first byte of the closed .dbf must be, not the
// value passed to CreateTable.
struct Variant {
  TXBaseVersion version;
  const char* memoName;
  std::uint8_t versionByte;
};
const Variant kVariants[] = {
    {xBaseIII, "m.dbt", 0x83},
    {xBaseIV, "m.dbt", 0x8B},
    {xFoxPro, "m.fpt", 0xF5},
};

}  // namespace

TEST(DbfMemo, ValuesRoundTripInEveryForm) {
  // The lengths probe block edges. With the 512-byte blocks of dBase III, 1503 bytes run into a
  // third block, and the "end" tail shows that the last one is read too. 511 bytes leave a single
  // byte of the block for the 0x1A mark.
  const std::string texts[] = {"hello memo", std::string(1500, 'x') + "end", "",
                               std::string("Комментарий"_a), std::string(511, 'y')};
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.memoName);
    ScratchDir dir;
    const std::string path = dir / "m.dbf";
    auto defs = MakeDefs({{"NAME", db::ftString, 0, 10, 0}, {"NOTE", db::ftMemo, 0, 0, 0}}, v.version);
    auto file = CreateTable(path, *defs, v.version, v.version == xFoxPro ? 0x03 : 0xC9);
    ASSERT_NE(file->GetMemoFile(), nullptr);
    ASSERT_TRUE(std::filesystem::exists(dir / v.memoName));
    for (const std::string& text : texts) {
      auto rec = NewRecord(*file);
      SetString(*file, rec, 0, "r");
      const std::int32_t block = WriteMemoText(*file, text);
      file->SetFieldData(1, db::ftInteger, &block, rec.data());
      // An empty text takes no block, so its field stays ten blanks. Any other block number must
      // fill all ten bytes, with no blank among them.
      if (text.empty()) {
        EXPECT_EQ(FieldBytes(*file, rec, 1), "          ");
      } else {
        EXPECT_EQ(FieldBytes(*file, rec, 1).find(' '), std::string::npos);
      }
      file->Insert(rec.data());
    }
    CloseTable(*file);
    EXPECT_EQ(ReadBytes(path)[0], v.versionByte);

    file = OpenTable(path);
    ASSERT_NE(file->GetMemoFile(), nullptr);
    std::vector<std::uint8_t> rec(static_cast<std::size_t>(file->GetRecordSize()));
    // Records count from 1 and texts from 0. The bound 5 is the length of texts, so a text added
    // there needs a higher bound here.
    for (int n = 1; n <= 5; ++n) {
      file->ReadRecord(n, rec.data());
      EXPECT_EQ(ReadMemoText(*file, BlockOf(*file, rec, 1)), texts[n - 1]) << n;
    }
  }
}

// The last two arguments of WriteMemoText are the block and length of the value being replaced.
// They decide between a rewrite in place and a move.
TEST(DbfMemo, RewriteStaysInPlaceWhileTheValueFits) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.memoName);
    ScratchDir dir;
    auto defs = MakeDefs({{"NOTE", db::ftMemo, 0, 0, 0}}, v.version);
    auto file = CreateTable(dir / "m.dbf", *defs, v.version, 0x03);
    // 700 bytes need two 512-byte blocks in dBase III, so the short rewrite below leaves old 'a'
    // bytes behind it, and the read must stop at the new end.
    const int first = WriteMemoText(*file, std::string(700, 'a'));
    const int second = WriteMemoText(*file, "second");
    EXPECT_GT(second, first);
    // Shorter: same block, the neighbour untouched.
    EXPECT_EQ(WriteMemoText(*file, "short", first, 700), first);
    EXPECT_EQ(ReadMemoText(*file, first), "short");
    EXPECT_EQ(ReadMemoText(*file, second), "second");
    // Longer than its blocks: moved to the end.
    const int moved = WriteMemoText(*file, std::string(5000, 'b'), second, 6);
    EXPECT_GT(moved, second);
    EXPECT_EQ(ReadMemoText(*file, moved), std::string(5000, 'b'));
    EXPECT_EQ(ReadMemoText(*file, first), "short");
    // Block numbers that hold nothing read as empty.
    EXPECT_EQ(ReadMemoText(*file, 0), "");
    EXPECT_EQ(ReadMemoText(*file, -3), "");
    EXPECT_EQ(ReadMemoText(*file, 1000000), "");
  }
}

TEST(DbfMemo, PackCopiesTheMemos) {
  ScratchDir dir;
  const std::string path = dir / "P.dbf";
  auto defs = MakeDefs({{"NAME", db::ftString, 0, 4, 0}, {"NOTE", db::ftMemo, 0, 0, 0}});
  auto file = CreateTable(path, *defs);
  for (int i = 1; i <= 3; ++i) {
    auto rec = NewRecord(*file);
    SetString(*file, rec, 0, "r" + std::to_string(i));
    const std::int32_t block = WriteMemoText(*file, "memo of row " + std::to_string(i));
    file->SetFieldData(1, db::ftInteger, &block, rec.data());
    // Byte 0 of a record is its deletion flag, so the first row goes in already deleted and the
    // pack drops it with its memo.
    if (i == 1) rec[0] = '*';
    file->Insert(rec.data());
  }
  file->RestructureTable(nullptr, true);
  ASSERT_EQ(file->GetRecordCount(), 2);
  std::vector<std::uint8_t> rec(static_cast<std::size_t>(file->GetRecordSize()));
  for (int n = 1; n <= 2; ++n) {
    file->ReadRecord(n, rec.data());
    // Row 1 is gone, so record n now holds memo n + 1. The block comes from the packed record,
    // since numbers from before the pack need not hold in the new memo file.
    EXPECT_EQ(ReadMemoText(*file, BlockOf(*file, rec, 1)), "memo of row " + std::to_string(n + 1));
  }
  CloseTable(*file);
  EXPECT_FALSE(std::filesystem::exists(dir / "P_1.dbf"));
  EXPECT_FALSE(std::filesystem::exists(dir / "P_1.dbt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "P_2.dbt"));
}

TEST(DbfMemo, MissingMemoFileReadsEmpty) {
  ScratchDir dir;
  const std::string path = dir / "n.dbf";
  auto defs = MakeDefs({{"NOTE", db::ftMemo, 0, 0, 0}});
  auto file = CreateTable(path, *defs);
  auto rec = NewRecord(*file);
  const std::int32_t block = WriteMemoText(*file, "lost?");
  file->SetFieldData(0, db::ftInteger, &block, rec.data());
  file->Insert(rec.data());
  CloseTable(*file);
  // Removed only after the close, so the stored record still carries a block number that now leads
  // nowhere.
  std::filesystem::remove(dir / "n.dbt");

  file = OpenTable(path);
  // The memo object exists even without its file, so callers can read through it and get empty
  // values.
  ASSERT_NE(file->GetMemoFile(), nullptr);
  file->ReadRecord(1, rec.data());
  EXPECT_EQ(ReadMemoText(*file, BlockOf(*file, rec, 0)), "");
  // A value cannot be kept without the file: an error, not silence.
  EXPECT_THROW(WriteMemoText(*file, "new text"), EDbfError);
  // An empty value needs no storage, so it yields block 0 instead of an error.
  EXPECT_EQ(WriteMemoText(*file, ""), 0);
  file->Close();
  // Neither the open, the refused write nor the close may create an empty memo file in place of
  // the lost one.
  EXPECT_FALSE(std::filesystem::exists(dir / "n.dbt"));
}
