// The paged file: record count from the file size, modes, header image, page I/O with and
// without read-ahead, failed writes (injected through the files seam and from a real file
// size limit), temporary exclusive use, and byte-range locks within and between processes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "../platform/os/ChildProcess.h"
#include "dbf/Dbf_pgfile.h"
#include "dbf/Dbf_str.h"
#include "os/Files.h"
#include "os/Sleep.h"

namespace {

using namespace dbf;

// Exercises the paged file against real files in a scratch directory, comparing what its methods
// report with the bytes on disk. A table is opened first and then given its header and record
// sizes, from which record counts and offsets follow; page 0 is the header and records count from
// 1. Failures and waits are produced by swapping the process-wide file operations and sleep
// function, with global counters steering the replacements. Locks are probed through a second open
// of the same file or from a child process that holds the table until released.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/klv_pgfile_XXXXXX";
    // The template has to be a writable array, because mkdtemp replaces the X characters in place.
    path_ = mkdtemp(tmpl);
  }
  // In the tests the directory is declared before the tables, so it is destroyed after them and
  // the files are closed by the time they are removed.
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string File(const std::string& name, const std::string& content) const {
    std::string p = Name(name);
    // The stream is a temporary that closes at the end of the statement, so the content is in the
    // file before the path is handed out.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string Name(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Reads through its own stream, so it shows only what has reached the file and not what a
// TPagedFile still holds in memory.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A table-like file: a header of 32 bytes, records of 10.
struct Table {
  Table(const std::string& name, TPagedFileMode mode) {
    file.SetFileName(name);
    file.SetMode(mode);
  }
  void Open(int header = 32, int record = 10) {
    // The sizes are set after the open; until then the record count cannot be worked out for this
    // layout.
    file.OpenFile();
    file.SetHeaderSize(header);
    file.SetRecordSize(record);
  }
  TPagedFile file;
};

std::string Record(char c) { return std::string(10, c); }

TEST(DbfPagedFile, RecordCountFromTheFileSize) {
  TempDir dir;
  // The count is the number of whole records after the header: (63 - 32) / 10 gives 3 with an end
  // byte, (61 - 32) / 10 gives 2 for a cut record, and a file shorter than its header gives 0.
  struct Case {
    std::size_t size;
    int count;
  } cases[] = {{32 + 3 * 10 + 1, 3}, {32 + 3 * 10, 3}, {32 + 3 * 10 - 1, 2}, {32, 0}, {20, 0}, {0, 0}};
  for (const auto& c : cases) {
    Table t(dir.File("t.db", std::string(c.size, 'x')), pfExclusiveOpen);
    t.Open();
    EXPECT_EQ(t.file.GetRecordCount(), c.count) << c.size;
    // Page 0 is the header and counts as present even when the file is empty.
    EXPECT_TRUE(t.file.IsRecordPresent(0));
    EXPECT_FALSE(t.file.IsRecordPresent(-1));
    EXPECT_EQ(t.file.IsRecordPresent(c.count), true);
    EXPECT_FALSE(t.file.IsRecordPresent(c.count + 1));
  }
}

// Reads past the end deliver nothing and leave the record count as the file size gives it;
// only writes extend what the file is known to hold.
TEST(DbfPagedFile, ReadsPastTheEndDoNotGrowTheCount) {
  TempDir dir;
  for (TPagedFileMode mode : {pfExclusiveOpen, pfReadWriteOpen}) {
    Table t(dir.File("t.db", std::string(32, 'H') + Record('a') + Record('b') + "\x1A"), mode);
    t.Open();
    char buf[64] = {};
    EXPECT_EQ(t.file.ReadRecord(5, buf), 0) << mode;
    EXPECT_EQ(t.file.ReadBlock(buf, 10, 10000), 0) << mode;
    // Record 3 starts at 32 + 20 = 52 and the file has 53 bytes, so one byte is delivered.
    EXPECT_EQ(t.file.ReadRecord(3, buf), 1) << mode;  // only the end byte is there
    EXPECT_EQ(t.file.GetRecordCount(), 2) << mode;
    EXPECT_TRUE(t.file.IsRecordPresent(2)) << mode;
    EXPECT_FALSE(t.file.IsRecordPresent(3)) << mode;
    t.file.WriteRecord(4, Record('d').data());  // a write past the end does extend it
    // Record 3 was never written, yet it is counted, because the count follows the end of the file
    // and not the number of writes.
    EXPECT_EQ(t.file.GetRecordCount(), 4) << mode;
  }
}

TEST(DbfPagedFile, ModesCreateAndRefuse) {
  TempDir dir;
  const std::string existing = dir.File("old.db", std::string(100, 'x'));
  {
    // The inner scope closes the table before the file's size is checked.
    Table t(existing, pfExclusiveCreate);
    t.Open();
    EXPECT_TRUE(t.file.FileCreated());
    EXPECT_FALSE(t.file.IsSharedAccess());
    EXPECT_EQ(t.file.GetRecordCount(), 0);
  }
  EXPECT_EQ(Contents(existing).size(), 0u);  // emptied

  const std::string missing = dir.Name("none.db");
  Table t(missing, pfExclusiveOpen);
  try {
    t.file.OpenFile();
    FAIL() << "opened a missing file";
  } catch (const EDbfError&) {
    FAIL() << "the missing-file error is the base exception, not an engine error";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "Open: file not found: \"" + missing + "\".");
  }
  EXPECT_FALSE(t.file.GetIsOpen());
  // A refused open must not leave an empty file behind.
  EXPECT_FALSE(os::FileExists(missing));

  t.file.SetCreateIfMissing(true);
  t.file.OpenFile();
  EXPECT_TRUE(os::FileExists(missing));
  // Creating the absent file switches the mode for as long as it is open; the close below restores
  // it.
  EXPECT_EQ(t.file.GetMode(), pfExclusiveCreate);
  t.file.CloseFile();
  EXPECT_EQ(t.file.GetMode(), pfExclusiveOpen);  // the mode asked for comes back

  struct Mode {
    TPagedFileMode mode;
    bool created, shared;
  } modes[] = {
      {pfNone, false, false},          {pfMemoryCreate, true, false},  {pfMemoryOpen, false, false},
      {pfExclusiveCreate, true, false}, {pfExclusiveOpen, false, false}, {pfReadWriteCreate, true, true},
      {pfReadWriteOpen, false, true},  {pfReadOnly, false, true},
  };
  for (const auto& m : modes) {
    TPagedFile f;
    f.SetMode(m.mode);
    EXPECT_EQ(f.FileCreated(), m.created) << int(m.mode);
    EXPECT_EQ(f.IsSharedAccess(), m.shared) << int(m.mode);
    if (m.shared)
      EXPECT_THROW(f.CheckExclusiveAccess(), EDbfError);
    else
      EXPECT_NO_THROW(f.CheckExclusiveAccess());
    // Turns a creating mode into one that opens. The check names the two modes that would empty a
    // file on disk; pfMemoryCreate is not part of it.
    f.DisableForceCreate();
    EXPECT_FALSE(f.GetMode() == pfExclusiveCreate || f.GetMode() == pfReadWriteCreate);
  }
}

TEST(DbfPagedFile, HeaderImageAndRecords) {
  TempDir dir;
  const std::string path = dir.File("t.db", "ABCDEFGHIJ");  // shorter than its header
  Table t(path, pfExclusiveOpen);
  t.Open();
  const std::uint8_t* h = t.file.GetHeader();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h), 10), "ABCDEFGHIJ");
  for (int i = 10; i < 32; ++i) EXPECT_EQ(h[i], 0) << i;  // zero-filled past the end
  // GetHeader gives the header image in memory, so the edit changes nothing on disk by itself.
  t.file.GetHeader()[0] = 0x03;
  t.file.WriteHeader();  // exclusive: written at the next flush
  EXPECT_EQ(Contents(path)[0], 'A');
  for (int n = 1; n <= 3; ++n) t.file.WriteRecord(n, Record(char('0' + n)).data());
  EXPECT_EQ(t.file.GetRecordCount(), 3);
  char buf[10];
  EXPECT_EQ(t.file.ReadRecord(2, buf), 10);
  EXPECT_EQ(std::string(buf, 10), Record('2'));
  EXPECT_EQ(t.file.ReadRecord(4, buf), 0);  // beyond the end
  EXPECT_EQ(t.file.GetRecordCount(), 3);    // and that read changed no count
  // The end byte goes directly after the last record, which makes 32 + 30 + 1 = 63 bytes.
  t.file.WriteChar(0x1A);
  t.file.CloseFile();
  std::string c = Contents(path);
  ASSERT_EQ(c.size(), 32u + 30 + 1);
  EXPECT_EQ(c[0], 0x03);
  EXPECT_EQ(c.substr(32 + 10, 10), Record('2'));
  EXPECT_EQ(c.back(), 0x1A);

  // The sizes are not set again: they survive the close, and the count is once more (63 - 32) / 10
  // = 3, without the end byte.
  t.file.OpenFile();
  EXPECT_EQ(t.file.GetRecordCount(), 3);
  // Setting the count cuts the file, so the end byte goes along with the records.
  t.file.SetRecordCount(0);
  EXPECT_EQ(t.file.GetRecordCount(), 0);
  t.file.CloseFile();
  EXPECT_EQ(Contents(path).size(), 32u);  // exactly the header
}

TEST(DbfPagedFile, ReadAheadMatchesDirectIo) {
  TempDir dir;
  const std::string path = dir.File("t.db", std::string(32, 'H'));
  Table t(path, pfExclusiveOpen);
  t.Open(32, 7);  // 65536 is no multiple of 7: the buffer holds whole pages only
  t.file.SetBufferAhead(true);
  // The 20000 records take 140000 bytes, so the buffer has to be written back and moved several
  // times. Of 65536 bytes it can use 9362 pages, or 65534 bytes.
  for (int n = 1; n <= 20000; ++n) {
    char rec[7];
    // Six digits and the terminating zero fill the seven bytes of a record exactly.
    std::snprintf(rec, sizeof rec, "%06d", n);
    t.file.WriteRecord(n, rec);
  }
  EXPECT_EQ(t.file.GetRecordCount(), 20000);
  char buf[7];
  ASSERT_EQ(t.file.ReadRecord(12345, buf), 7);
  EXPECT_EQ(std::string(buf, 6), "012345");
  ASSERT_EQ(t.file.ReadRecord(1, buf), 7);  // behind the buffer
  EXPECT_EQ(std::string(buf, 6), "000001");
  // The literal has six letters and a terminating zero, which again makes a full record.
  t.file.WriteRecord(2, "REPLAC");
  // The read must see the new record even while it is only in the buffer.
  ASSERT_EQ(t.file.ReadRecord(2, buf), 7);
  EXPECT_EQ(std::string(buf, 6), "REPLAC");
  EXPECT_EQ(t.file.ReadRecord(20001, buf), 0);
  t.file.SetBufferAhead(false);  // writes back what the buffer holds
  ASSERT_EQ(t.file.ReadRecord(2, buf), 7);
  EXPECT_EQ(std::string(buf, 6), "REPLAC");
  t.file.CloseFile();
  std::string c = Contents(path);
  ASSERT_EQ(c.size(), 32u + 7 * 20000);
  // The last record starts at 32 + 7 * 19999, which shows that the tail of the buffer was written
  // too.
  EXPECT_EQ(c.substr(32 + 7 * 19999, 6), "020000");
}

TEST(DbfPagedFile, MemoryModeNeedsNoFile) {
  TPagedFile f;
  f.SetMode(pfMemoryOpen);
  f.OpenFile();
  // Opening in memory starts with nothing to open, so the mode becomes the creating one; no file
  // name is ever set.
  EXPECT_EQ(f.GetMode(), pfMemoryCreate);
  f.SetHeaderSize(4);
  f.SetRecordSize(2);
  f.WriteRecord(1, "ab");
  f.WriteRecord(2, "cd");
  EXPECT_EQ(f.GetRecordCount(), 2);
  char buf[2];
  EXPECT_EQ(f.ReadRecord(2, buf), 2);
  EXPECT_EQ(std::string(buf, 2), "cd");
  // With no file there is nobody to share with, so locks are granted at once.
  EXPECT_TRUE(f.LockPage(1, false));
  EXPECT_TRUE(f.LockAllPages(false));
}

// ---- failed writes ----

int gWriteCalls = 0;
// First and last number of the write calls that fail, both included. Calls count from 1, so 0 and
// 0 fail none.
int gFailFrom = 0, gFailTo = 0;
ssize_t FailingWrite(int fd, const void* buf, size_t n, off_t off) {
  ++gWriteCalls;
  if (gWriteCalls >= gFailFrom && gWriteCalls <= gFailTo) {
    errno = ENOSPC;
    return -1;
  }
  return ::pwrite(fd, buf, n, off);
}

TEST(DbfPagedFile, WriteFailedStaysSetUntilReset) {
  TempDir dir;
  Table t(dir.File("t.db", std::string(32, 'H')), pfExclusiveOpen);
  t.Open();
  os::FileOps ops = os::SystemFileOps();
  // Only the write is replaced; the other operations stay those of the system.
  ops.pwrite = FailingWrite;
  os::ScopedFileOps scope(ops);
  gWriteCalls = 0;
  gFailFrom = gFailTo = 2;
  t.file.WriteRecord(1, Record('a').data());
  EXPECT_FALSE(t.file.GetWriteFailed());
  t.file.WriteRecord(2, Record('b').data());  // the 2nd write delivers nothing
  EXPECT_TRUE(t.file.GetWriteFailed());
  // This write succeeds, being call 3 while only call 2 fails, but a later success must not hide
  // the earlier loss.
  t.file.WriteRecord(3, Record('c').data());
  EXPECT_TRUE(t.file.GetWriteFailed());
  t.file.ResetError();
  EXPECT_FALSE(t.file.GetWriteFailed());
  // Aims the failure at the very next write. In exclusive mode WriteHeader only notes the change,
  // so it is FlushHeader that makes that write.
  gFailFrom = gWriteCalls + 1;
  gFailTo = gWriteCalls + 1;
  t.file.WriteHeader();
  t.file.FlushHeader();
  EXPECT_TRUE(t.file.GetWriteFailed());
}

TEST(DbfPagedFile, FullFileSystemSetsWriteFailedAndCrashesNothing) {
  TempDir dir;
  const std::string path = dir.Name("full.db");
  // The size limit applies to a whole process and a lowered hard limit cannot normally be raised
  // again, so a child process takes it.
  pid_t pid = fork();
  if (pid == 0) {
    // By default this signal ends the process when the limit is passed; ignored, it lets the write
    // return an error instead.
    signal(SIGXFSZ, SIG_IGN);
    // The limit is 86 bytes: five records end at 82, so record 6 gets 4 of its 10 bytes and record
    // 7 none.
    struct rlimit lim = {32 + 10 * 5 + 4, 32 + 10 * 5 + 4};  // room for 5 records and a bit
    setrlimit(RLIMIT_FSIZE, &lim);
    // The exit code tells the parent which step went wrong; 0 means none did.
    int code = 0;
    try {
      Table t(path, pfExclusiveCreate);
      t.Open();
      t.file.WriteHeader();
      for (int n = 1; n <= 5; ++n) t.file.WriteRecord(n, Record('r').data());
      if (t.file.GetWriteFailed()) code = 1;
      t.file.WriteRecord(6, Record('s').data());  // 4 bytes fit: half a record
      if (!t.file.GetWriteFailed()) code = 2;
      t.file.WriteRecord(7, Record('t').data());  // nothing fits
      t.file.CloseFile();
      // Checked after the close, which must not clear the flag.
      if (!t.file.GetWriteFailed()) code = 3;
    } catch (...) {
      code = 4;
    }
    // Leaves without the exit handlers and buffered output that the child inherited from the test
    // program.
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Only the 50 bytes of the five full records are compared; the partial sixth may follow them.
  EXPECT_EQ(Contents(path).substr(32, 50), std::string(50, 'r'));  // the stored records stay
}

// ---- retries through the driven sleep ----

int gSleeps = 0;
unsigned gLastSleep = 0;
void CountingSleep(unsigned ms) {
  ++gSleeps;
  gLastSleep = ms;
}
int gFailures = 0;
// Refuses as many reads as gFailures says, with the error of a locked region, and then reads for
// real.
ssize_t LockedRead(int fd, void* buf, size_t n, off_t off) {
  if (gFailures > 0) {
    --gFailures;
    errno = EAGAIN;
    return -1;
  }
  return ::pread(fd, buf, n, off);
}
int BusyLock(int fd, int cmd, struct flock* lk) {
  // Refuses only write locks below the share bytes, so the locks that represent the open mode, and
  // unlocking, still go to the system.
  if (cmd == F_OFD_SETLK && lk->l_type == F_WRLCK && lk->l_start < os::kShareWriterByte && gFailures > 0) {
    --gFailures;
    errno = EAGAIN;
    return -1;
  }
  return ::fcntl(fd, cmd, lk);
}

TEST(DbfPagedFile, ReadsAndWaitingLocksRetryOnLockViolations) {
  TempDir dir;
  Table t(dir.File("t.db", std::string(32, 'H') + Record('a')), pfReadWriteOpen);
  t.Open();
  // The sleep function is process-wide, so the previous one is kept and put back at the end of the
  // test.
  os::SleepFunction previous = os::SetSleepFunction(CountingSleep);
  os::FileOps ops = os::SystemFileOps();
  ops.pread = LockedRead;
  ops.lock = BusyLock;
  os::ScopedFileOps scope(ops);
  gSleeps = 0;
  gFailures = 3;
  char buf[10];
  EXPECT_EQ(t.file.ReadRecord(1, buf), 10);
  // Three refused reads mean three sleeps of 1 ms before the fourth attempt delivers the record.
  EXPECT_EQ(gSleeps, 3);
  EXPECT_EQ(gLastSleep, 1u);
  gSleeps = 0;
  gFailures = 2;
  EXPECT_FALSE(t.file.LockPage(1, false));  // one attempt only
  EXPECT_EQ(gSleeps, 0);
  EXPECT_TRUE(t.file.LockPage(1, true));    // the second failure, then success
  EXPECT_EQ(gSleeps, 1);
  EXPECT_EQ(gLastSleep, 10u);
  os::SetSleepFunction(previous);
}

// ---- locks ----

bool OtherCanLock(const std::string& path, std::int64_t offset, std::int64_t length) {
  // The file is opened separately because these locks belong to the open file description, so the
  // two conflict even within one process. A lock gained here goes away with f on return.
  os::File f;
  f.Open(path, os::fmOpenReadWrite | os::fmShareDenyNone);
  return f.Lock(offset, length);
}

TEST(DbfPagedFile, LockRegions) {
  TempDir dir;
  const std::string path = dir.File("t.db", std::string(32 + 50, 'x'));
  {
    Table t(path, pfExclusiveOpen);  // not shared: locks succeed without touching the file
    t.Open();
    EXPECT_FALSE(t.file.GetUseLocks());
    EXPECT_TRUE(t.file.LockPage(3, false));
    EXPECT_TRUE(t.file.LockAllPages(false));
    EXPECT_TRUE(t.file.LockSection(0, 10, false));
    t.file.UnlockAllPages();
  }
  Table t(path, pfReadWriteOpen);
  t.Open();
  ASSERT_TRUE(t.file.GetUseLocks());
  ASSERT_TRUE(t.file.LockPage(3, false));
  // Page n is locked by a single byte at 0xEFFFFFFE - n, far beyond the data; the next line probes
  // the byte of page 2.
  EXPECT_FALSE(OtherCanLock(path, 0xEFFFFFFELL - 3, 1));
  EXPECT_TRUE(OtherCanLock(path, 0xEFFFFFFELL - 2, 1));
  EXPECT_TRUE(OtherCanLock(path, 32 + 20, 10));  // the page's own bytes stay free
  t.file.UnlockPage(3);
  EXPECT_TRUE(OtherCanLock(path, 0xEFFFFFFELL - 3, 1));
  ASSERT_TRUE(t.file.LockAllPages(false));
  EXPECT_TRUE(t.file.GetAllPagesLocked());
  // With the whole range held, a lock on one page succeeds at once.
  EXPECT_TRUE(t.file.LockPage(7, false));
  // The range for all pages runs from 0xB46535FE to 0xEFFFFFFF, which is 1000000002 bytes. Both
  // ends are probed from inside and outside.
  EXPECT_FALSE(OtherCanLock(path, 0xB46535FELL, 1));
  EXPECT_FALSE(OtherCanLock(path, 0xEFFFFFFFLL, 1));
  EXPECT_TRUE(OtherCanLock(path, 0xB46535FDLL, 1));
  EXPECT_TRUE(OtherCanLock(path, 0xF0000000LL, 1));
  t.file.UnlockAllPages();
  EXPECT_FALSE(t.file.GetAllPagesLocked());
  EXPECT_TRUE(OtherCanLock(path, 0xB46535FELL, 1000000002));
  // With high offsets off, a page lock covers the record's own bytes: page 2 takes 42 to 51, and
  // 52 is free again.
  t.file.SetHighOffsetLocks(false);
  ASSERT_TRUE(t.file.LockPage(2, false));
  EXPECT_FALSE(OtherCanLock(path, 32 + 10, 1));
  EXPECT_FALSE(OtherCanLock(path, 32 + 19, 1));
  EXPECT_TRUE(OtherCanLock(path, 32 + 20, 1));
}

TEST(DbfPagedFile, TryExclusiveOnlyWhenNobodyElseHoldsTheFile) {
  TempDir dir;
  const std::string path = dir.File("t.db", std::string(42, 'x'));
  Table t(path, pfReadWriteCreate);
  t.Open();  // empties the file
  t.file.WriteRecord(1, Record('a').data());
  {
    // A second open handle is enough to refuse exclusive use; it closes at the end of this block,
    // so the next attempt succeeds.
    os::File other;
    other.Open(path, os::fmOpenReadWrite | os::fmShareDenyNone);
    t.file.TryExclusive();
    EXPECT_TRUE(t.file.GetIsOpen());
    EXPECT_TRUE(t.file.IsSharedAccess());
    EXPECT_EQ(t.file.GetMode(), pfReadWriteOpen);  // no longer a create: nothing emptied
  }
  t.file.TryExclusive();
  EXPECT_FALSE(t.file.IsSharedAccess());
  EXPECT_EQ(t.file.GetMode(), pfExclusiveOpen);
  t.file.EndExclusive();
  EXPECT_EQ(t.file.GetMode(), pfReadWriteOpen);
  EXPECT_TRUE(t.file.GetIsOpen());
  // The record written before the switches is still there, so neither reopening emptied the file.
  EXPECT_EQ(t.file.GetRecordCount(), 1);
}

// ---- two processes ----

using testsupport::Child;

TEST(DbfPagedFileTwoProcesses, ExclusiveHolderShutsOutWritersButNotReaders) {
  TempDir dir;
  const std::string path = dir.File("t.db", std::string(32, 'H') + Record('a') + Record('b') + "\x1A");
  Child holder([&] {
    // Static, so that the table stays open and keeps its hold after the function returns, until
    // the child process ends.
    static Table t(path, pfExclusiveOpen);
    t.Open();
    return t.file.GetIsOpen();
  });
  ASSERT_TRUE(holder.Started());
  Table writer(path, pfReadWriteOpen);
  try {
    writer.file.OpenFile();
    FAIL() << "opened for writing while another process holds it exclusively";
  } catch (const os::EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + path);
  }
  EXPECT_FALSE(writer.file.GetIsOpen());
  Table reader(path, pfReadOnly);
  reader.Open();
  EXPECT_EQ(reader.file.GetRecordCount(), 2);
  char buf[10];
  EXPECT_EQ(reader.file.ReadRecord(2, buf), 10);
  EXPECT_EQ(std::string(buf, 10), Record('b'));
  holder.Release();
  writer.file.OpenFile();
  EXPECT_TRUE(writer.file.GetIsOpen());
}

// The sleep function is a plain function pointer and cannot capture, so the child is reached
// through a global.
Child* gHolder = nullptr;
void ReleaseHolderOnSleep(unsigned ms) {
  ++gSleeps;
  if (gHolder) gHolder->Release();
}

TEST(DbfPagedFileTwoProcesses, PageLockHeldByAnotherProcess) {
  TempDir dir;
  const std::string path = dir.File("t.db", std::string(32, 'H') + Record('a') + Record('b'));
  Child holder([&] {
    static Table t(path, pfReadWriteOpen);
    t.Open();
    // Page 0 is locked like a record, which lets the header be held on its own.
    return t.file.LockPage(2, false) && t.file.LockPage(0, false);
  });
  ASSERT_TRUE(holder.Started());
  Table t(path, pfReadWriteOpen);
  t.Open();
  EXPECT_FALSE(t.file.LockPage(2, false));
  EXPECT_FALSE(t.file.LockPage(0, false));
  EXPECT_TRUE(t.file.LockPage(1, false));
  // One page held elsewhere is enough to refuse the whole range.
  EXPECT_FALSE(t.file.LockAllPages(false));
  // The waiting lock sleeps between attempts; the first sleep lets the holder go.
  gHolder = &holder;
  gSleeps = 0;
  os::SleepFunction previous = os::SetSleepFunction(ReleaseHolderOnSleep);
  EXPECT_TRUE(t.file.LockPage(2, true));
  os::SetSleepFunction(previous);
  gHolder = nullptr;
  // A single sleep means that the second attempt already found the page free.
  EXPECT_EQ(gSleeps, 1);
  EXPECT_TRUE(t.file.LockPage(0, false));
}

}  // namespace
