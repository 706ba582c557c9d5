// TPagedFile: the base of every file of the engine. It owns the stream of one file, opens it
// in one of eight modes, keeps a header image at a fixed place, reads and writes fixed-size
// pages by number, derives the record count from the file size and takes byte-range locks.
//
// Invariants:
//  - IsOpen <=> Stream is usable; in file modes Stream is OwnedFile (a TDbfFileStream).
//  - Header holds exactly HeaderSize bytes (nullptr for 0); HeaderDirty means the image has
//    changes not yet on disk (written by FlushHeader, at close at the latest).
//  - RecordCount is the number of whole pages after the header unless CountStale is set;
//    it is never negative. CachedSize is the file size as last known: in exclusive modes it
//    is only tracked as writes extend the file, in shared modes (UseLocks) re-read.
//  - WriteFailed, once set by a write that delivered less than asked (or a record or block
//    written while the file is not open), stays set until ResetError.
//  - While BufferAhead is on, AheadBuffer holds AheadCapacity bytes starting at page
//    AheadPage (file offset AheadOffset); AheadDirty means AheadUsed bytes must be written
//    back before the buffer moves, the mode changes or the file closes.
// State changes: OpenFile (closed -> open), CloseFile (open -> closed, Mode := RequestedMode),
// TryExclusive/EndExclusive (shared -> pfExclusiveOpen -> the saved shared mode).
#pragma once

#include <cstdint>
#include <memory>

#include "db/Classes.h"
#include "dbf/Dbf_common.h"
#include "os/Files.h"
#include "rtl/AnsiString.h"

namespace dbf {

enum TPagedFileMode : std::uint8_t {
  pfNone,
  pfMemoryCreate,
  pfMemoryOpen,
  pfExclusiveCreate,
  pfExclusiveOpen,
  pfReadWriteCreate,
  pfReadWriteOpen,
  pfReadOnly,
};

// Lock regions with HighOffsetLocks: page n is the byte kLockPageBase - n; the whole file is
// kLockAllLength bytes from kLockAllOffset (the lock byte of every page from 0 to 10^9).
inline constexpr std::uint32_t kLockPageBase = 0xEFFFFFFEu;
inline constexpr std::uint32_t kLockAllOffset = 0xB46535FEu;
inline constexpr std::uint32_t kLockAllLength = 1000000002u;
// Without HighOffsetLocks the whole file is this many bytes from offset 0.
inline constexpr std::uint32_t kLockAllLowLength = 0x7FFFFFFFu;
// Largest read-ahead buffer.
inline constexpr int kMaxAheadCapacity = 65536;

// The file stream of the file modes: a positioned os::File seen as a stream.
class TDbfFileStream : public db::TStream {
 public:
  // Opens with an open-mode number; raises os::EFOpenError when the file cannot be opened so.
  TDbfFileStream(const AnsiString& fileName, unsigned mode);
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, db::TSeekOrigin origin) override;
  std::int64_t Size() const override;
  // Cuts or extends the file; raises os::EOSError on failure.
  void SetSize(std::int64_t size) override;
  os::File& File() { return file_; }
  // errno of the last read or write (0 after a success).
  int LastError() const { return lastError_; }

 private:
  mutable os::File file_;
  std::int64_t position_ = 0;
  int lastError_ = 0;
};

class TPagedFile {
 public:
  TPagedFile();
  virtual ~TPagedFile();
  TPagedFile(const TPagedFile&) = delete;
  TPagedFile& operator=(const TPagedFile&) = delete;

  // ---- construction and files ----
  // Both take effect only while the file is closed.
  void SetFileName(const AnsiString& fileName);
  void SetStream(db::TStream* stream);  // a memory-mode stream supplied by the caller (not owned)
  virtual void OpenFile();
  virtual void CloseFile();
  // Deletes the file through the platform while it is closed; nothing while open.
  void DeleteFile();
  bool FileCreated() const;
  bool IsSharedAccess() const;
  void DisableForceCreate();
  // EDbfError "Exclusive access is required for this operation." in a shared mode.
  void CheckExclusiveAccess();
  virtual void TryExclusive();
  virtual void EndExclusive();

  // ---- geometry ----
  virtual void SetHeaderOffset(int offset);
  virtual void SetRecordSize(int size);
  virtual void SetHeaderSize(int size);
  void SetPageSize(int size);
  virtual void SetPageOffsetByHeader(bool value);
  void SetBufferAhead(bool value);
  std::int64_t CalcPageOffset(int page) const;

  // ---- records ----
  int GetRecordCount();
  void SetRecordCount(int count);
  bool IsRecordPresent(int recno);
  // Copies RecordSize bytes of the page into buffer; returns the bytes delivered.
  virtual int ReadRecord(int page, void* buffer);
  virtual void WriteRecord(int page, const void* buffer);

  // ---- header and raw access ----
  void ReadHeader();
  virtual void WriteHeader();
  void FlushHeader();
  int ReadBlock(void* buffer, int size, std::int64_t position);
  void WriteBlock(const void* buffer, int size, std::int64_t position);
  std::uint8_t ReadChar();
  void WriteChar(std::uint8_t c);
  virtual void Flush();
  void ResetError() { WriteFailed = false; }

  // ---- locks (true at once while UseLocks is off) ----
  virtual bool LockSection(std::uint32_t offset, std::uint32_t length, bool wait);
  virtual bool UnlockSection(std::uint32_t offset, std::uint32_t length);
  bool LockPage(int page, bool wait);
  void UnlockPage(int page);
  bool LockAllPages(bool wait);
  void UnlockAllPages();

  // ---- properties ----
  const AnsiString& GetFileName() const { return FileName; }
  db::TStream* GetStream() const { return Stream; }
  TPagedFileMode GetMode() const { return Mode; }
  void SetMode(TPagedFileMode mode) { Mode = mode; }
  bool GetCreateIfMissing() const { return CreateIfMissing; }
  void SetCreateIfMissing(bool value) { CreateIfMissing = value; }
  bool GetHighOffsetLocks() const { return HighOffsetLocks; }
  void SetHighOffsetLocks(bool value) { HighOffsetLocks = value; }
  bool GetIsOpen() const { return IsOpen; }
  bool GetUseLocks() const { return UseLocks; }
  bool GetWriteFailed() const { return WriteFailed; }
  bool GetBufferAhead() const { return BufferAhead; }
  bool GetAllPagesLocked() const { return AllPagesLocked; }
  bool GetPageOffsetByHeader() const { return PageOffsetByHeader; }
  int GetHeaderOffset() const { return HeaderOffset; }
  int GetHeaderSize() const { return HeaderSize; }
  int GetRecordSize() const { return RecordSize; }
  int GetPageSize() const { return PageSize; }
  int GetPagesPerRecord() const { return PagesPerRecord; }
  std::int64_t GetCachedSize() const { return CachedSize; }
  std::uint8_t* GetHeader() { return Header; }
  const std::uint8_t* GetHeader() const { return Header; }

 protected:
  // Read that repeats, after a 1 ms sleep, while the file reports a lock violation.
  std::int64_t RetryRead(void* buffer, std::int64_t count);
  // After a write that ended at file position p: CachedSize and RecordCount follow.
  void UpdateCachedSize(std::int64_t position);
  void ResizeAheadBuffer();
  void FlushAhead();
  void RefillAhead(int page);
  bool LockRegionOf(int page, std::uint32_t& offset, std::uint32_t& length) const;

  db::TStream* Stream = nullptr;
  int HeaderOffset = 0;
  int HeaderSize = 0;
  int RecordSize = 0;
  int PageSize = 0;
  int RecordCount = 0;
  int PagesPerRecord = 0;
  std::int64_t CachedSize = 0;
  int KnownRecordCount = 0;
  std::uint8_t* Header = nullptr;
  bool IsOpen = false;
  bool CountStale = false;
  bool HeaderDirty = false;
  bool PageOffsetByHeader = true;
  TPagedFileMode Mode = pfReadOnly;
  TPagedFileMode SavedMode = pfNone;
  TPagedFileMode RequestedMode = pfReadOnly;
  bool CreateIfMissing = false;
  bool UseLocks = false;
  bool HighOffsetLocks = true;
  bool AllPagesLocked = false;
  AnsiString FileName;
  std::uint8_t* AheadBuffer = nullptr;
  bool BufferAhead = false;
  int AheadPage = -1;
  std::int64_t AheadOffset = -1;
  int AheadUsed = 0;
  int AheadFilled = 0;
  int AheadCapacity = 0;
  bool AheadDirty = false;
  bool WriteFailed = false;

 private:
  std::unique_ptr<TDbfFileStream> OwnedFile;       // Stream in file modes
  std::unique_ptr<db::TMemoryStream> OwnedMemory;  // a memory stream OpenFile made itself
};

}  // namespace dbf
