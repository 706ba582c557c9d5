// The paged file: modes, header image, page I/O with and without read-ahead, record count
// from the file size, temporary exclusive use and byte-range locks.
#include "dbf/Dbf_pgfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dbf/Dbf_str.h"
#include "os/Paths.h"
#include "os/Sleep.h"

namespace dbf {

// ---- TDbfFileStream ------------------------------------------------------------------------

TDbfFileStream::TDbfFileStream(const AnsiString& fileName, unsigned mode) { file_.Open(fileName, mode); }

// The position is kept in this object and moves by the bytes delivered, so a short read stops just
// behind the last one. The error is fetched right after the call because RetryRead uses it to tell
// a locked region from the end of the file.
std::int64_t TDbfFileStream::Read(void* buffer, std::int64_t count) {
  std::int64_t n = file_.ReadAt(buffer, count, position_);
  lastError_ = os::GetLastError();
  position_ += n;
  return n;
}

std::int64_t TDbfFileStream::Write(const void* buffer, std::int64_t count) {
  std::int64_t n = file_.WriteAt(buffer, count, position_);
  lastError_ = os::GetLastError();
  position_ += n;
  return n;
}

// A target before the start becomes 0: in a file of 100 bytes, -150 from the end gives position 0.
// A target past the end is kept as it is.
std::int64_t TDbfFileStream::Seek(std::int64_t offset, db::TSeekOrigin origin) {
  std::int64_t base = origin == db::soBeginning ? 0 : origin == db::soCurrent ? position_ : Size();
  position_ = std::max<std::int64_t>(0, base + offset);
  return position_;
}

std::int64_t TDbfFileStream::Size() const {
  std::int64_t size = file_.Size();
  return size < 0 ? 0 : size;
}

void TDbfFileStream::SetSize(std::int64_t size) {
  if (!file_.SetSize(size)) {
    // Fetched before the message is built, since building it may itself change the error number.
    int error = os::GetLastError();
    throw os::EOSError("Cannot change the size of file " + os::FileNameText(file_.Path()) + ": " + std::strerror(error), error);
  }
}

// ---- TPagedFile: construction and files ---------------------------------------------------------

TPagedFile::TPagedFile() = default;

TPagedFile::~TPagedFile() {
  // A destructor must not throw: a failed flush leaves WriteFailed set and nothing more.
  try {
    // The unlock needs the open file: once CloseFile has dropped OwnedFile, UnlockSection returns
    // true without releasing anything. Virtual calls made from here reach this class's versions,
    // not overrides in derived classes.
    if (AllPagesLocked) UnlockAllPages();
    CloseFile();
  } catch (...) {
  }
  AllPagesLocked = false;
  // Freed only after CloseFile, whose flushes still write from both buffers.
  FreeMemAndNil(Header);
  FreeMemAndNil(AheadBuffer);
}

void TPagedFile::SetFileName(const AnsiString& fileName) {
  if (!IsOpen) FileName = fileName;
}

void TPagedFile::SetStream(db::TStream* stream) {
  if (!IsOpen) Stream = stream;
}

bool TPagedFile::FileCreated() const {
  return Mode == pfMemoryCreate || Mode == pfExclusiveCreate || Mode == pfReadWriteCreate;
}

bool TPagedFile::IsSharedAccess() const {
  return Mode == pfReadWriteCreate || Mode == pfReadWriteOpen || Mode == pfReadOnly;
}

// Turns a create mode into the matching open mode, so that an OpenFile in this mode keeps the
// content instead of emptying it. Only Mode changes; CloseFile still puts RequestedMode back.
void TPagedFile::DisableForceCreate() {
  if (Mode == pfExclusiveCreate)
    Mode = pfExclusiveOpen;
  else if (Mode == pfReadWriteCreate)
    Mode = pfReadWriteOpen;
}

void TPagedFile::CheckExclusiveAccess() {
  if (IsSharedAccess()) throw EDbfError(STRING_NEED_EXCLUSIVE_ACCESS);
}

void TPagedFile::OpenFile() {
  if (IsOpen) return;
  // Kept because the steps below may change Mode for a missing file or stream; CloseFile and a
  // failed open restore it.
  RequestedMode = Mode;
  if (Mode == pfMemoryCreate || Mode == pfMemoryOpen) {
    // CloseFile leaves a memory stream in place, so reopening with pfMemoryOpen finds the earlier
    // content. Only when there is no stream is one made here, and the mode then becomes a create
    // mode.
    if (Stream == nullptr) {
      Mode = pfMemoryCreate;
      if (!OwnedMemory) OwnedMemory = std::make_unique<db::TMemoryStream>();
      Stream = OwnedMemory.get();
    }
  } else {
    try {
      if (!os::FileExists(FileName)) {
        // A missing file turns an open mode into the create mode with the same sharing. pfReadOnly
        // becomes pfReadWriteCreate, because a new file has to be written.
        if (CreateIfMissing) {
          if (Mode == pfExclusiveOpen)
            Mode = pfExclusiveCreate;
          else if (Mode == pfReadWriteOpen || Mode == pfReadOnly)
            Mode = pfReadWriteCreate;
        }
        if (!FileCreated()) throw rtl::Exception(db::Format(STRING_FILE_NOT_FOUND, {os::FileNameText(FileName)}));
        if (!os::CreateEmptyFile(FileName)) throw os::EFCreateError("Cannot create file " + os::FileNameText(FileName));
      }
      // Each branch below replaces this start value. The exclusive modes ask only that others be
      // denied writing, not reading.
      unsigned modeValue = 0x40;
      if (Mode == pfExclusiveCreate || Mode == pfExclusiveOpen)
        modeValue = os::fmOpenReadWrite | os::fmShareDenyWrite;
      else if (Mode == pfReadWriteCreate || Mode == pfReadWriteOpen)
        modeValue = os::fmOpenReadWrite | os::fmShareDenyNone;
      else
        modeValue = os::fmOpenRead | os::fmShareDenyNone;
      OwnedFile = std::make_unique<TDbfFileStream>(FileName, modeValue);
      Stream = OwnedFile.get();
    } catch (...) {
      // Nothing is open; a later attempt starts from the mode the caller asked for.
      Mode = RequestedMode;
      throw;
    }
  }
  // A create mode empties a file that already exists, not just a new one. This is why TryExclusive
  // never saves a create mode for its reopen.
  if (FileCreated()) Stream->SetSize(0);
  CachedSize = Stream->Size();
  // Decided once per open: in exclusive and memory modes the lock methods succeed at once and
  // GetRecordCount trusts CachedSize.
  UseLocks = IsSharedAccess();
  HeaderDirty = false;  // changes of an earlier open were flushed by its close
  IsOpen = true;
  CountStale = true;
}

void TPagedFile::CloseFile() {
  if (!IsOpen) return;
  // Both flushes must come before IsOpen is cleared and the stream dropped. On a closed file
  // WriteBlock would set WriteFailed, and FlushHeader would discard the changed image.
  FlushAhead();
  FlushHeader();
  if (OwnedFile) {
    OwnedFile.reset();
    Stream = nullptr;
  }
  Mode = RequestedMode;
  IsOpen = false;
  // IsRecordPresent trusts this count in shared modes, so it must not carry over to the next file
  // opened.
  KnownRecordCount = 0;
}

void TPagedFile::DeleteFile() {
  if (!IsOpen) os::DeleteFile(FileName);
}

// Closes and reopens the file, so buffers are flushed on the way. Calls do not nest: while
// SavedMode is set a second call does nothing, and one EndExclusive ends the exclusive use. The
// caller learns the outcome from the mode, as failure to open raises nothing here.
void TPagedFile::TryExclusive() {
  if (SavedMode != pfNone || !IsSharedAccess()) return;
  // A create mode is saved as pfReadWriteOpen; returning to the create mode itself would wipe the
  // table.
  SavedMode = Mode == pfReadOnly ? pfReadOnly : pfReadWriteOpen;
  CloseFile();
  // Must follow CloseFile, which overwrites Mode with RequestedMode.
  Mode = pfExclusiveOpen;
  try {
    OpenFile();
  } catch (const os::EFOpenError&) {
    // Another program holds the file: go back to the shared mode, the caller sees it there.
    EndExclusive();
  }
}

void TPagedFile::EndExclusive() {
  if (SavedMode == pfNone) return;
  CloseFile();
  Mode = SavedMode;
  SavedMode = pfNone;
  OpenFile();
}

// ---- geometry --------------------------------------------------------------------------------------

void TPagedFile::SetHeaderOffset(int offset) {
  if (offset == HeaderOffset) return;
  // The pending image belongs at the old offset, so it is written before the offset changes.
  FlushHeader();
  HeaderOffset = offset;
}

// Makes the page as large as the record. A file with smaller pages calls SetPageSize afterwards:
// record size 512 and then page size 128 give 4 pages per record.
void TPagedFile::SetRecordSize(int size) {
  if (size == RecordSize) return;
  RecordSize = size;
  PageSize = size;
  CountStale = true;
  PagesPerRecord = PageSize != 0 ? RecordSize / PageSize : 0;
}

void TPagedFile::SetHeaderSize(int size) {
  if (size == HeaderSize) return;
  // Changes in the old image are written with its old size before the buffer is freed.
  FlushHeader();
  FreeMemAndNil(Header);
  HeaderSize = size < 0 ? 0 : size;
  if (HeaderSize > 0) Header = new std::uint8_t[HeaderSize]();
  HeaderDirty = false;  // the new image is read from the file below
  CountStale = true;
  ReadHeader();
}

void TPagedFile::SetPageSize(int size) {
  if (size == PageSize) return;
  // ResizeAheadBuffer throws the buffer's content away, so unsaved records must be written first.
  FlushAhead();
  PageSize = size;
  CountStale = true;
  PagesPerRecord = PageSize != 0 ? RecordSize / PageSize : 0;
  ResizeAheadBuffer();
}

void TPagedFile::SetPageOffsetByHeader(bool value) {
  if (value == PageOffsetByHeader) return;
  PageOffsetByHeader = value;
  CountStale = true;
}

void TPagedFile::SetBufferAhead(bool value) {
  if (value == BufferAhead) return;
  FlushAhead();
  BufferAhead = value;
  ResizeAheadBuffer();
}

// With a header in front, pages count from 1 and page 0 means the start of the file: header offset
// 0, header size 32 and page size 10 put page 3 at 32 + 2 * 10 = 52. Otherwise page n starts at n
// * PageSize. The casts keep the product in 64 bits.
std::int64_t TPagedFile::CalcPageOffset(int page) const {
  if (!PageOffsetByHeader) return static_cast<std::int64_t>(page) * PageSize;
  if (page == 0) return 0;
  return static_cast<std::int64_t>(HeaderOffset) + HeaderSize + static_cast<std::int64_t>(page - 1) * PageSize;
}

// ---- records -----------------------------------------------------------------------------------------

int TPagedFile::GetRecordCount() {
  // In shared modes another program may have added or cut records, so the real size is asked for
  // on each call.
  if (UseLocks && IsOpen) {
    std::int64_t size = Stream->Size();
    if (size != CachedSize) {
      CachedSize = size;
      CountStale = true;
    }
  }
  if (CountStale) {
    std::int64_t count = 0;
    if (PageSize != 0 && IsOpen)
      count = PageOffsetByHeader ? (CachedSize - HeaderSize - HeaderOffset) / PageSize : CachedSize / PageSize;
    // The division drops an incomplete last page: 65 bytes with a 32-byte header and 10-byte pages
    // give 33 / 10 = 3 records. A file shorter than its header would give a negative count, which
    // becomes 0.
    RecordCount = static_cast<int>(std::clamp<std::int64_t>(count, 0, 0x7FFFFFFF));
    CountStale = false;
  }
  return RecordCount;
}

void TPagedFile::SetRecordCount(int count) {
  if (count == GetRecordCount()) return;
  // Buffered records are written before the resize; flushed later, they could make a shortened
  // file grow again.
  FlushAhead();
  CachedSize = PageOffsetByHeader ? static_cast<std::int64_t>(HeaderOffset) + HeaderSize + static_cast<std::int64_t>(PageSize) * count
                                  : static_cast<std::int64_t>(PageSize) * count;
  RecordCount = count;
  if (Stream) Stream->SetSize(CachedSize);
  // A read-ahead buffer past the new end no longer mirrors the file.
  AheadPage = -1;
  AheadOffset = -1;
}

// In shared modes a number up to the last count is answered without asking for the file size; only
// a larger one causes a recount. Record 0 counts as present even in an empty file.
bool TPagedFile::IsRecordPresent(int recno) {
  if (!(UseLocks && recno <= KnownRecordCount)) KnownRecordCount = GetRecordCount();
  return recno >= 0 && recno <= KnownRecordCount;
}

std::int64_t TPagedFile::RetryRead(void* buffer, std::int64_t count) {
  for (;;) {
    std::int64_t n = Stream->Read(buffer, count);
    // Only a read that delivers nothing because of a lock is repeated, and without limit, until
    // the other program lets go. A plain end of file also gives 0 bytes but returns at once.
    if (n == 0 && count > 0 && OwnedFile && Stream == OwnedFile.get() && os::IsLockViolation(OwnedFile->LastError())) {
      os::Sleep(1);
      continue;
    }
    return n;
  }
}

void TPagedFile::UpdateCachedSize(std::int64_t position) {
  if (RecordSize <= 0) {
    if (position > CachedSize) {
      CachedSize = position;
      CountStale = true;
    }
    return;
  }
  // Grows in whole records and raises the count in step, so no recount is needed: from size 52
  // with 10-byte records, a write ending at 62 adds one record.
  while (position > CachedSize) {
    CachedSize += RecordSize;
    RecordCount += PagesPerRecord;
  }
}

int TPagedFile::ReadRecord(int page, void* buffer) {
  if (!IsOpen || RecordSize <= 0) return 0;
  if (!BufferAhead || AheadBuffer == nullptr || PageSize <= 0) {
    return ReadBlock(buffer, RecordSize, CalcPageOffset(page));
  }
  std::int64_t at = static_cast<std::int64_t>(page - AheadPage) * PageSize;
  // The whole record must lie in the bytes actually read. With AheadPage 5 and 10-byte pages, page
  // 8 starts at 30 and needs 40 bytes filled. A record just appended in the buffer lies beyond
  // AheadFilled; the refill flushes it to the file and reads it back.
  if (AheadPage < 0 || page < AheadPage || at + RecordSize > AheadFilled) {
    RefillAhead(page);
    at = 0;
    // A record only partly in the file gives 0 and leaves the caller's buffer untouched, while the
    // unbuffered path returns the partial count.
    if (AheadFilled < RecordSize) return 0;
  }
  std::memcpy(buffer, AheadBuffer + at, static_cast<std::size_t>(RecordSize));
  return RecordSize;
}

void TPagedFile::WriteRecord(int page, const void* buffer) {
  // A record for a file that is not open (its reopen after a pack failed) reaches no disk:
  // that is a failed write, never a silent one.
  if (!IsOpen) {
    WriteFailed = true;
    return;
  }
  if (RecordSize <= 0) return;
  if (!BufferAhead || AheadBuffer == nullptr || PageSize <= 0 ||
      static_cast<std::int64_t>(PagesPerRecord) * PageSize > AheadCapacity) {
    const std::int64_t offset = CalcPageOffset(page);
    WriteBlock(buffer, RecordSize, offset);
    UpdateCachedSize(Stream->Position());
    return;
  }
  // End of the record within the buffer: with AheadPage 5, one 10-byte page per record and page 8,
  // it is 40, so the copy below starts at 30.
  std::int64_t end = static_cast<std::int64_t>(page - AheadPage + PagesPerRecord) * PageSize;
  if (AheadPage < 0 || page < AheadPage || end > AheadCapacity) {
    RefillAhead(page);
    end = static_cast<std::int64_t>(PagesPerRecord) * PageSize;
  }
  std::memcpy(AheadBuffer + end - RecordSize, buffer, static_cast<std::size_t>(RecordSize));
  if (AheadUsed < end) AheadUsed = static_cast<int>(end);
  AheadDirty = true;
  // The known size grows now, although the bytes reach the file only with the next flush.
  UpdateCachedSize(AheadOffset + end);
}

// ---- read-ahead ---------------------------------------------------------------------------------------

void TPagedFile::ResizeAheadBuffer() {
  FreeMemAndNil(AheadBuffer);
  AheadCapacity = 0;
  if (BufferAhead) {
    AheadCapacity = kMaxAheadCapacity;
    // Rounded down to whole pages: 100-byte pages give 65536 - 36 = 65500. A page larger than the
    // maximum leaves no buffer, and records then go straight to the file.
    if (PageSize > 0) AheadCapacity -= kMaxAheadCapacity % PageSize;
    if (PageSize > kMaxAheadCapacity) AheadCapacity = 0;
  }
  if (AheadCapacity > 0) AheadBuffer = new std::uint8_t[AheadCapacity]();
  AheadPage = -1;
  AheadOffset = -1;
  AheadUsed = 0;
  AheadFilled = 0;
  AheadDirty = false;
}

void TPagedFile::FlushAhead() {
  if (!AheadDirty || AheadBuffer == nullptr) return;
  AheadDirty = false;
  WriteBlock(AheadBuffer, AheadUsed, AheadOffset);
}

void TPagedFile::RefillAhead(int page) {
  // Must run before AheadOffset changes, or the old records would be written at the new page's
  // place.
  FlushAhead();
  AheadPage = page;
  AheadOffset = CalcPageOffset(page);
  std::int64_t toRead = AheadCapacity;
  // Reads no further than the known end: at offset 900 of a 1000-byte file only 100 bytes are
  // asked for, and beyond the end none.
  if (AheadOffset + AheadCapacity > CachedSize) toRead = std::max<std::int64_t>(0, CachedSize - AheadOffset);
  AheadUsed = static_cast<int>(toRead);
  AheadFilled = toRead > 0 ? ReadBlock(AheadBuffer, static_cast<int>(toRead), AheadOffset) : 0;
  if (AheadFilled < 0) AheadFilled = 0;
}

// ---- header and raw access -------------------------------------------------------------------------------

void TPagedFile::ReadHeader() {
  FlushHeader();
  if (HeaderSize <= 0 || Header == nullptr) return;
  std::int64_t got = 0;
  if (IsOpen && Stream) {
    const std::int64_t available = Stream->Size() - HeaderOffset;
    if (available >= 0) {
      Stream->SetPosition(HeaderOffset);
      got = RetryRead(Header, std::min<std::int64_t>(available, HeaderSize));
      if (got < 0) got = 0;
    }
  }
  // Whatever the file could not supply is zeroed, so a new or closed file gives an all-zero image
  // and no bytes of an earlier one remain.
  std::memset(Header + got, 0, static_cast<std::size_t>(HeaderSize - got));
}

void TPagedFile::WriteHeader() {
  HeaderDirty = true;
  // In shared modes the image is written at once, so other programs can see it; otherwise it waits
  // for a flush, at the latest in CloseFile.
  if (UseLocks) FlushHeader();
}

void TPagedFile::FlushHeader() {
  if (!HeaderDirty) return;
  if (!IsOpen || Stream == nullptr || HeaderSize <= 0 || Header == nullptr) {
    // No file to write to: the image must not land in whatever file is opened next.
    HeaderDirty = false;
    return;
  }
  Stream->SetPosition(HeaderOffset);
  const std::int64_t written = Stream->Write(Header, HeaderSize);
  if (written < HeaderSize) WriteFailed = true;
  const std::int64_t end = Stream->Position();
  if (end > CachedSize) {
    CachedSize = end;
    CountStale = true;
  }
  HeaderDirty = false;
}

// Unlike a write, a read leaves CachedSize alone: raising the known size to a position past
// the end would make GetRecordCount count records that the file does not hold (a page read
// beyond the end, as the cursor and the read windows may try, would grow the table).
int TPagedFile::ReadBlock(void* buffer, int size, std::int64_t position) {
  if (!IsOpen || Stream == nullptr || size <= 0) return 0;
  Stream->SetPosition(position);
  const std::int64_t n = RetryRead(buffer, size);
  return static_cast<int>(std::max<std::int64_t>(0, n));
}

void TPagedFile::WriteBlock(const void* buffer, int size, std::int64_t position) {
  if (!IsOpen || Stream == nullptr) {
    if (size > 0) WriteFailed = true;  // as in WriteRecord: bytes that reach no file failed
    return;
  }
  Stream->SetPosition(position);
  // Raises the known size only to the block's start; WriteRecord accounts for the end through
  // UpdateCachedSize.
  if (position > CachedSize) {
    CachedSize = position;
    CountStale = true;
  }
  if (size <= 0) return;
  // A write that delivers less than asked (full disk, file size limit) leaves the record
  // half on disk: it is recorded as failed just like one that delivers nothing.
  if (Stream->Write(buffer, size) < size) WriteFailed = true;
}

// Reads at the stream's current position. A result of 0 may be a stored zero byte or a failed
// read.
std::uint8_t TPagedFile::ReadChar() {
  std::uint8_t c = 0;
  if (!IsOpen || Stream == nullptr || RetryRead(&c, 1) != 1) return 0;
  return c;
}

void TPagedFile::WriteChar(std::uint8_t c) {
  if (!IsOpen || Stream == nullptr || Stream->Write(&c, 1) != 1) WriteFailed = true;
}

void TPagedFile::Flush() {}

// ---- locks ----------------------------------------------------------------------------------------------

bool TPagedFile::LockSection(std::uint32_t offset, std::uint32_t length, bool wait) {
  if (!UseLocks) return true;
  if (!OwnedFile || Stream != OwnedFile.get()) return true;  // a memory stream has nothing to lock
  for (;;) {
    if (OwnedFile->File().Lock(offset, length)) return true;
    // Waiting helps only against a lock held elsewhere; any other error ends the attempt even when
    // wait is set.
    if (!wait || !os::IsLockViolation(os::GetLastError())) return false;
    os::Sleep(10);
  }
}

bool TPagedFile::UnlockSection(std::uint32_t offset, std::uint32_t length) {
  if (!UseLocks) return true;
  if (!OwnedFile || Stream != OwnedFile.get()) return true;
  return OwnedFile->File().Unlock(offset, length);
}

// High locks use one byte per page, counted downwards, so page 5 is 0xEFFFFFF9, inside the range
// LockAllPages takes. Low locks cover the record's own bytes.
bool TPagedFile::LockRegionOf(int page, std::uint32_t& offset, std::uint32_t& length) const {
  if (HighOffsetLocks) {
    offset = kLockPageBase - static_cast<std::uint32_t>(page);
    length = 1;
  } else {
    offset = static_cast<std::uint32_t>(CalcPageOffset(page));
    length = static_cast<std::uint32_t>(RecordSize);
  }
  return true;
}

bool TPagedFile::LockPage(int page, bool wait) {
  if (!UseLocks) return true;
  if (AllPagesLocked) return true;
  std::uint32_t offset, length;
  LockRegionOf(page, offset, length);
  return LockSection(offset, length, wait);
}

void TPagedFile::UnlockPage(int page) {
  // While the whole file is locked, releasing one page would open a gap in that lock.
  if (!UseLocks || AllPagesLocked) return;
  std::uint32_t offset, length;
  LockRegionOf(page, offset, length);
  UnlockSection(offset, length);
}

bool TPagedFile::LockAllPages(bool wait) {
  if (AllPagesLocked) return true;
  AllPagesLocked = HighOffsetLocks ? LockSection(kLockAllOffset, kLockAllLength, wait)
                                   : LockSection(0, kLockAllLowLength, wait);
  return AllPagesLocked;
}

void TPagedFile::UnlockAllPages() {
  if (!AllPagesLocked) return;
  bool ok = HighOffsetLocks ? UnlockSection(kLockAllOffset, kLockAllLength) : UnlockSection(0, kLockAllLowLength);
  // A failed unlock keeps the flag set, so a later call tries again.
  AllPagesLocked = !ok;
}

}  // namespace dbf
