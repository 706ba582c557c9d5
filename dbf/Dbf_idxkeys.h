// Index tags of the engine's own index files: a key expression (field names joined with "+")
// resolved against the table's fields, key encodings that sort with memcmp, the sorted key
// list of one tag with its cursor position and key range, and the byte codec of a tag set.
// No file I/O here: TIndexFile (Dbf_idxfile.*) stores what this unit encodes.
//
// Key encodings (KeyLen bytes, never more than kMaxKeyLen):
//   - string keys: the fields' stored bytes one after another (date fields as YYYYMMDD, numeric
//     text fields as their right-aligned text), upper-cased (Windows-1251) with
//     ixCaseInsensitive; a user's text key is padded with blanks to KeyLen;
//   - float keys (an expression of one numeric field): the double as 8 bytes big-endian with the
//     sign bit flipped (negative values: every bit flipped), so byte order is numeric order.
// Invariants of TIndexTag: Entries (after Normalize) is sorted by (key in index order, record number ascending),
// every key has KeyLen bytes; ixDescending reverses the key order, never the record order.
// The cursor position is kept as the entry it stands on (key and record number), not as an
// offset, so inserting and removing keys never leaves it pointing at another record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbf/Dbf_common.h"
#include "dbf/Dbf_idxfile.h"
#include "dbf/Dbf_prscore.h"
#include "rtl/AnsiString.h"

namespace dbf {

class TDbfFile;

// Key buffers handed to the index layer hold up to this many key bytes plus a terminating zero.
inline constexpr int kMaxKeyLen = 100;
inline constexpr int kKeyBufferSize = kMaxKeyLen + 1;

enum TIndexKeyType : std::uint8_t { ikString = 0, ikFloat = 1 };

// One field of a key expression, as it lies in the record.
struct TIndexKeyField {
  AnsiString Name;
  int Column = 0;  // field number from 0
  int Offset = 0;
  int Size = 0;  // bytes in the record (the stored length of the field)
  char NativeType = 0;
};

struct TIndexEntry {
  std::string Key;
  int RecNo = 0;
};

// The sorted entries of one tag, held in blocks of at most 2 x kBlock entries with a
// Fenwick tree of the block sizes: finding, inserting and removing an entry, and reaching an
// entry by its position, cost a logarithm of the count plus a shift inside one block, so an
// append to a large table costs as little as one to a small table.
// Invariants: no block is empty; the blocks hold the entries in order; tree_ sums blocks_'
// sizes; size_ is their total.
class TIndexEntryList {
 public:
  std::size_t Size() const { return size_; }
  void Clear();
  // Takes entries that are sorted already.
  void Assign(std::vector<TIndexEntry> sorted);
  // Every entry, in order (a copy).
  std::vector<TIndexEntry> Flatten() const;
  const TIndexEntry& At(std::size_t i) const;
  // The first position whose entry is not `before` (the entries are partitioned by it).
  template <class Before>
  std::size_t PartitionPoint(Before before) const {
    auto block = std::partition_point(blocks_.begin(), blocks_.end(),
                                      [&](const std::vector<TIndexEntry>& b) { return before(b.back()); });
    if (block == blocks_.end()) return size_;
    auto in = std::partition_point(block->begin(), block->end(), before);
    return EntriesBefore(std::size_t(block - blocks_.begin())) + std::size_t(in - block->begin());
  }
  void InsertAt(std::size_t i, TIndexEntry entry);
  void EraseAt(std::size_t i);
  template <class Visit>
  void ForEach(Visit visit) const {
    for (const auto& b : blocks_)
      for (const TIndexEntry& e : b) visit(e);
  }

 private:
  static constexpr std::size_t kBlock = 512;
  std::size_t EntriesBefore(std::size_t block) const;
  void Locate(std::size_t i, std::size_t& block, std::size_t& offset) const;
  void AddToTree(std::size_t block, std::ptrdiff_t delta);
  void RebuildTree();
  std::vector<std::vector<TIndexEntry>> blocks_;
  std::vector<std::size_t> tree_;  // 1-based Fenwick tree over blocks_
  std::size_t size_ = 0;
};

class TIndexTag {
 public:
  // Resolves the (upper-cased) expression against the table's fields. EDbfError "Index based
  // on unknown field", "is an invalid field type to base index on", "too long" otherwise.
  TIndexTag(const AnsiString& name, const AnsiString& expression, TIndexOptions options,
            const TDbfFile& table);

  const AnsiString& Name() const { return name_; }
  void SetName(const AnsiString& name) { name_ = name; }
  const AnsiString& Expression() const { return expression_; }
  TIndexOptions Options() const { return options_; }
  TIndexKeyType KeyType() const { return keyType_; }
  int KeyLen() const { return keyLen_; }
  bool Unique() const { return (options_ & ixUnique) != 0; }

  // ---- keys ----
  // The key of a raw record (KeyLen bytes at dest).
  void ExtractKey(const TDbfFile& table, const std::uint8_t* record, char* dest) const;
  // A key from a value: etString a NUL-terminated text, etFloat a double, etBoolean a bool.
  // Dest receives KeyLen bytes and a terminating zero (kKeyBufferSize bytes at most).
  void PrepareKey(const void* value, TExpressionType type, char* dest) const;
  // Index order: <0, 0, >0.
  int CompareKeys(const char* a, const char* b) const;
  // The key as text for messages (a float key as its number).
  AnsiString KeyText(const char* key) const;

  // ---- entries ----
  // Every entry, in index order.
  template <class Visit>
  void ForEachEntry(Visit visit) const {
    Normalize();
    entries_.ForEach(visit);
  }
  std::size_t EntryCount() const {
    Normalize();
    return entries_.Size();
  }
  // Removes every key; the position stays where it was, by key and record.
  void Clear();
  void Insert(const char* key, int recNo);
  bool Remove(const char* key, int recNo);
  // Removes the entry of recNo whatever its key (a stale key); false when there is none.
  bool RemoveRecNo(int recNo);
  bool ContainsKey(const char* key) const;
  // Entries from the codec, sorted here.
  void SetEntries(std::vector<TIndexEntry> entries);

  // ---- range and cursor ----
  void SetRange(const char* low, const char* high);
  void CancelRange();
  // A range no key falls in (a master without a current row).
  void SetEmptyRange();
  bool HasRange() const { return hasRange_; }
  void First();
  void Last();
  bool Next();
  bool Prev();
  bool AtRecord() const { return state_ == kAt; }
  bool AtEnd() const { return state_ == kEof; }
  int PhysicalRecNo() const { return state_ == kAt ? recNo_ : 0; }
  int SequentialRecNo() const;
  int SequentialRecordCount() const;
  void SetSequentialRecNo(int n);
  // Moves to the entry of recNo, whose current key is `key` (nullptr: unknown); before the
  // first entry of the range when the record is not in it.
  void SetPhysicalRecNo(int recNo, const char* key);
  // Positions at the first entry (in range) whose key is >= key (stGreater: > key); false and
  // the position unchanged when there is none.
  bool SearchKey(const char* key, TSearchKeyType type);
  // Compares key with the key at the position: <0 key is before it, 0 equal, >0 after it.
  int MatchKey(const char* key) const;
  // The key at the position (empty before the first / after the last entry).
  const std::string& CurrentKey() const { return key_; }

 private:
  enum State : std::uint8_t { kBof, kAt, kEof };
  bool EntryLess(const std::string& ak, int ar, const std::string& bk, int br) const;
  std::size_t LowerBound(const std::string& key, int recNo) const;
  std::size_t KeyLowerBound(const char* key) const;
  std::size_t KeyUpperBound(const char* key) const;
  std::size_t RangeBegin() const;
  std::size_t RangeEnd() const;
  void MoveTo(std::size_t i);

  AnsiString name_;
  AnsiString expression_;
  TIndexOptions options_ = 0;
  TIndexKeyType keyType_ = ikString;
  int keyLen_ = 0;
  std::vector<TIndexKeyField> fields_;
  // Keys inserted since the last read wait in pending_ and are merged in by the next read: a
  // few are inserted one by one, many (a rebuild that inserts every record) by one sort and
  // merge.
  void Normalize() const;
  mutable TIndexEntryList entries_;
  mutable std::vector<TIndexEntry> pending_;
  bool hasRange_ = false;
  bool emptyRange_ = false;
  std::string low_, high_;
  State state_ = kBof;
  std::string key_;
  int recNo_ = 0;
};

// ---- codec of a tag set ----------------------------------------------------------------------
// One tag's definition as stored in an index file.
struct TIndexTagDef {
  AnsiString Name;
  AnsiString Expression;
  TIndexOptions Options = 0;
  TIndexKeyType KeyType = ikString;
  int KeyLen = 0;
};

// The catalog: the tag definitions.
std::string EncodeCatalog(const std::vector<TIndexTagDef>& defs);
bool DecodeCatalog(const std::string& bytes, std::vector<TIndexTagDef>& defs);
// The keys of every tag, in catalog order.
std::string EncodeEntries(const std::vector<const TIndexTag*>& tags);
// false when the bytes do not fit the catalog's key lengths.
bool DecodeEntries(const std::string& bytes, const std::vector<TIndexTagDef>& defs,
                   std::vector<std::vector<TIndexEntry>>& entries);
std::uint32_t IndexCrc32(const void* data, std::size_t size);

}  // namespace dbf
