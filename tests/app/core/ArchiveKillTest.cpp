// Kills in the middle of the archive table's two long writes: the import of two full
// archives (19,998 rows) and the pack of a table of 19,998 rows ("Удалить строки" on the
// additional tab). The kill lands on a file operation drawn at random (a fixed seed), a
// fatal write delivering a random part of its bytes. Every cut file must stand under the
// table's name, open in the engine, in python3-dbfread and in GDAL, count no record it does
// not hold (no torn row: python3-dbfread, which reads to the end of the file whatever the
// count, alone sees a record cut short by the kill), and during the import count every row
// but the last thousand;
// after a cut pack the table is the former one or the packed one, and the next pack leaves
// no copy behind. (The kill tool in bench/app/core runs 30 kills of each at random moments
// of real time.)
#include <gtest/gtest.h>

#include <random>

#include "ArchiveKillWork.h"
#include "CutFile.h"
#include "TempDir.h"
#include "rtl/SysUtils.h"

namespace {

using testrow::TempDir;

using cutfile::ArchiveBuffer;
using cutfile::kArchiveRows;

constexpr int kKills = 4;

TEST(ArchiveKill, AnImportCutAtRandomLeavesATableEveryReaderCountsAlike) {
  rtl::DecimalSeparatorScope comma(',');
  const auto main = ArchiveBuffer(1), additional = ArchiveBuffer(7);
  TempDir dir;
  const auto path = dir.Path() / "arch.db";
  auto import = [&] { cutfile::ImportArchives(path, main, additional); };
  const long operations = cutfile::CountOperations(import);
  ASSERT_GT(operations, 2 * long(kArchiveRows));
  std::mt19937 random(20261229);
  for (int kill = 0; kill < kKills; ++kill) {
    const long at = std::uniform_int_distribution<long>(1, operations)(random);
    SCOPED_TRACE("killed at file operation " + std::to_string(at) + " of " + std::to_string(operations));
    std::filesystem::remove(path);
    ASSERT_TRUE(cutfile::RunKilledAt(at, unsigned(random()), import));
    const cutfile::View v = cutfile::Look(path, true);
    if (!v.exists) continue;  // killed before the table was created
    EXPECT_EQ(cutfile::Agree(v), "");
    // Every row but the last thousand is counted; every row on disk is one the engine reads.
    EXPECT_GE(v.header + 1000, v.whole);
    EXPECT_EQ(v.engine, int(v.whole));
    if (v.dbfreadLive != -1) {
      EXPECT_EQ(v.dbfreadLive, v.dbfread);  // the import deletes nothing
    }
  }
}

TEST(ArchiveKill, APackCutAtRandomLeavesTheFormerOrThePackedTable) {
  rtl::DecimalSeparatorScope comma(',');
  constexpr int kRows = 2 * int(kArchiveRows);
  TempDir dir;
  const auto unpacked = dir.Path() / "unpacked.db";
  // Every third row marked deleted, as "Удалить строки" on the main tab leaves them.
  const auto main = ArchiveBuffer(3);
  cutfile::MakeTableToPack(unpacked, main, main, 1);
  const auto path = dir.Path() / "arch.db";
  auto pack = [&] { cutfile::PackArchiveTable(path); };
  std::filesystem::copy_file(unpacked, path, std::filesystem::copy_options::overwrite_existing);
  const long operations = cutfile::CountOperations(pack);
  const int live = int(cutfile::Look(path, false).header);
  ASSERT_LT(live, kRows);
  std::mt19937 random(1229);
  for (int kill = 0; kill < kKills; ++kill) {
    const long at = std::uniform_int_distribution<long>(1, operations)(random);
    SCOPED_TRACE("killed at file operation " + std::to_string(at) + " of " + std::to_string(operations));
    std::filesystem::copy_file(unpacked, path, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(cutfile::RunKilledAt(at, unsigned(random()), pack));
    const cutfile::View v = cutfile::Look(path, true);
    EXPECT_EQ(cutfile::Agree(v), "");
    EXPECT_EQ(v.whole, v.header) << "a complete table";
    EXPECT_TRUE(v.header == std::uint32_t(kRows) || v.header == std::uint32_t(live)) << v.header;
    // The next pack clears what the cut one left and packs.
    pack();
    const cutfile::View after = cutfile::Look(path, false);
    EXPECT_EQ(after.header, std::uint32_t(live));
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "arch.db" || name == "unpacked.db") << "left beside the table: " << name;
    }
  }
}

}  // namespace
