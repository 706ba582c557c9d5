// Memo files with damaged headers and values: a next-free block number that points far past
// the end, and dBase III values that meet the end of the file before their end mark. What a
// memo write allocates and what a read (and a pack that copies every value) takes stays within
// the file's real size.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DbfFileTestUtil.h"
#include "dbf/Dbf_memo.h"

using namespace dbf;
using namespace dbftest;

namespace {

void PutBE32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}
void PutLE32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

}  // namespace

// The header's next-free number says where the next value goes; a damaged one (far past the
// end, or 0) must neither leave a hole in front of the value nor lead over stored values.
TEST(DbfMemoBounds, ANextFreeNumberPastTheEndLeavesNoHole) {
  struct Case {
    TXBaseVersion version;
    const char* memoName;
    bool bigEndian;
    std::uint32_t nextFree;
  };
  const Case cases[] = {
      {xBaseIV, "m.dbt", false, 0x00FFFFFFu}, {xBaseIV, "m.dbt", false, 0x7FFFFFFFu},
      {xBaseIV, "m.dbt", false, 0xFFFFFFFFu}, {xBaseIV, "m.dbt", false, 0},
      {xBaseIII, "m.dbt", false, 0x00100000u}, {xFoxPro, "m.fpt", true, 0x00FFFFFFu},
      {xFoxPro, "m.fpt", true, 0xFFFFFFFFu}, {xFoxPro, "m.fpt", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.memoName) + " next free " + std::to_string(c.nextFree));
    ScratchDir dir;
    const std::string path = dir / "m.dbf";
    const std::string memoPath = dir / c.memoName;
    auto defs = MakeDefs({{"NOTE", db::ftMemo, 0, 0, 0}}, c.version);
    auto file = CreateTable(path, *defs, c.version, c.version == xFoxPro ? 0x03 : 0xC9);
    const int first = WriteMemoText(*file, "first value");
    CloseTable(*file);

    std::vector<std::uint8_t> memo = ReadBytes(memoPath);
    const std::size_t before = memo.size();
    if (c.bigEndian) PutBE32(memo, 0, c.nextFree);
    else PutLE32(memo, 0, c.nextFree);
    WriteBytes(memoPath, memo);

    file = OpenTable(path);
    const int second = WriteMemoText(*file, std::string(1000, 's'));
    const int block = file->GetMemoFile()->BlockSize();
    EXPECT_EQ(std::uintmax_t(second) * std::uintmax_t(block), before);
    EXPECT_LE(std::filesystem::file_size(memoPath), before + 1000 + 16 + std::uintmax_t(block));
    EXPECT_EQ(ReadMemoText(*file, first), "first value");
    EXPECT_EQ(ReadMemoText(*file, second), std::string(1000, 's'));
    CloseTable(*file);
  }
}

// dBase III values end with 0x1A: a value continues over its blocks until the mark, but one
// that meets the end of the file first is no value of the format, and only its first block is
// taken. Otherwise each of n records pointing into such a run reads the rest of the file, and a
// pack writes n times the file.
TEST(DbfMemoBounds, Dbase3ValuesWithoutTheirEndMarkStayBounded) {
  ScratchDir dir;
  const std::string path = dir / "m.dbf";
  const std::string memoPath = dir / "m.dbt";
  auto defs = MakeDefs({{"NAME", db::ftString, 0, 6, 0}, {"NOTE", db::ftMemo, 0, 0, 0}}, xBaseIII);
  auto file = CreateTable(path, *defs, xBaseIII, 0);
  const std::string longValue = std::string(1300, 'L');  // three blocks, its mark in the third
  const int kept = WriteMemoText(*file, longValue);
  // 300 blocks of text without any end mark follow, one record pointing at each.
  const int runStart = WriteMemoText(*file, "x");
  CloseTable(*file);
  std::vector<std::uint8_t> memo = ReadBytes(memoPath);
  const int kRun = 300;
  memo.resize(std::size_t(runStart + kRun) * 512, 'g');
  for (std::size_t i = std::size_t(runStart) * 512; i < memo.size(); ++i) memo[i] = std::uint8_t('a' + i % 26);
  PutLE32(memo, 0, std::uint32_t(runStart + kRun));
  WriteBytes(memoPath, memo);

  file = OpenTable(path);
  for (int n = 0; n <= kRun; ++n) {
    auto rec = NewRecord(*file);
    SetString(*file, rec, 0, "r" + std::to_string(n));
    const std::int32_t block = n == 0 ? kept : runStart + n - 1;
    file->SetFieldData(1, db::ftInteger, &block, rec.data());
    file->Insert(rec.data());
  }
  EXPECT_EQ(ReadMemoText(*file, kept), longValue);
  EXPECT_EQ(ReadMemoText(*file, runStart).size(), 512u);
  EXPECT_EQ(ReadMemoText(*file, runStart + kRun - 1).size(), 512u);

  file->RestructureTable(nullptr, true);
  ASSERT_EQ(file->GetRecordCount(), kRun + 1);
  std::vector<std::uint8_t> rec(static_cast<std::size_t>(file->GetRecordSize()));
  file->ReadRecord(1, rec.data());
  std::int32_t block = 0;
  ASSERT_TRUE(file->GetFieldData(1, db::ftInteger, rec.data(), &block));
  EXPECT_EQ(ReadMemoText(*file, block), longValue);
  CloseTable(*file);
  // Each copied value is its first block and the end mark: two blocks a record at most.
  EXPECT_LE(std::filesystem::file_size(memoPath), memo.size() * 3);
}
