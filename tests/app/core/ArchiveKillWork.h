// The two long writes of the archive table that the kill tests and the kill tool cut: the
// import of two full archives into a new table and the pack of a table with rows marked
// deleted, each run on the table file at a path of its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "app/core/ArchiveImport.h"
#include "app/core/ArchiveTable.h"
#include "CutFile.h"
#include "dbf/Dbf.h"

namespace cutfile {

constexpr std::uint32_t kArchiveRows = 9999;

// A full archive as the press sends it (cell 0 unused), its values drawn from `seed`.
inline std::vector<std::uint8_t> ArchiveBuffer(std::uint32_t seed) {
  std::vector<std::uint8_t> buffer((kArchiveRows + 1) * app::kArchiveRecordSize);
  for (std::uint32_t i = 1; i <= kArchiveRows; ++i) {
    const std::uint32_t x = i * 2654435761u + seed;
    app::ArchiveRecord r;
    r.SeriesNo = std::uint8_t(x % 50);
    r.Number = std::uint8_t(i % 200);
    r.MaterialCode = std::uint8_t(x % 15);
    r.Dimension1 = 70700 + x % 100000;
    r.Dimension2 = 100000;
    r.Dimension3 = 65000 + x % 1000;
    r.Force = x % 2000000;
    r.Strength = x % 90000;
    r.RateUnit = std::uint8_t(1 + x % 3);
    r.Rate = x % 100000;
    r.TestDay = std::uint8_t(1 + x % 28);
    r.TestMonth = std::uint8_t(1 + x % 12);
    r.TestYear = std::uint8_t(x % 30);
    auto bytes = r.ToBytes();
    std::copy(bytes.begin(), bytes.end(), buffer.begin() + i * app::kArchiveRecordSize);
  }
  return buffer;
}

// Creates the archive table at `path` and imports both archives into it, as "Считать архив".
inline void ImportArchives(const std::filesystem::path& path, const std::vector<std::uint8_t>& main,
                           const std::vector<std::uint8_t>& additional) {
  dbf::TDbf Dbf1;
  app::SetupDbf1(Dbf1, nullptr);
  Place(Dbf1, path);
  Dbf1.CreateTable();
  Dbf1.Open();
  app::ArchiveImport(Dbf1, main, kArchiveRows, additional, kArchiveRows);
  Dbf1.Close();
}

// Packs the archive table at `path`, as "Удалить строки" does.
inline void PackArchiveTable(const std::filesystem::path& path) {
  dbf::TDbf Dbf1;
  app::SetupDbf1(Dbf1, nullptr);
  Place(Dbf1, path);
  Dbf1.Open();
  Dbf1.PackTable();
  Dbf1.Close();
}

// A new archive table at `path` of `imports` imports of both archives, every third row then
// marked deleted, as "Удалить строки" on the main tab leaves them: the table a pack shortens.
inline void MakeTableToPack(const std::filesystem::path& path, const std::vector<std::uint8_t>& main,
                            const std::vector<std::uint8_t>& additional, int imports) {
  dbf::TDbf table;
  app::SetupDbf1(table, nullptr);
  Place(table, path);
  table.CreateTable();
  table.Open();
  for (int i = 0; i < imports; ++i) app::ArchiveImport(table, main, kArchiveRows, additional, kArchiveRows);
  int n = 0;
  for (table.First(); !table.Eof();) {
    if (++n % 3 == 0) table.Delete();
    else table.Next();
  }
  table.Close();
}

}  // namespace cutfile
