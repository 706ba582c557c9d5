// The files seam (system calls behind FileOps), share-mode emulation with OFD locks and the
// byte-range locks of the file handle.
#include "os/Files.h"
#include "os/Paths.h"

#include <cerrno>
#include <unistd.h>

#include <mutex>

namespace os {

namespace {

// O_CLOEXEC keeps the descriptor out of programs started by exec. An inherited copy would share
// the open file description and hold its OFD locks even after Close.
int SysOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags | O_CLOEXEC, mode); }
int SysLock(int fd, int cmd, struct flock* lk) { return ::fcntl(fd, cmd, lk); }
int SysStat(const char* path, struct stat* st) { return ::stat(path, st); }
int SysFstat(int fd, struct stat* st) { return ::fstat(fd, st); }

const FileOps kSystemOps = {
    SysOpen, ::close, ::pread, ::pwrite, SysFstat, ::ftruncate, SysLock, SysStat, ::rename, ::unlink, ::link,
};

// One table serves all threads, while gLastError is per thread. Swap the table only while no other
// thread is making file calls.
FileOps gOps = kSystemOps;
thread_local int gLastError = 0;

// Call it straight after the failing call, before anything else can change errno. The 0 becomes
// false in the bool functions that return it.
int Fail() {
  gLastError = errno;
  return 0;
}

// One OFD lock request; false with gLastError on failure.
bool OfdLock(int fd, short type, std::int64_t offset, std::int64_t length) {
  struct flock lk = {};
  lk.l_type = type;
  lk.l_whence = SEEK_SET;
  lk.l_start = static_cast<off_t>(offset);
  // A length of 0 means up to the largest possible offset, so such a range would also cover the
  // share-mode marker bytes.
  lk.l_len = static_cast<off_t>(length);
  lk.l_pid = 0;  // required by OFD locks
  if (gOps.lock(fd, F_OFD_SETLK, &lk) == 0) {
    gLastError = 0;
    return true;
  }
  gLastError = errno;
  return false;
}

// The write lock on the deny byte by which a writer checks that nobody denies writing. A
// denier holds a read lock there for as long as its handle is open; another writer that is
// opening at the same moment holds a write lock there for an instant only. That one is
// waited for (at most about a second), so that two writers opening together do not refuse
// each other.
bool CheckNobodyDeniesWriting(int fd) {
  for (int attempt = 0;; ++attempt) {
    if (OfdLock(fd, F_WRLCK, kShareDenyWriteByte, 1)) return true;
    const int error = gLastError;
    struct flock lk = {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    lk.l_start = static_cast<off_t>(kShareDenyWriteByte);
    lk.l_len = 1;
    // A read lock there is a denier's; a write lock, or none any more, another opener's.
    if (attempt >= 1000 || gOps.lock(fd, F_OFD_GETLK, &lk) != 0 || lk.l_type == F_RDLCK) {
      gLastError = error;
      return false;
    }
    if (lk.l_type == F_WRLCK) usleep(1000);
  }
}

}  // namespace

const FileOps& SystemFileOps() { return kSystemOps; }
const FileOps& CurrentFileOps() { return gOps; }
FileOps SetFileOps(const FileOps& ops) {
  FileOps previous = gOps;
  gOps = ops;
  return previous;
}

int GetLastError() { return gLastError; }
// POSIX lets fcntl report a conflicting lock with either code.
bool IsLockViolation(int error) { return error == EAGAIN || error == EACCES; }

bool FileExists(const AnsiString& path) {
  struct stat st;
  // Any stat failure gives false, so GetLastError is needed to tell a missing file (ENOENT) from,
  // say, an unsearchable directory (EACCES).
  if (gOps.stat(path.c_str(), &st) != 0) return Fail();
  return S_ISREG(st.st_mode);
}

bool DeleteFile(const AnsiString& path) {
  if (gOps.unlink(path.c_str()) != 0) return Fail();
  gLastError = 0;
  return true;
}

bool RenameFile(const AnsiString& from, const AnsiString& to) {
  if (gOps.rename(from.c_str(), to.c_str()) != 0) return Fail();
  gLastError = 0;
  return true;
}

bool LinkFile(const AnsiString& from, const AnsiString& to) {
  if (gOps.link(from.c_str(), to.c_str()) != 0) return Fail();
  gLastError = 0;
  return true;
}

bool CreateEmptyFile(const AnsiString& path) {
  int fd = gOps.open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return Fail();
  gOps.close(fd);
  gLastError = 0;
  return true;
}

File::~File() { Close(); }

void File::Close() {
  if (fd_ < 0) return;
  gOps.close(fd_);  // releases the OFD locks of this description
  fd_ = -1;
}

bool File::TakeShareLocks(unsigned mode) {
  const unsigned access = mode & 0x0F;
  const unsigned share = mode & 0xF0;
  const bool writes = access == fmOpenWrite || access == fmOpenReadWrite;
  const bool deniesWrite = share == fmShareDenyWrite || share == fmShareExclusive;
  if (deniesWrite && !writes) {
    // A read lock needs no write access, a write lock does: test for writers instead.
    struct flock lk = {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    lk.l_start = static_cast<off_t>(kShareWriterByte);
    lk.l_len = 1;
    if (gOps.lock(fd_, F_OFD_GETLK, &lk) != 0) return Fail();
    if (lk.l_type != F_UNLCK) {
      gLastError = EAGAIN;
      return false;
    }
    return OfdLock(fd_, F_RDLCK, kShareDenyWriteByte, 1);
  }
  if (deniesWrite) {
    // Nobody else may hold the file open for writing, nor deny writing. Holding both write
    // locks during the check keeps it free of races.
    if (!OfdLock(fd_, F_WRLCK, kShareWriterByte, 1)) return false;
    if (!OfdLock(fd_, F_WRLCK, kShareDenyWriteByte, 1)) return false;
    if (!OfdLock(fd_, F_RDLCK, kShareDenyWriteByte, 1)) return false;
    return OfdLock(fd_, F_RDLCK, kShareWriterByte, 1);
  }
  if (writes) {
    // Announce the writer first, so that a handle denying writing cannot slip in between.
    if (!OfdLock(fd_, F_RDLCK, kShareWriterByte, 1)) return false;
    if (!CheckNobodyDeniesWriting(fd_)) return false;
    return OfdLock(fd_, F_UNLCK, kShareDenyWriteByte, 1);
  }
  return true;  // a reader that denies nothing is never refused
}

void File::Open(const AnsiString& path, unsigned mode) {
  Close();
  const unsigned access = mode & 0x0F;
  // Write-only opens read as well: the share-mode locks need read access.
  int flags = access == fmOpenRead ? O_RDONLY : O_RDWR;
  int fd = gOps.open(path.c_str(), flags, 0);
  if (fd >= 0) {
    struct stat st;
    if (gOps.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      gOps.close(fd);
      fd = -1;
      if (errno == 0) errno = EISDIR;
    }
  }
  if (fd < 0) {
    gLastError = errno;
    throw EFOpenError("Cannot open file " + FileNameText(path));
  }
  fd_ = fd;
  if (!TakeShareLocks(mode)) {
    int error = gLastError;
    Close();
    gLastError = error;
    throw EFOpenError("Cannot open file " + FileNameText(path));
  }
  mode_ = mode;
  path_ = path;
  gLastError = 0;
}

// A short count needs GetLastError to explain it: 0 means end of file. Reading 100 bytes at offset
// 950 of a 1000-byte file gets 50, then 0, and returns 50 with error 0.
std::int64_t File::ReadAt(void* buffer, std::int64_t count, std::int64_t offset) {
  if (fd_ < 0 || count <= 0 || offset < 0) {
    gLastError = fd_ < 0 ? EBADF : 0;
    return 0;
  }
  std::int64_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t n = gOps.pread(fd_, p + done, static_cast<size_t>(count - done), static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      gLastError = errno;
      return done;
    }
    if (n == 0) break;  // end of file
    done += n;
  }
  gLastError = 0;
  return done;
}

std::int64_t File::WriteAt(const void* buffer, std::int64_t count, std::int64_t offset) {
  if (fd_ < 0 || count <= 0 || offset < 0) {
    gLastError = fd_ < 0 ? EBADF : 0;
    return 0;
  }
  std::int64_t done = 0;
  auto* p = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = gOps.pwrite(fd_, p + done, static_cast<size_t>(count - done), static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as a full disk, since retrying it could loop forever.
    if (n <= 0) {
      gLastError = n < 0 ? errno : ENOSPC;
      return done;
    }
    done += n;
  }
  gLastError = 0;
  return done;
}

std::int64_t File::Size() {
  struct stat st;
  if (fd_ < 0 || gOps.fstat(fd_, &st) != 0) {
    gLastError = fd_ < 0 ? EBADF : errno;
    return -1;
  }
  gLastError = 0;
  return st.st_size;
}

bool File::SetSize(std::int64_t size) {
  if (fd_ < 0 || size < 0 || gOps.ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    // The tests mirror the short-circuit order above, so errno is used only when ftruncate really
    // ran.
    gLastError = fd_ < 0 ? EBADF : size < 0 ? EINVAL : errno;
    return false;
  }
  gLastError = 0;
  return true;
}

bool File::Lock(std::int64_t offset, std::int64_t length) {
  if (fd_ < 0) {
    gLastError = EBADF;
    return false;
  }
  // A write lock needs a writable descriptor, so on a handle opened with fmOpenRead this fails
  // with EBADF, which is no lock violation. Locks do not nest: locking a range twice succeeds, and
  // one Unlock frees it.
  return OfdLock(fd_, F_WRLCK, offset, length);
}

bool File::Unlock(std::int64_t offset, std::int64_t length) {
  if (fd_ < 0) {
    gLastError = EBADF;
    return false;
  }
  return OfdLock(fd_, F_UNLCK, offset, length);
}

}  // namespace os
