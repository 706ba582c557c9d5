// Killing a process in the middle of a table write, and looking at what it left: the kill
// lands on the n-th file operation (a write, which may first deliver a part of its bytes, a
// size change, a rename, a link or a deletion) through the os layer's table of file
// operations; the cut file is then read by the engine, by python3-dbfread and by GDAL's
// ogrinfo (each only when installed). Used by the kill tests and the kill tool.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "dbf/Dbf.h"
#include "tests/CommandOutput.h"
#include "os/Files.h"

namespace cutfile {

// ---- the kill ----------------------------------------------------------------------------------

struct KillPlan {
  static inline long killAt = 0;    // the operation that does not return (0: none)
  static inline long operations = 0;
  static inline unsigned partSeed = 0;  // how much of the fatal write arrives
};

inline void Operation() {
  if (++KillPlan::operations == KillPlan::killAt) raise(SIGKILL);
}

inline os::FileOps KillingOps() {
  os::FileOps ops = os::SystemFileOps();
  ops.pwrite = [](int fd, const void* buf, size_t count, off_t offset) -> ssize_t {
    if (KillPlan::operations + 1 == KillPlan::killAt && count > 0) {
      // Dies inside the write: a part of the bytes arrives, as a kill between two pages can.
      const size_t part = KillPlan::partSeed % (count + 1);
      if (part > 0) (void)os::SystemFileOps().pwrite(fd, buf, part, offset);
    }
    Operation();
    return os::SystemFileOps().pwrite(fd, buf, count, offset);
  };
  ops.ftruncate = [](int fd, off_t length) -> int {
    Operation();
    return os::SystemFileOps().ftruncate(fd, length);
  };
  ops.rename = [](const char* from, const char* to) -> int {
    Operation();
    return os::SystemFileOps().rename(from, to);
  };
  ops.link = [](const char* from, const char* to) -> int {
    Operation();
    return os::SystemFileOps().link(from, to);
  };
  ops.unlink = [](const char* path) -> int {
    Operation();
    return os::SystemFileOps().unlink(path);
  };
  return ops;
}

// Runs `work` in a child process that is killed at file operation `killAt` (0: never);
// true when the child was killed, false when it finished.
inline bool RunKilledAt(long killAt, unsigned partSeed, const std::function<void()>& work) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    KillPlan::killAt = killAt;
    KillPlan::operations = 0;
    KillPlan::partSeed = partSeed;
    os::SetFileOps(KillingOps());
    try {
      work();
    } catch (...) {
      _exit(3);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The number of file operations `work` makes (run in this process).
inline long CountOperations(const std::function<void()>& work) {
  KillPlan::killAt = 0;
  KillPlan::operations = 0;
  {
    os::ScopedFileOps counting(KillingOps());
    work();
  }
  return KillPlan::operations;
}

// ---- what the cut file says ----------------------------------------------------------------

// Points `table` at the table file at `path`.
inline void Place(dbf::TDbf& table, const std::filesystem::path& path) {
  table.SetFilePath(path.parent_path().string() + "/");
  table.SetTableName(path.filename().string());
}

using testcmd::HaveDbfread;
inline bool HaveOgrinfo() { return std::system("ogrinfo --version >/dev/null 2>&1") == 0; }

struct View {
  bool exists = false;
  std::uint32_t header = 0;   // the header's record count
  std::uint32_t whole = 0;    // complete records in the file
  bool partialTail = false;   // the file ends inside a record (a write cut by the kill)
  bool flagsOk = true;        // every counted record starts with ' ' or '*'
  int engine = -1;            // records the engine opens with (-1: refused)
  int dbfread = -1;           // records python3-dbfread reads, live and deleted (-1: failed)
  int dbfreadLive = -1;
  int ogr = -1;               // ogrinfo's feature count (-1: failed)
  std::string error;
};

inline View Look(const std::filesystem::path& path, bool withReaders) {
  View v;
  v.exists = std::filesystem::exists(path);
  if (!v.exists) return v;
  {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12) return v;
    auto u8 = [&](std::size_t i) { return std::uint32_t(std::uint8_t(bytes[i])); };
    v.header = u8(4) | u8(5) << 8 | u8(6) << 16 | u8(7) << 24;
    const std::uint32_t headerLength = u8(8) | u8(9) << 8, recordLength = u8(10) | u8(11) << 8;
    if (recordLength > 0 && bytes.size() >= headerLength)
    {
      v.whole = std::uint32_t((bytes.size() - headerLength) / recordLength);
      const std::size_t tail = (bytes.size() - headerLength) % recordLength;
      v.partialTail = tail > 1 || (tail == 1 && bytes.back() != '\x1A');
    }
    for (std::uint32_t r = 0; r < v.header && r < v.whole; ++r) {
      const char flag = bytes[headerLength + std::size_t(r) * recordLength];
      if (flag != ' ' && flag != '*') v.flagsOk = false;
    }
  }
  try {
    dbf::TDbf table;
    Place(table, path);
    table.SetReadOnly(true);
    table.SetShowDeleted(true);
    table.Open();
    v.engine = table.RecordCount();
    table.Close();
  } catch (const std::exception& e) {
    v.error += std::string("engine: ") + e.what() + "; ";
  }
  if (!withReaders) return v;
  if (HaveDbfread()) {
    const std::string out = testcmd::Output(
        "/usr/bin/python3 -c 'import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding=\"cp1251\", char_decode_errors=\"strict\")\n"
        "live = sum(1 for r in t)\n"
        "dead = sum(1 for r in t.deleted)\n"
        "print(live + dead, live)' '" + path.string() + "' 2>&1");
    std::istringstream in(out);
    if (!(in >> v.dbfread >> v.dbfreadLive)) {
      v.dbfread = -1;
      v.error += "dbfread: " + out.substr(0, 300) + "; ";
    }
  }
  if (HaveOgrinfo()) {
    // GDAL knows a table by the extension .dbf: a link of that name in a folder of its own.
    char folder[] = "/tmp/cutfile-XXXXXX";
    if (mkdtemp(folder)) {
      const std::string link = std::string(folder) + "/t.dbf";
      std::filesystem::create_symlink(std::filesystem::absolute(path), link);
      const std::string out = testcmd::Output("ogrinfo -ro -so -al '" + link + "' 2>&1");
      const auto at = out.find("Feature Count: ");
      if (at != std::string::npos) v.ogr = std::atoi(out.c_str() + at + 15);
      else v.error += "ogrinfo: " + out.substr(0, 300) + "; ";
      std::filesystem::remove_all(folder);
    }
  }
  return v;
}

// What every reader must agree on for a table whose header counts `header` records: the
// header counts only complete records with a deletion flag, the engine opens it, GDAL counts
// that many, dbfread (which ignores the count) reads at least that many. "" when it holds.
inline std::string Agree(const View& v) {
  std::ostringstream bad;
  if (!v.exists) bad << "no table under its name; ";
  if (v.header > v.whole) bad << "the header counts " << v.header << " records, the file holds " << v.whole << "; ";
  if (!v.flagsOk) bad << "a counted record is torn; ";
  if (v.engine < 0) bad << "the engine refuses it; ";
  // dbfread reads on to the end of the file, whatever the header says: the records past the
  // count, and a record cut short at the end as one more.
  if (v.dbfread != -1 && (std::uint32_t(v.dbfread) < v.header ||
                          std::uint32_t(v.dbfread) > v.whole + (v.partialTail ? 1 : 0)))
    bad << "dbfread reads " << v.dbfread << "; ";
  if (v.ogr != -1 && std::uint32_t(v.ogr) != v.header) bad << "ogrinfo counts " << v.ogr << "; ";
  if (!v.error.empty()) bad << v.error;
  return bad.str();
}

}  // namespace cutfile
