// Kills at random moments of real time: 30 of an import of two full archives (19,998 rows)
// into a new table, and 30 of a pack of a table of 199,980 rows (every third marked
// deleted). After each kill the cut file is read by the engine, python3-dbfread and GDAL's
// ogrinfo (tests/app/core/CutFile.h); the program prints one line per kill and a summary,
// and exits with 1 when any cut file breaks the rules the kill tests check. Not run by ctest
// (it takes about a minute and some 450 MB of disk): kill_tool [folder] [kills].
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "rtl/SysUtils.h"
#include "tests/app/core/ArchiveKillWork.h"
#include "tests/app/core/CutFile.h"

namespace {

using cutfile::kArchiveRows;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs work in a child and kills it after `delay` seconds; true when the kill came first.
bool KilledAfter(double delay, const std::function<void()>& work) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      work();
    } catch (...) {
      _exit(3);
    }
    _exit(0);
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(delay));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

int Report(const char* what, int kill, double at, bool killed, const cutfile::View& v, const std::string& bad) {
  std::printf("%-6s %2d  at %6.3f s %-8s header %7u  records %7u  engine %7d  dbfread %7d  ogrinfo %7d  %s\n", what,
              kill, at, killed ? "killed" : "finished", v.header, v.whole, v.engine, v.dbfread, v.ogr,
              bad.empty() ? "ok" : bad.c_str());
  return bad.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  rtl::DecimalSeparatorScope comma(',');
  const std::filesystem::path dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path() / "klv_kill_tool";
  const int kills = argc > 2 ? std::atoi(argv[2]) : 30;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::mt19937 random(std::random_device{}());
  int failures = 0;

  // ---- the import ----
  const auto main = cutfile::ArchiveBuffer(1), additional = cutfile::ArchiveBuffer(7);
  const auto importPath = dir / "import.db";
  auto import = [&] { cutfile::ImportArchives(importPath, main, additional); };
  auto start = std::chrono::steady_clock::now();
  import();
  const double importTime = Seconds(start);
  std::printf("import of %u rows: %.3f s unkilled\n", 2 * kArchiveRows, importTime);
  for (int k = 1; k <= kills; ++k) {
    std::filesystem::remove(importPath);
    const double at = std::uniform_real_distribution<double>(0.0, importTime * 1.1)(random);
    const bool killed = KilledAfter(at, import);
    const cutfile::View v = cutfile::Look(importPath, true);
    std::string bad = v.exists ? cutfile::Agree(v) : "";
    if (v.exists && v.header + 1000 < v.whole) bad += "the header lags more than 1000 rows; ";
    failures += Report("import", k, at, killed, v, bad);
  }

  // ---- the pack ----
  const auto unpacked = dir / "unpacked.db";
  cutfile::MakeTableToPack(unpacked, main, additional, 10);
  const auto packPath = dir / "pack.db";
  auto pack = [&] { cutfile::PackArchiveTable(packPath); };
  const std::uint32_t all = cutfile::Look(unpacked, false).header;
  std::filesystem::copy_file(unpacked, packPath, std::filesystem::copy_options::overwrite_existing);
  start = std::chrono::steady_clock::now();
  pack();
  const double packTime = Seconds(start);
  const std::uint32_t live = cutfile::Look(packPath, false).header;
  std::printf("pack of %u rows (%u live): %.3f s unkilled\n", all, live, packTime);
  for (int k = 1; k <= kills; ++k) {
    std::filesystem::copy_file(unpacked, packPath, std::filesystem::copy_options::overwrite_existing);
    const double at = std::uniform_real_distribution<double>(0.0, packTime * 1.1)(random);
    const bool killed = KilledAfter(at, pack);
    const cutfile::View v = cutfile::Look(packPath, true);
    std::string bad = cutfile::Agree(v);
    if (v.header != v.whole) bad += "not a complete table; ";
    if (v.header != all && v.header != live) bad += "neither the former nor the packed table; ";
    // The next pack clears what the cut one left.
    pack();
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name != "pack.db" && name != "unpacked.db" && name != "import.db") bad += "left: " + name + "; ";
    }
    failures += Report("pack", k, at, killed, v, bad);
  }
  std::filesystem::remove_all(dir);
  std::printf("%d of %d cut files break a rule\n", failures, 2 * kills);
  return failures == 0 ? 0 : 1;
}
