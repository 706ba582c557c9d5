// Benchmark of the table dataset on a 20,000-row archive table: open, a walk under the TYP
// record filter, Locate of the last row, refresh; beside a plain sequential read of the file's
// bytes as the yardstick. Prints the times and the peak memory; not run by ctest.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/DB.h"
#include "dbf/Dbf.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void AddArchiveFieldDefs(db::TFieldDefs& defs) {
  const char* floats[] = {"N", "GLUB", "T", "W", "H", "MDP", "V", "G", "S", "KC", "TG",
                          "W1", "W2", "W3", "W4", "W5", "T1", "T2", "T3", "T4", "T5", "R1"};
  struct Text {
    const char* name;
    int size;
  } texts[] = {{"DATE", 18}, {"TIME", 8}, {"ZAV", 50}, {"TYPE", 15}, {"COMMENT", 100}, {"K", 10},
               {"TYP", 20},  {"RO1", 20}, {"RO2", 20}, {"RO3", 20},  {"RO4", 20},      {"RO5", 20}};
  for (const char* f : floats) defs.Add(f, db::ftFloat, 0, false);
  for (const auto& t : texts) defs.Add(t.name, db::ftString, t.size, false);
  defs.Add("DEV_TYPE", db::ftSmallint, 0, false);
  defs.Add("NB_TYPE", db::ftSmallint, 0, false);
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
  char tmpl[] = "/tmp/tdbf-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = std::string(tmpl) + "/";

  dbf::TDbf d;
  d.SetName("Dbf1");
  d.SetFilePath(dir);
  d.SetTableName("arch.db");
  d.SetExclusive(true);
  AddArchiveFieldDefs(d.FieldDefs());

  auto t0 = Clock::now();
  d.CreateTable();
  d.Open();
  for (int i = 1; i <= rows; ++i) {
    d.Append();
    d.FieldByName("N")->SetAsFloat(i);
    d.FieldByName("DATE")->SetAsString("01.02.2026 10:00:00");
    d.FieldByName("S")->SetAsFloat(i * 1.5);
    d.FieldByName("RO1")->SetAsString("Concrete");
    d.FieldByName("TYP")->SetAsString(i % 3 == 0 ? "2" : "1");
    d.Post();
  }
  d.Close();
  auto t1 = Clock::now();
  const long afterCreate = PeakKiB();

  // Yardstick: the file's bytes read sequentially in 64 KiB blocks.
  auto r0 = Clock::now();
  std::size_t bytes = 0;
  {
    std::ifstream in(dir + "arch.db", std::ios::binary);
    std::vector<char> block(65536);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
      bytes += static_cast<std::size_t>(in.gcount());
  }
  auto r1 = Clock::now();

  auto o0 = Clock::now();
  d.Open();
  auto o1 = Clock::now();

  // The main window's record filter: TYP read as a variant through its field object, compared
  // with the number of the shown tab.
  int tab = 1;
  db::TField* typ = d.FieldByName("TYP");
  d.OnFilterRecord = [&](db::TDataSet&, bool& accept) { accept = typ->Value() == db::Variant(tab); };

  d.SetFiltered(true);
  auto w0 = Clock::now();
  int shown = 0;
  d.DisableControls();
  for (d.First(); !d.Eof(); d.Next()) ++shown;
  d.EnableControls();
  auto w1 = Clock::now();

  d.SetFiltered(false);
  auto l0 = Clock::now();
  bool found = d.Locate("N", rows, 0);
  auto l1 = Clock::now();

  d.SetFiltered(true);
  auto f0 = Clock::now();
  d.Refresh();
  auto f1 = Clock::now();
  const long afterWalk = PeakKiB();
  d.Close();

  std::printf("rows                         %d (%zu bytes)\n", rows, bytes);
  std::printf("create + append/post         %.1f ms\n", Ms(t0, t1));
  std::printf("sequential read of the file  %.2f ms\n", Ms(r0, r1));
  std::printf("open                         %.2f ms\n", Ms(o0, o1));
  std::printf("filtered walk (TYP = 1)      %.2f ms, %d rows shown (%.1fx the plain read)\n", Ms(w0, w1), shown,
              Ms(w0, w1) / Ms(r0, r1));
  std::printf("Locate of the last row       %.2f ms (%s)\n", Ms(l0, l1), found ? "found" : "NOT FOUND");
  std::printf("refresh                      %.2f ms\n", Ms(f0, f1));
  std::printf("peak memory                  %ld KiB after create, %ld KiB after the walk\n", afterCreate, afterWalk);

  std::filesystem::remove_all(tmpl);
  return found ? 0 : 1;
}
