// Time and peak memory of the archive import of 9999 main and 9999 additional records into a
// new table file (create, open, import, close), with the number of header writes that keep
// the record count on disk up to date, and of the decoding alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/core/ArchiveImport.h"
#include "app/core/ArchiveTable.h"
#include "os/Files.h"
#include "rtl/SysUtils.h"

namespace {

// Builds two repeatable buffers of synthetic records and measures the archive code over them. One
// benchmark goes through the whole table cycle in a temporary directory, the other only turns
// bytes into rows in memory, so their difference shows what the table work costs. Both use the
// same record count, and slots are numbered from 1 to match the buffer layout.
constexpr std::uint32_t kCount = 9999;

// Buffers of 10,000 slots filled with varied records (slot 0 unused).
std::vector<std::uint8_t> MakeBuffer(std::uint32_t seed) {
  std::vector<std::uint8_t> buffer(10000 * app::kArchiveRecordSize);
  for (std::uint32_t i = 1; i <= kCount; ++i) {
    // Unsigned multiplication wraps modulo 2^32, which scatters neighbouring values of i while the
    // same seed always gives the same records.
    std::uint32_t x = i * 2654435761u + seed;
    app::ArchiveRecord r;
    r.SeriesNo = std::uint8_t(x % 50);
    r.Number = std::uint8_t(i % 200);
    // Gives 0 to 14, while MaterialNames ends at index 13, so code 14 also exercises a code
    // without a name.
    r.MaterialCode = std::uint8_t(x % 15);
    r.ShapeCode = std::uint8_t(x / 15 % 2);
    r.TestKindCode = std::uint8_t(x / 30 % 6);
    r.Dimension1 = 70700 + x % 100000;
    r.Dimension2 = 100000;
    r.Dimension3 = 65000 + x % 1000;
    r.Force = x % 2000000;
    r.Strength = x % 90000;
    r.Coefficient = std::uint16_t(x % 200);
    r.RateUnit = std::uint8_t(1 + x % 3);
    r.Rate = x % 100000;
    r.Length = x % 120000;
    r.TestSecond = std::uint8_t(x % 60);
    r.TestMinute = std::uint8_t(x / 60 % 60);
    r.TestHour = std::uint8_t(x / 3600 % 24);
    r.TestDay = std::uint8_t(1 + x % 28);
    // Stopping at 28 keeps the day valid in every month.
    r.TestMonth = std::uint8_t(1 + x % 12);
    r.TestYear = std::uint8_t(x % 30);
    r.ForceFormatCode = std::uint8_t(x % 2 ? 5 : 0);
    r.Work = x % 100000;
    auto bytes = r.ToBytes();
    // Record i starts at byte i * 47; record 9999 ends at byte 470000, exactly the end of the
    // buffer.
    std::copy(bytes.begin(), bytes.end(), buffer.begin() + i * app::kArchiveRecordSize);
  }
  return buffer;
}

// The value is the highest level reached by the process so far, so it never falls between calls.
long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Writes at file offset 0 (the table header), counted through the os layer's file
// operations: what keeping the header count up to date during the import costs.
int gHeaderWrites = 0;
ssize_t CountingPwrite(int fd, const void* buf, size_t count, off_t offset) {
  if (offset == 0) ++gHeaderWrites;
  return os::SystemFileOps().pwrite(fd, buf, count, offset);
}

void BM_ArchiveImport2x9999(benchmark::State& state) {
  rtl::DecimalSeparatorScope comma(',');
  os::FileOps ops = os::SystemFileOps();
  ops.pwrite = CountingPwrite;
  os::ScopedFileOps counting(ops);
  gHeaderWrites = 0;
  auto main = MakeBuffer(1), additional = MakeBuffer(7);
  auto dir = std::filesystem::temp_directory_path() / "klv_appcore_bench";
  std::filesystem::create_directories(dir);
  long before = PeakRssKiB();
  for (auto _ : state) {
    dbf::TDbf Dbf1;
    app::SetupDbf1(Dbf1, nullptr);
    Dbf1.SetFilePath(dir.string() + "/");
    Dbf1.SetTableName("bench.db");
    Dbf1.CreateTable();
    Dbf1.Open();
    auto result = app::ArchiveImport(Dbf1, main, kCount, additional, kCount);
    benchmark::DoNotOptimize(result);
    Dbf1.Close();
  }
  state.counters["rows"] = 2 * kCount;
  // Per import: the header of the new table, the counts written during the import, the close.
  state.counters["header_writes"] = double(gHeaderWrites) / double(state.iterations());
  state.counters["peak_rss_KiB"] = double(PeakRssKiB());
  state.counters["peak_rss_growth_KiB"] = double(PeakRssKiB() - before);
  state.counters["file_bytes"] = double(std::filesystem::file_size(dir / "bench.db"));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ArchiveImport2x9999)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DecodeOnly2x9999(benchmark::State& state) {
  rtl::DecimalSeparatorScope comma(',');
  auto buffer = MakeBuffer(1);
  for (auto _ : state) {
    for (std::uint32_t i = 1; i <= 2 * kCount; ++i) {
      // Runs through the buffer twice without touching slot 0: i = 9999 gives slot 9999, i = 10000
      // gives slot 1.
      std::uint32_t slot = (i - 1) % kCount + 1;
      auto bytes = std::span<const std::uint8_t>(buffer).subspan(slot * app::kArchiveRecordSize).first<app::kArchiveRecordSize>();
      auto row = app::DecodeArchiveRecord(app::ArchiveRecord::FromBytes(bytes),
                                          i > kCount ? app::ArchiveKind::Additional : app::ArchiveKind::Main);
      benchmark::DoNotOptimize(row);
    }
  }
}
BENCHMARK(BM_DecodeOnly2x9999)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
