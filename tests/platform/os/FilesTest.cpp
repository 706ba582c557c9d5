// The files seam, share-mode emulation and byte-range locks, within one process and
// between two (fork): a holder that denies writing shuts out other writers but no reader,
// a locked range is a lock violation for everyone else until released.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ChildProcess.h"
#include "os/Files.h"

namespace {

// Exercises the os layer on real files in /tmp: share modes on open, byte-range locks, positioned
// reads and writes, and a swappable table of system calls. A test first makes a TempDir, creates
// its file through File() and hands the path to os::File or to OpenSucceeds. Where a second
// process must hold the file, a Child runs a callback that opens it, and the hold lasts until
// Release(). TempDir is declared before the handles, so its destructor deletes the folder after
// they are gone.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/klv_os_XXXXXX";
    // mkdtemp overwrites the X's in place, so the template has to be a writable array.
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string File(const std::string& name, const std::string& content = "") const {
    std::string p = path_ + "/" + name;
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return p;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

using testsupport::Child;

// Only EFOpenError counts as a refusal; another exception escapes and fails the test. The handle
// dies with the call, so a successful probe leaves no hold behind that could disturb the next one.
bool OpenSucceeds(const std::string& path, unsigned mode) {
  os::File f;
  try {
    f.Open(path, mode);
    return true;
  } catch (const os::EFOpenError&) {
    return false;
  }
}

constexpr unsigned kExclusive = os::fmOpenReadWrite | os::fmShareDenyWrite;  // 0x22
constexpr unsigned kShared = os::fmOpenReadWrite | os::fmShareDenyNone;      // 0x42
constexpr unsigned kReader = os::fmOpenRead | os::fmShareDenyNone;           // 0x40

TEST(OsShareModes, ExclusiveHolderInAnotherProcessShutsOutWritersOnly) {
  TempDir dir;
  const std::string path = dir.File("t.db", "data");
  Child holder([&] {
    // Static, so the handle outlives the callback; a local would close on return and give up the
    // hold before the parent tries its opens.
    static os::File f;
    try {
      f.Open(path, kExclusive);
    } catch (...) {
      return false;
    }
    return true;
  });
  ASSERT_TRUE(holder.Started());
  try {
    os::File f;
    f.Open(path, kShared);
    FAIL() << "a writer got past an exclusive holder";
  } catch (const os::EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + path);
  }
  EXPECT_FALSE(OpenSucceeds(path, kExclusive));
  EXPECT_TRUE(OpenSucceeds(path, kReader));
  holder.Release();
  EXPECT_TRUE(OpenSucceeds(path, kShared));
  EXPECT_TRUE(OpenSucceeds(path, kExclusive));
}

// An open is refused when one side denies writing and the other side writes. Hence shared then
// exclusive fails, while reader then exclusive works, as the reader never writes. POSIX record
// locks do not conflict inside one process, so the two-process test alone would not cover this.
TEST(OsShareModes, TableOfOpenersWithinOneProcess) {
  // first holder's mode, second opener's mode, whether the second open succeeds
  struct Case {
    unsigned first, second;
    bool opens;
  } cases[] = {
      {kExclusive, kShared, false}, {kExclusive, kExclusive, false}, {kExclusive, kReader, true},
      {kShared, kExclusive, false}, {kShared, kShared, true},        {kShared, kReader, true},
      {kReader, kExclusive, true},  {kReader, kShared, true},        {kReader, kReader, true},
  };
  TempDir dir;
  const std::string path = dir.File("t.db", "x");
  for (const auto& c : cases) {
    os::File first;
    first.Open(path, c.first);
    EXPECT_EQ(OpenSucceeds(path, c.second), c.opens) << std::hex << c.first << " then " << c.second;
  }
}

// A writer's check that nobody denies writing meets, for an instant, the same check of
// another writer that is opening at that moment (its write lock on the marker byte): that
// one is waited for, while a real denier refuses the writer.
namespace transient {
int refusals = 0;
}  // namespace transient

TEST(OsShareModes, TwoWritersOpeningTogetherDoNotRefuseEachOther) {
  TempDir dir;
  const std::string path = dir.File("t.db");
  ASSERT_TRUE(os::CreateEmptyFile(path));
  os::FileOps ops = os::SystemFileOps();
  ops.lock = [](int fd, int cmd, struct flock* lk) -> int {
    if (transient::refusals > 0 && lk->l_start == off_t(os::kShareDenyWriteByte)) {
      if (cmd == F_OFD_SETLK && lk->l_type == F_WRLCK) {
        errno = EAGAIN;
        return -1;
      }
      if (cmd == F_OFD_GETLK) {
        --transient::refusals;
        lk->l_type = F_WRLCK;  // another opener's check, gone after a moment
        return 0;
      }
    }
    return os::SystemFileOps().lock(fd, cmd, lk);
  };
  {
    transient::refusals = 3;
    os::ScopedFileOps scoped(ops);
    os::File writer;
    EXPECT_NO_THROW(writer.Open(path, kShared));
    EXPECT_EQ(transient::refusals, 0);
  }
  os::File denier;
  denier.Open(path, os::fmOpenRead | os::fmShareDenyWrite);
  os::File writer;
  EXPECT_THROW(writer.Open(path, kShared), os::EFOpenError);
}

TEST(OsShareModes, MissingFileIsAnOpenError) {
  TempDir dir;
  EXPECT_THROW(os::File().Open(dir.Path() + "/none.db", kReader), os::EFOpenError);
  // POSIX open() accepts a directory for reading, so this refusal needs a check of its own.
  EXPECT_THROW(os::File().Open(dir.Path(), kReader), os::EFOpenError);  // a folder is no file
}

TEST(OsLocks, RangeHeldByAnotherProcessIsALockViolationUntilReleased) {
  TempDir dir;
  const std::string path = dir.File("t.db", std::string(100, 'a'));
  // The offset lies far past the 100-byte file; a range may be locked where no data exists.
  const std::int64_t high = 0xEFFFFFFELL;  // beyond 32-bit signed offsets
  Child holder([&] {
    static os::File f;
    f.Open(path, kShared);
    return f.Lock(high, 1) && f.Lock(10, 5);
  });
  ASSERT_TRUE(holder.Started());
  os::File f;
  f.Open(path, kShared);
  EXPECT_FALSE(f.Lock(high, 1));
  EXPECT_TRUE(os::IsLockViolation(os::GetLastError()));
  // Byte 12 falls inside the held range 10..14, so a partial overlap is enough for refusal.
  EXPECT_FALSE(f.Lock(12, 1));
  EXPECT_TRUE(f.Lock(high - 1, 1));  // the neighbouring page is free
  // Covers bytes 0..9 and ends just before the held byte 10.
  EXPECT_TRUE(f.Lock(0, 10));
  holder.Release();
  EXPECT_TRUE(f.Lock(high, 1));
  EXPECT_TRUE(f.Unlock(high, 1));
}

TEST(OsFiles, PositionedIoSizeAndNames) {
  TempDir dir;
  const std::string path = dir.File("t.db");
  os::File f;
  f.Open(path, kExclusive);
  EXPECT_EQ(f.WriteAt("hello", 5, 3), 5);
  EXPECT_EQ(f.Size(), 8);
  char buf[8] = {};
  EXPECT_EQ(f.ReadAt(buf, 8, 0), 8);
  EXPECT_EQ(std::string(buf + 3, 5), "hello");
  EXPECT_EQ(f.ReadAt(buf, 8, 8), 0);  // at the end
  EXPECT_TRUE(f.SetSize(2));
  EXPECT_EQ(f.Size(), 2);
  f.Close();
  EXPECT_TRUE(os::FileExists(path));
  EXPECT_TRUE(os::RenameFile(path, path + ".bak"));
  EXPECT_FALSE(os::FileExists(path));
  EXPECT_FALSE(os::RenameFile(path, path + ".2"));
  EXPECT_EQ(os::GetLastError(), ENOENT);
  EXPECT_TRUE(os::DeleteFile(path + ".bak"));
  EXPECT_FALSE(os::DeleteFile(path + ".bak"));
  EXPECT_TRUE(os::CreateEmptyFile(path));
  EXPECT_TRUE(os::FileExists(path));
  // A second name of the same file; a name that exists is not replaced.
  EXPECT_TRUE(os::LinkFile(path, path + ".2"));
  EXPECT_TRUE(os::FileExists(path + ".2"));
  EXPECT_FALSE(os::LinkFile(path, path + ".2"));
  EXPECT_EQ(os::GetLastError(), EEXIST);
  EXPECT_TRUE(os::DeleteFile(path));
  EXPECT_TRUE(os::FileExists(path + ".2"));
  // Rename replaces an existing name in one step.
  EXPECT_TRUE(os::CreateEmptyFile(path));
  EXPECT_TRUE(os::RenameFile(path + ".2", path));
  EXPECT_FALSE(os::FileExists(path + ".2"));
  EXPECT_TRUE(os::FileExists(path));
}

// The seam: a table whose pwrite delivers nothing makes every write report 0 bytes.
ssize_t FullDiskWrite(int, const void*, size_t, off_t) {
  errno = ENOSPC;
  return -1;
}
// A table whose pwrite delivers one byte at a time: the handle keeps writing.
ssize_t DribbleWrite(int fd, const void* buf, size_t, off_t off) { return ::pwrite(fd, buf, 1, off); }

TEST(OsFiles, InjectedWriteFaults) {
  TempDir dir;
  const std::string path = dir.File("t.db");
  os::File f;
  f.Open(path, kExclusive);
  {
    // Copying the system table and replacing one entry keeps the other calls real. The handle was
    // opened before the swap and still meets the new pwrite.
    os::FileOps ops = os::SystemFileOps();
    ops.pwrite = FullDiskWrite;
    os::ScopedFileOps scope(ops);
    EXPECT_EQ(f.WriteAt("abc", 3, 0), 0);
    EXPECT_EQ(os::GetLastError(), ENOSPC);
  }
  {
    os::FileOps ops = os::SystemFileOps();
    ops.pwrite = DribbleWrite;
    os::ScopedFileOps scope(ops);
    EXPECT_EQ(f.WriteAt("abc", 3, 0), 3);
  }
  EXPECT_EQ(f.Size(), 3);
  EXPECT_EQ(f.WriteAt("d", 1, 3), 1);  // the real table is back
}

TEST(OsFiles, WriteBeyondTheFileSizeLimitDeliversNothingAndCrashesNothing) {
  TempDir dir;
  const std::string path = dir.File("t.db");
  // The size limit and the signal setting apply to a whole process, so they are confined to a
  // child.
  pid_t pid = fork();
  if (pid == 0) {
    // By default SIGXFSZ kills the process; when it is ignored, the write fails with EFBIG
    // instead.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {10, 10};
    setrlimit(RLIMIT_FSIZE, &lim);
    os::File f;
    f.Open(path, kExclusive);
    // Ten bytes fill the limit exactly, a write at 10 delivers 0, and six bytes at 7 deliver only
    // the three that fit at 7..9.
    bool ok = f.WriteAt("0123456789", 10, 0) == 10 && f.WriteAt("x", 1, 10) == 0 &&
              os::GetLastError() == EFBIG && f.WriteAt("abcdef", 6, 7) == 3;
    // _exit skips destructors, so the child does not delete the folder the parent still uses. The
    // exit status carries the verdict back.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
