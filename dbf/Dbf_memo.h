// The memo files of tables with blob fields ('M', 'B', 'G'): a record's blob field holds the
// number of the first block of its value in the memo file. Three stored forms:
//   dBase III ".dbt": 512-byte blocks; block 0 is the header (bytes 0-3: next free block,
//                     little-endian); a value runs to the first 0x1A and is ended by 0x1A 0x1A.
//   dBase IV  ".dbt": header bytes 0-3 next free block (LE), 8-15 the table's name, 16-19
//                     00 00 02 01, 20-21 block size (LE); a value starts with FF FF 08 00 and
//                     its length + 8 (LE, the 8 header bytes counted), then the bytes.
//   FoxPro    ".fpt": header bytes 0-3 next free block (big-endian), 6-7 block size (BE);
//                     the 512-byte header fills the first blocks; a value starts with its
//                     type (BE, 1 = text) and its length (BE), then the bytes.
// Invariants: block numbers count from the start of the file in units of BlockSize; values
// are read only inside the file (a length that runs past the end is cut there, and a dBase III
// value that meets the end of the file before its end mark is only its first block); a new
// value goes to the file's real end, whatever the header's next-free number says, which is
// written after it; a write never touches a block before the end except the blocks of the
// value it replaces, and only when the new value fits in them.
#pragma once

#include <cstdint>

#include "db/Classes.h"
#include "dbf/Dbf_common.h"
#include "dbf/Dbf_pgfile.h"

namespace dbf {

class TDbfFile;

class TMemoFile : public TPagedFile {
 public:
  // A memo file of the table `dbfFile` (its owner; not owned here).
  explicit TMemoFile(TDbfFile* dbfFile);
  ~TMemoFile() override;
  TMemoFile(const TMemoFile&) = delete;
  TMemoFile& operator=(const TMemoFile&) = delete;

  TDbfFile* DbfFile() const { return dbfFile_; }

  // Settings, given before Open: the block size for a new file (0: the file's own, or 512),
  // and the table's variant.
  int BlockSize() const { return blockSize_; }
  void SetBlockSize(int size) { blockSize_ = size; }
  TXBaseVersion DbfVersion() const { return dbfVersion_; }
  void SetDbfVersion(TXBaseVersion version) { dbfVersion_ = version; }

  // Opens the file in Mode; a new (created) file gets its header, an existing one gives its
  // block size and next free block.
  virtual void Open();
  virtual void Close();

  // Reads the value that starts at `blockNo` into `dest` (replacing its content; position 0
  // afterwards). A block number below 1, beyond the file or inside the header gives an empty
  // value.
  virtual void ReadMemo(int blockNo, db::TStream& dest);
  // Writes the content of `src` (from its start to its size) as a value. `blockNo` is the
  // value's block (0: none yet) and `readSize` the length it had when read: a value that
  // still fits in its old blocks is written over them, any other goes to the end of the
  // file. An empty value stores nothing and sets `blockNo` to 0. Raises EDbfWriteError when
  // the file could not be written.
  virtual void WriteMemo(int& blockNo, int readSize, db::TStream& src);

 protected:
  // The format's parts: the header of a new file, the header fields of an existing one, the
  // bytes in front of a value and the bytes after it, and the length of a stored value.
  virtual void WriteNewHeader() = 0;
  virtual void ReadFileHeader() = 0;
  virtual void WriteNextFreeBlock() = 0;
  // Length of the value at blockNo (-1 when the block holds none) and the offset of its
  // first byte from the start of the block, as the value was stored.
  virtual std::int64_t ValueLength(int blockNo, int& valueStart) = 0;
  // Offset of a value's first byte from the start of its block, as this file writes them.
  virtual int ValueStart() const = 0;
  virtual void PutValueHeader(std::uint8_t* block, std::int64_t length) const = 0;
  virtual int TrailerSize() const { return 0; }
  virtual void PutTrailer(std::uint8_t* p) const {}

  // First block after the header for a file of this block size.
  int FirstDataBlock() const;
  std::int64_t FileSize();

  TDbfFile* dbfFile_;
  int blockSize_ = 0;
  TXBaseVersion dbfVersion_ = xBaseIV;
  std::uint32_t nextFreeBlock_ = 0;
  std::uint8_t memoHeader_[512] = {};
};

// ".dbt" of dBase III (no block header) and dBase IV (FF FF 08 00 and the length).
class TDbaseMemoFile : public TMemoFile {
 public:
  using TMemoFile::TMemoFile;

 protected:
  void WriteNewHeader() override;
  void ReadFileHeader() override;
  void WriteNextFreeBlock() override;
  std::int64_t ValueLength(int blockNo, int& valueStart) override;
  int ValueStart() const override { return dbase4Form_ ? 8 : 0; }
  void PutValueHeader(std::uint8_t* block, std::int64_t length) const override;
  int TrailerSize() const override { return dbase4Form_ ? 0 : 2; }
  void PutTrailer(std::uint8_t* p) const override;

 private:
  // Values are written in the dBase IV form: a new file of a dBase IV or VII table, or an
  // existing file whose header gives a block size (dBase III files keep zeros there).
  bool dbase4Form_ = true;
};

// ".fpt" of FoxPro.
class TFoxProMemoFile : public TMemoFile {
 public:
  using TMemoFile::TMemoFile;

 protected:
  void WriteNewHeader() override;
  void ReadFileHeader() override;
  void WriteNextFreeBlock() override;
  std::int64_t ValueLength(int blockNo, int& valueStart) override;
  int ValueStart() const override { return 8; }
  void PutValueHeader(std::uint8_t* block, std::int64_t length) const override;
};

// The memo file of a table whose memo file is missing: every value reads as empty; writing a
// value raises EDbfWriteError (it could not be kept), writing an empty one gives no block.
class TNullMemoFile : public TMemoFile {
 public:
  using TMemoFile::TMemoFile;
  void Open() override;
  void Close() override;
  void ReadMemo(int blockNo, db::TStream& dest) override;
  void WriteMemo(int& blockNo, int readSize, db::TStream& src) override;

 protected:
  void WriteNewHeader() override {}
  void ReadFileHeader() override {}
  void WriteNextFreeBlock() override {}
  std::int64_t ValueLength(int, int&) override { return -1; }
  int ValueStart() const override { return 0; }
  void PutValueHeader(std::uint8_t*, std::int64_t) const override {}
};

}  // namespace dbf
