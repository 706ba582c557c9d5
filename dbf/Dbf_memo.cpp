// The memo files of the table engine: reading and writing a value by block number in the
// ".dbt" (dBase III, dBase IV) and ".fpt" (FoxPro) forms described in Dbf_memo.h.
#include "dbf/Dbf_memo.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dbf/Dbf_str.h"
#include "dbf/Dbf_struct.h"

namespace dbf {

namespace {

constexpr int kMemoHeaderSize = 512;
constexpr int kDefaultBlockSize = 512;
constexpr std::uint8_t kDbase3End = 0x1A;
// A dBase IV value starts with these four bytes, then its length + 8.
constexpr std::uint8_t kDbase4Mark[4] = {0xFF, 0xFF, 0x08, 0x00};

// Block sizes outside this range are not believed (a damaged header): the default is used.
bool PlausibleBlockSize(int size) { return size >= 32 && size <= 65536; }

}  // namespace

// ---- TMemoFile ---------------------------------------------------------------------------------

TMemoFile::TMemoFile(TDbfFile* dbfFile) : dbfFile_(dbfFile) {
  // Values are addressed by block and written whole; the paged file's header image and
  // page numbering are not used.
  SetPageOffsetByHeader(false);
}

TMemoFile::~TMemoFile() { Close(); }

void TMemoFile::Open() {
  if (IsOpen) return;
  OpenFile();
  if (FileCreated() || FileSize() == 0) {
    if (!PlausibleBlockSize(blockSize_)) blockSize_ = kDefaultBlockSize;
    std::memset(memoHeader_, 0, sizeof memoHeader_);
    WriteNewHeader();
    nextFreeBlock_ = std::uint32_t(FirstDataBlock());
    WriteNextFreeBlock();
  } else {
    std::memset(memoHeader_, 0, sizeof memoHeader_);
    ReadBlock(memoHeader_, kMemoHeaderSize, 0);
    ReadFileHeader();
    if (!PlausibleBlockSize(blockSize_)) blockSize_ = kDefaultBlockSize;
  }
  SetRecordSize(blockSize_);
}

void TMemoFile::Close() {
  if (IsOpen) CloseFile();
}

int TMemoFile::FirstDataBlock() const {
  return (kMemoHeaderSize + blockSize_ - 1) / blockSize_;
}

std::int64_t TMemoFile::FileSize() { return Stream ? Stream->Size() : 0; }

void TMemoFile::ReadMemo(int blockNo, db::TStream& dest) {
  dest.SetSize(0);
  dest.SetPosition(0);
  if (!IsOpen || blockNo < FirstDataBlock()) return;
  const std::int64_t start = std::int64_t(blockNo) * blockSize_;
  const std::int64_t size = FileSize();
  if (start >= size) return;
  int valueStart = 0;
  std::int64_t length = ValueLength(blockNo, valueStart);
  if (length <= 0) return;
  const std::int64_t dataStart = start + valueStart;
  length = std::min(length, std::max<std::int64_t>(0, size - dataStart));
  std::vector<std::uint8_t> data(static_cast<std::size_t>(length));
  std::int64_t got = 0;
  while (got < length) {
    const int chunk = int(std::min<std::int64_t>(length - got, 1 << 20));
    const int n = ReadBlock(data.data() + got, chunk, dataStart + got);
    if (n <= 0) break;
    got += n;
  }
  dest.Write(data.data(), got);
  dest.SetPosition(0);
}

void TMemoFile::WriteMemo(int& blockNo, int readSize, db::TStream& src) {
  if (!IsOpen) return;
  const std::int64_t length = src.Size();
  if (length <= 0) {
    blockNo = 0;
    return;
  }
  const std::int64_t stored = ValueStart() + length + TrailerSize();
  const std::int64_t blocks = (stored + blockSize_ - 1) / blockSize_;
  const std::int64_t oldBlocks =
      readSize > 0 ? (ValueStart() + std::int64_t(readSize) + TrailerSize() + blockSize_ - 1) / blockSize_
                   : 0;
  bool append = true;
  std::int64_t target = blockNo;
  if (blockNo >= FirstDataBlock() && blocks <= oldBlocks &&
      std::int64_t(blockNo) * blockSize_ < FileSize())
    append = false;
  if (append) {
    // A new value goes to the file's real end. Never below it: a next-free number that lags
    // behind the end (written by another program) must not lead to overwriting values; and
    // never beyond it: a next-free number past the end (a damaged header) would leave a
    // hole of any size in front of the value.
    const std::int64_t endBlock = (FileSize() + blockSize_ - 1) / blockSize_;
    target = std::max<std::int64_t>(endBlock, FirstDataBlock());
  }
  if (target > 0x7FFFFFFF - blocks) throw EDbfWriteError(STRING_WRITE_ERROR);

  std::vector<std::uint8_t> image(static_cast<std::size_t>(blocks * blockSize_), 0);
  PutValueHeader(image.data(), length);
  src.SetPosition(0);
  src.ReadBuffer(image.data() + ValueStart(), length);
  PutTrailer(image.data() + ValueStart() + length);
  // Written in place, only the bytes of the value itself: the rest of its old blocks stays.
  const std::int64_t count = append ? std::int64_t(image.size()) : stored;
  std::int64_t done = 0;
  while (done < count) {
    const int chunk = int(std::min<std::int64_t>(count - done, 1 << 20));
    WriteBlock(image.data() + done, chunk, target * blockSize_ + done);
    if (WriteFailed) break;
    done += chunk;
  }
  if (WriteFailed) {
    ResetError();
    throw EDbfWriteError(STRING_WRITE_ERROR);
  }
  if (append) {
    nextFreeBlock_ = std::uint32_t(target + blocks);
    WriteNextFreeBlock();
    if (WriteFailed) {
      ResetError();
      throw EDbfWriteError(STRING_WRITE_ERROR);
    }
  }
  blockNo = int(target);
}

// ---- TDbaseMemoFile ---------------------------------------------------------------------------
// Header: 0-3 next free block (LE); dBase IV also 8-15 the table's name, 16-19 00 00 02 01,
// 20-21 block size (LE). dBase III always uses 512-byte blocks.

void TDbaseMemoFile::WriteNewHeader() {
  dbase4Form_ = dbfVersion_ != xBaseIII;
  if (!dbase4Form_) {
    blockSize_ = kDefaultBlockSize;
    return;
  }
  // The table's base name, at most 8 characters.
  std::string name = FileName;
  const auto slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  for (std::size_t i = 0; i < name.size() && i < 8; ++i) memoHeader_[8 + i] = std::uint8_t(name[i]);
  memoHeader_[16] = 0x00;
  memoHeader_[17] = 0x00;
  memoHeader_[18] = 0x02;
  memoHeader_[19] = 0x01;
  memoHeader_[20] = std::uint8_t(blockSize_);
  memoHeader_[21] = std::uint8_t(blockSize_ >> 8);
}

void TDbaseMemoFile::ReadFileHeader() {
  nextFreeBlock_ = GetLE32(memoHeader_);
  const int size = memoHeader_[20] | memoHeader_[21] << 8;
  // A dBase III file keeps zeros there (and 512-byte blocks).
  dbase4Form_ = dbfVersion_ != xBaseIII && PlausibleBlockSize(size);
  blockSize_ = dbase4Form_ ? size : kDefaultBlockSize;
}

void TDbaseMemoFile::WriteNextFreeBlock() {
  PutLE32(memoHeader_, nextFreeBlock_);
  WriteBlock(memoHeader_, kMemoHeaderSize, 0);
}

std::int64_t TDbaseMemoFile::ValueLength(int blockNo, int& valueStart) {
  const std::int64_t start = std::int64_t(blockNo) * blockSize_;
  std::uint8_t head[8] = {};
  const int n = ReadBlock(head, 8, start);
  if (n >= 8 && std::memcmp(head, kDbase4Mark, 4) == 0) {
    valueStart = 8;
    const std::int64_t stored = GetLE32(head + 4);
    return stored > 8 ? stored - 8 : 0;
  }
  valueStart = 0;
  // dBase III form: the value runs to the first 0x1A. Every value the format writes ends
  // so, and a value without it runs into the next values until one of their marks; when the
  // file ends first, the blocks are not a value's (damaged or foreign bytes) and only the
  // value's first block is taken. Reading them all would make every record that points into
  // such a run a copy of the rest of the file (a pack of a few hundred of them wrote 100 MB).
  const std::int64_t size = FileSize();
  std::vector<std::uint8_t> block(static_cast<std::size_t>(blockSize_));
  std::int64_t length = 0;
  std::int64_t firstBlock = 0;
  for (std::int64_t pos = start; pos < size; pos += blockSize_) {
    const int got = ReadBlock(block.data(), blockSize_, pos);
    if (got <= 0) break;
    const void* end = std::memchr(block.data(), kDbase3End, std::size_t(got));
    if (end) return length + (static_cast<const std::uint8_t*>(end) - block.data());
    if (pos == start) firstBlock = got;
    length += got;
  }
  return firstBlock;
}

void TDbaseMemoFile::PutValueHeader(std::uint8_t* block, std::int64_t length) const {
  if (!dbase4Form_) return;
  std::memcpy(block, kDbase4Mark, 4);
  PutLE32(block + 4, std::uint32_t(length + 8));
}

void TDbaseMemoFile::PutTrailer(std::uint8_t* p) const {
  if (dbase4Form_) return;
  p[0] = kDbase3End;
  p[1] = kDbase3End;
}

// ---- TFoxProMemoFile ---------------------------------------------------------------------------
// Header: 0-3 next free block (BE), 6-7 block size (BE). Value: type (BE, 1 = text), length
// (BE), the bytes.

void TFoxProMemoFile::WriteNewHeader() {
  memoHeader_[6] = std::uint8_t(blockSize_ >> 8);
  memoHeader_[7] = std::uint8_t(blockSize_);
}

void TFoxProMemoFile::ReadFileHeader() {
  nextFreeBlock_ = GetBE32(memoHeader_);
  const int size = memoHeader_[6] << 8 | memoHeader_[7];
  blockSize_ = PlausibleBlockSize(size) ? size : 64;
}

void TFoxProMemoFile::WriteNextFreeBlock() {
  PutBE32(memoHeader_, nextFreeBlock_);
  WriteBlock(memoHeader_, kMemoHeaderSize, 0);
}

std::int64_t TFoxProMemoFile::ValueLength(int blockNo, int& valueStart) {
  valueStart = 8;
  std::uint8_t head[8] = {};
  if (ReadBlock(head, 8, std::int64_t(blockNo) * blockSize_) < 8) return -1;
  return GetBE32(head + 4);
}

void TFoxProMemoFile::PutValueHeader(std::uint8_t* block, std::int64_t length) const {
  PutBE32(block, 1);
  PutBE32(block + 4, std::uint32_t(length));
}

// ---- TNullMemoFile -------------------------------------------------------------------------------

void TNullMemoFile::Open() {}
void TNullMemoFile::Close() {}

void TNullMemoFile::ReadMemo(int, db::TStream& dest) {
  dest.SetSize(0);
  dest.SetPosition(0);
}

void TNullMemoFile::WriteMemo(int& blockNo, int, db::TStream& src) {
  // The memo file is missing: a value cannot be kept, and must not vanish silently.
  if (src.Size() > 0) throw EDbfWriteError(STRING_WRITE_ERROR);
  blockNo = 0;
}

}  // namespace dbf
