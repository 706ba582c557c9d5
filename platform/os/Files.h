// Files for the table engine: every system call goes through one table of function pointers
// (FileOps), so a test can make a write deliver nothing or a lock fail; over it, a file
// handle with the share modes of the open-mode numbers and 64-bit byte-range locks.
//
// Share modes: Linux has none, so they are emulated with open file description (OFD) locks
// on two marker bytes far above any lock the engine takes:
//   kShareWriterByte   every handle open for writing holds a read lock on it;
//   kShareDenyWriteByte every handle that denies writing holds a read lock on it.
// A handle that denies writing first takes a write lock on the writer byte (fails while
// another handle writes); a handle that writes first takes a write lock on the deny byte
// (fails while another handle denies writing). Readers that deny nothing take no lock and
// are never refused. OFD locks belong to the open file description, so two handles of one
// process exclude each other as two processes do.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "rtl/AnsiString.h"
#include "rtl/SysUtils.h"

namespace os {

// ---- the seam -----------------------------------------------------------------------------
struct FileOps {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*pread)(int fd, void* buf, size_t count, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buf, size_t count, off_t offset);
  int (*fstat)(int fd, struct stat* st);
  int (*ftruncate)(int fd, off_t length);
  int (*lock)(int fd, int cmd, struct flock* lk);  // fcntl(fd, cmd, lk)
  int (*stat)(const char* path, struct stat* st);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*link)(const char* from, const char* to);  // a second name of a file (link(2))
};
// The real system calls.
const FileOps& SystemFileOps();
// The table in use (the real one unless a test installed another).
const FileOps& CurrentFileOps();
// Installs a table; returns the one it replaces.
FileOps SetFileOps(const FileOps& ops);

// Installs a table for the lifetime of the object, then puts the previous one back.
class ScopedFileOps {
 public:
  explicit ScopedFileOps(const FileOps& ops) : previous_(SetFileOps(ops)) {}
  ~ScopedFileOps() { SetFileOps(previous_); }
  ScopedFileOps(const ScopedFileOps&) = delete;
  ScopedFileOps& operator=(const ScopedFileOps&) = delete;

 private:
  FileOps previous_;
};

// ---- errors -----------------------------------------------------------------------------------
// The platform's file-open error: "Cannot open file %s" with the file name.
class EFOpenError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};
// A file could not be created: "Cannot create file %s".
class EFCreateError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};
// Another system call failed (size change of an open file); carries errno.
class EOSError : public rtl::Exception {
 public:
  EOSError(AnsiString message, int error) : rtl::Exception(std::move(message)), error_(error) {}
  int ErrorCode() const { return error_; }

 private:
  int error_;
};

// errno of the last failed call of this module on this thread (0 after a success).
int GetLastError();
// A byte range is held by another handle (the platform's "lock violation").
bool IsLockViolation(int error);

// ---- names ------------------------------------------------------------------------------------
bool FileExists(const AnsiString& path);  // a regular file (or a link to one) exists
bool DeleteFile(const AnsiString& path);  // false with GetLastError() on failure
// rename(2): an existing `to` is replaced in one step.
bool RenameFile(const AnsiString& from, const AnsiString& to);
// Gives the file `from` the second name `to` (which must not exist); false with
// GetLastError() where the file system has no such names (FAT) or on any other failure.
bool LinkFile(const AnsiString& from, const AnsiString& to);
// Creates the file empty (an existing file is emptied) and closes it again.
bool CreateEmptyFile(const AnsiString& path);

// ---- open-mode numbers -------------------------------------------------------------------------
// Access in the low nibble, sharing in the high nibble.
inline constexpr unsigned fmOpenRead = 0x00;
inline constexpr unsigned fmOpenWrite = 0x01;
inline constexpr unsigned fmOpenReadWrite = 0x02;
inline constexpr unsigned fmShareExclusive = 0x10;
inline constexpr unsigned fmShareDenyWrite = 0x20;
inline constexpr unsigned fmShareDenyRead = 0x30;
inline constexpr unsigned fmShareDenyNone = 0x40;

// Marker bytes of the share-mode emulation (2^62 and the byte after it).
inline constexpr std::int64_t kShareWriterByte = std::int64_t(1) << 62;
inline constexpr std::int64_t kShareDenyWriteByte = kShareWriterByte + 1;

// ---- file handle ---------------------------------------------------------------------------------
// One open file. Invariant: fd_ >= 0 exactly while open; the share-mode marker locks it
// holds are released with the descriptor on Close.
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file with an open-mode number (fmOpen* | fmShare*). A missing file, a
  // refused share mode or any other failure raises EFOpenError "Cannot open file <path>".
  void Open(const AnsiString& path, unsigned mode);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const AnsiString& Path() const { return path_; }
  unsigned Mode() const { return mode_; }

  // Positioned read and write; the number of bytes moved, 0 on failure or at the end of the
  // file (GetLastError tells which). A short write is continued until all bytes are written or
  // the system delivers nothing more.
  std::int64_t ReadAt(void* buffer, std::int64_t count, std::int64_t offset);
  std::int64_t WriteAt(const void* buffer, std::int64_t count, std::int64_t offset);
  // -1 on failure.
  std::int64_t Size();
  // Cuts or extends the file; false on failure.
  bool SetSize(std::int64_t size);

  // Non-blocking byte-range write lock of this handle: true when held; on false,
  // IsLockViolation(GetLastError()) tells a range held by another handle.
  bool Lock(std::int64_t offset, std::int64_t length);
  bool Unlock(std::int64_t offset, std::int64_t length);

 private:
  bool TakeShareLocks(unsigned mode);
  int fd_ = -1;
  unsigned mode_ = 0;
  AnsiString path_;
};

}  // namespace os
