// Benchmark of the index layer on tables of 2,000, 20,000, 100,000 and 1,000,000 rows (NAME C(20)
// in random order, NUM N(10)); one size when given as the argument: building a tag from the
// records, a walk in key order, key searches, 1,000 appends that keep two tags (their cost per
// append must stay flat as the table grows), saving at close and loading at open. Prints the
// times; not run by ctest.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "db/DB.h"
#include "dbf/Dbf.h"
#include "dbf/Dbf_str.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Draws 12 letters from the caller's generator, so the names depend on the order of all calls on
// it. Calling it once more anywhere changes every name that follows.
std::string RandomName(std::mt19937& rng) {
  std::string s(12, ' ');
  for (char& c : s) c = static_cast<char>('a' + rng() % 26);
  return s;
}

}  // namespace

int Run(int rows) {
  char tmpl[] = "/tmp/tdbf-idxbench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = std::string(tmpl) + "/";
  std::mt19937 rng(42);

  dbf::TDbf d;
  d.SetFilePath(dir);
  d.SetTableName("bench.db");
  d.SetExclusive(true);
  d.FieldDefs().Add("NAME", db::ftString, 20, false);
  d.FieldDefs().Add("NUM", db::ftInteger, 0, false);
  d.CreateTable();
  d.Open();
  for (int i = 0; i < rows; ++i) {
    d.Append();
    d.FieldByName("NAME")->SetAsString(RandomName(rng));
    d.FieldByName("NUM")->SetAsInteger(i);
    d.Post();
  }

  auto t0 = Clock::now();
  d.AddIndex("BYNAME", "NAME", 0);
  auto t1 = Clock::now();
  d.AddIndex("BYNUM", "NUM", dbf::ixDescending);
  auto t2 = Clock::now();
  d.SetIndexName("BYNAME");
  int walked = 0;
  for (d.First(); !d.Eof(); d.Next()) ++walked;
  auto t3 = Clock::now();
  int found = 0;
  for (int i = 0; i < 1000; ++i)
    if (d.SearchKey(db::Variant(RandomName(rng).substr(0, 3)), dbf::stGreaterEqual)) ++found;
  auto t4 = Clock::now();
  for (int i = 0; i < 1000; ++i) {
    d.Append();
    d.FieldByName("NAME")->SetAsString(RandomName(rng));
    d.FieldByName("NUM")->SetAsInteger(rows + i);
    d.Post();
  }
  auto t5 = Clock::now();
  d.Close();
  auto t6 = Clock::now();
  d.Open();
  auto t7 = Clock::now();

  std::printf("rows %d\n", rows);
  std::printf("build tag NAME (C 20)       %8.1f ms\n", Ms(t0, t1));
  std::printf("build tag NUM (descending)  %8.1f ms\n", Ms(t1, t2));
  std::printf("walk in key order (%d rows) %8.1f ms\n", walked, Ms(t2, t3));
  std::printf("1000 SearchKey (%d found)  %8.1f ms\n", found, Ms(t3, t4));
  std::printf("1000 appends, two tags      %8.1f ms  (%.1f us an append)\n", Ms(t4, t5), Ms(t4, t5));
  std::printf("close (save index)          %8.1f ms\n", Ms(t5, t6));
  std::printf("open (load index)           %8.1f ms\n", Ms(t6, t7));
  std::printf("index file %lld bytes\n", static_cast<long long>(std::filesystem::file_size(dir + "bench.mdx")));
  d.Close();
  std::filesystem::remove_all(dir);
  return 0;
}

int main(int argc, char** argv) {
  dbf::InitializeDbfStrings();
  if (argc > 1) return Run(std::atoi(argv[1]));
  for (int rows : {2000, 20000, 100000, 1000000}) {
    if (Run(rows) != 0) return 1;
    std::printf("\n");
  }
  return 0;
}
