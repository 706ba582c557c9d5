// Two programs on one table in shared use: one appends 3,000 rows while two others open the
// table read-write and close it again in a loop, changing nothing. A handle that changed
// nothing must write nothing (no header with its stale count, no end byte over a newer
// row), so that every one of 20 runs ends with the 3,000 rows, in order, for the engine,
// python3-dbfread and python3-dbf alike (the readers only when installed).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DbfDatasetFixture.h"
#include "os/Files.h"
#include "tests/CommandOutput.h"

namespace dbf {
namespace {

using namespace test;  // the dataset fixture (DbfDatasetFixture.h)

constexpr int kRows = 3000;
constexpr int kRuns = 20;
constexpr int kReaders = 2;

std::unique_ptr<TDbf> Shared(const TempDir& dir) {
  auto d = MakeDataset(dir, "s.dbf");
  d->SetExclusive(false);
  return d;
}

pid_t Fork(const std::function<void()>& work) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s (%d)\n", e.what(), os::GetLastError());
      _exit(3);
    }
    _exit(0);
  }
  return pid;
}

bool HavePythonReaders() {
  return std::system("/usr/bin/python3 -c 'import dbf, dbfread' >/dev/null 2>&1") == 0;
}

// For each file: "ok" when python3-dbfread and python3-dbf both read NUM = 1 .. kRows in
// order, else what they read.
std::string ReadWithPython(const std::vector<std::string>& files) {
  std::string command =
      "/usr/bin/python3 -c 'import sys, dbf, dbfread\n"
      "for path in sys.argv[2:]:\n"
      "    want = list(range(1, int(sys.argv[1]) + 1))\n"
      "    a = [int(r[\"NUM\"]) for r in dbfread.DBF(path)]\n"
      "    t = dbf.Table(path)\n"
      "    t.open(dbf.READ_ONLY)\n"
      "    b = [int(r.num) for r in t]\n"
      "    t.close()\n"
      "    print(\"ok\" if a == want and b == want else \"%s: dbfread %d rows, dbf %d rows\" % (path, len(a), len(b)))\n"
      "' " + std::to_string(kRows);
  for (const std::string& f : files) command += " '" + f + "'";
  command += " 2>&1";
  return testcmd::Output(command);
}

TEST(DbfSharedUse, ReadersThatChangeNothingLeaveAnAppendersRowsWhole) {
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::string> files;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    dirs.push_back(std::make_unique<TempDir>());
    const TempDir& dir = *dirs.back();
    {
      auto d = MakeDataset(dir, "s.dbf");
      d->FieldDefs().Add("TYP", db::ftString, 5, false);
      d->FieldDefs().Add("NUM", db::ftInteger, 0, false);
      d->CreateTable();
    }
    std::vector<pid_t> readers;
    for (int r = 0; r < kReaders; ++r) {
      readers.push_back(Fork([&] {
        for (;;) {
          auto d = Shared(dir);
          d->Open();
          d->First();
          d->Close();
        }
      }));
    }
    const pid_t appender = Fork([&] {
      auto d = Shared(dir);
      d->Open();
      for (int i = 1; i <= kRows; ++i) {
        d->Append();
        d->FieldByName("TYP")->SetAsString("p");
        d->FieldByName("NUM")->SetAsInteger(i);
        d->Post();
      }
      d->Close();
    });
    int status = 0;
    waitpid(appender, &status, 0);
    for (pid_t r : readers) {
      kill(r, SIGKILL);
      int readerStatus = 0;
      waitpid(r, &readerStatus, 0);
      // A reader that ended by itself failed.
      EXPECT_TRUE(WIFSIGNALED(readerStatus)) << "a reader stopped: " << readerStatus;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the appender failed: " << status;

    const std::string bytes = ReadAll(dir.File("s.dbf"));
    const std::uint32_t headerLength = U16(bytes, 8), recordLength = U16(bytes, 10);
    EXPECT_EQ(U32(bytes, 4), std::uint32_t(kRows));
    EXPECT_EQ(bytes.size(), headerLength + std::size_t(kRows) * recordLength + 1);
    EXPECT_EQ(bytes.back(), '\x1A');
    auto d = MakeDataset(dir, "s.dbf");
    d->SetShowDeleted(true);
    d->Open();
    int expected = 1;
    for (d->First(); !d->Eof(); d->Next(), ++expected) {
      ASSERT_FALSE(d->IsDeleted());
      ASSERT_EQ(d->FieldByName("NUM")->AsInteger(), expected);
    }
    EXPECT_EQ(expected, kRows + 1);
    d->Close();
    files.push_back(dir.File("s.dbf"));
  }
  if (!HavePythonReaders()) GTEST_SKIP() << "python3-dbf or python3-dbfread is not installed";
  std::string expected;
  for (int run = 0; run < kRuns; ++run) expected += "ok\n";
  EXPECT_EQ(ReadWithPython(files), expected);
}

}  // namespace
}  // namespace dbf
