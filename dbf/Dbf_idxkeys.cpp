// Index tags: key expressions, key encodings, the sorted key list with its cursor and range,
// and the byte codec of the tag catalog and the key lists (see Dbf_idxkeys.h).
#include "dbf/Dbf_idxkeys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "db/DB.h"
#include "dbf/Dbf_dbffile.h"
#include "dbf/Dbf_fields.h"
#include "dbf/Dbf_str.h"
#include "rtl/SysUtils.h"

namespace dbf {

namespace {

// Cuts blanks and control characters from both ends, since the test takes in each byte up to the
// space; a text of only such bytes becomes empty.
AnsiString Trim(const AnsiString& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// A key on one field of these types is stored as an 8-byte number, so that 9 sorts before 10.
bool IsFloatLetter(char c) {
  switch (c) {
    case 'N': case 'F': case 'I': case '+': case 'O': case 'Y': case '@': case 'T':
      return true;
    default:
      return false;
  }
}

// N and F stand in both lists: alone such a field gives a number key, but joined with others its
// digits go into the key as text.
bool IsTextLetter(char c) { return c == 'C' || c == 'D' || c == 'L' || c == 'N' || c == 'F'; }

// Writes the number so that memcmp orders it by value. A non-negative number gets its top bit set,
// a negative one has all bits inverted, and the highest byte goes first. The first byte is 40 hex
// for -1, 80 for 0 and BF for 1.
void EncodeDouble(double v, char* dest) {
  if (v == 0) v = 0;  // -0 sorts with 0
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  if (bits & (std::uint64_t(1) << 63)) bits = ~bits;
  else bits |= std::uint64_t(1) << 63;
  for (int i = 7; i >= 0; --i) {
    dest[i] = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
}

double DecodeDouble(const char* src) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(src[i]);
  // A set top bit marks a number that was not negative, so only that bit is cleared; otherwise
  // every bit is turned back.
  if (bits & (std::uint64_t(1) << 63)) bits &= ~(std::uint64_t(1) << 63);
  else bits = ~bits;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Low byte first, and bits above the sixteenth are dropped, so callers must cap the value
// beforehand.
void PutU16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Bounds-checked reader of the codec.
struct Reader {
  // Held by reference: the string must outlive the reader.
  const std::string& b;
  std::size_t p = 0;
  // Once false it stays false, and later reads return zero or empty text, so a caller may read
  // several values and test it once.
  bool ok = true;
  bool Need(std::size_t n) {
    // The subtraction cannot wrap, because p only advances after a successful check and so never
    // passes the end.
    if (!ok || b.size() - p < n) ok = false;
    return ok;
  }
  unsigned U8() { return Need(1) ? static_cast<unsigned char>(b[p++]) : 0; }
  unsigned U16() {
    if (!Need(2)) return 0;
    unsigned v = unsigned(static_cast<unsigned char>(b[p])) | unsigned(static_cast<unsigned char>(b[p + 1])) << 8;
    p += 2;
    return v;
  }
  std::uint32_t U32() {
    if (!Need(4)) return 0;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[p + std::size_t(i)]);
    p += 4;
    return v;
  }
  std::string Bytes(std::size_t n) {
    if (!Need(n)) return {};
    std::string s = b.substr(p, n);
    p += n;
    return s;
  }
};

}  // namespace

// ==== TIndexTag =====================================================================================

TIndexTag::TIndexTag(const AnsiString& name, const AnsiString& expression, TIndexOptions options,
                     const TDbfFile& table)
    : name_(name), expression_(db::AnsiUpperCase(Trim(expression))), options_(options) {
  const TDbfFieldDefs* defs = table.GetFieldDefs();
  std::vector<AnsiString> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = expression_.find('+', start);
    // Blanks around each plus sign are dropped: "NAME + CITY" gives NAME and CITY. An empty part
    // is kept and looked up like any other name.
    parts.push_back(Trim(expression_.substr(start, plus == AnsiString::npos ? AnsiString::npos : plus - start)));
    if (plus == AnsiString::npos) break;
    start = plus + 1;
  }
  for (const AnsiString& part : parts) {
    int column = -1;
    for (int i = 0; defs && i < defs->Count(); ++i)
      if (db::AnsiUpperCase(defs->GetItem(i)->FieldName) == part) {
        column = i;
        break;
      }
    if (column < 0) throw EDbfError(db::Format(STRING_INDEX_BASED_ON_UNKNOWN_FIELD, {part}));
    const TDbfFieldDef* d = defs->GetItem(column);
    // Offset and size are copied from the table's definitions now, and ExtractKey reads records by
    // them, so a tag fits only the record layout it was built for.
    fields_.push_back({part, column, d->Offset, d->GetFieldLen(), d->GetNativeFieldType()});
  }
  // The number of fields decides the key type: a single N field gives an 8-byte number, while a C
  // field of 20 joined with an N field of 3 gives 23 bytes of text.
  if (fields_.size() == 1 && IsFloatLetter(fields_[0].NativeType)) {
    keyType_ = ikFloat;
    keyLen_ = 8;
  } else {
    keyType_ = ikString;
    keyLen_ = 0;
    for (const TIndexKeyField& f : fields_) {
      if (!IsTextLetter(f.NativeType))
        throw EDbfError(db::Format(STRING_INDEX_BASED_ON_INVALID_FIELD, {f.Name}));
      keyLen_ += f.Size;
    }
  }
  if (keyLen_ > kMaxKeyLen)
    throw EDbfError(db::Format(STRING_INDEX_EXPRESSION_TOO_LONG, {expression_, keyLen_}));
  if (keyLen_ <= 0) throw EDbfError(STRING_INVALID_INDEX_TYPE);
}

// Fills exactly keyLen_ bytes of dest and adds no terminator. The result must match PrepareKey
// byte for byte for equal values, or searches would miss the record.
void TIndexTag::ExtractKey(const TDbfFile& table, const std::uint8_t* record, char* dest) const {
  if (keyType_ == ikFloat) {
    const TIndexKeyField& f = fields_[0];
    double v = 0;
    switch (f.NativeType) {
      case 'N':
      case 'F':
        v = TDbfFile::FieldTextToFloat(reinterpret_cast<const char*>(record) + f.Offset, f.Size);
        break;
      case 'I':
      case '+': {
        std::int32_t i = 0;
        // When the table yields no value, the record is keyed as 0 and sorts among the real zeros.
        if (table.GetFieldData(f.Column, db::ftInteger, record, &i)) v = i;
        break;
      }
      case 'Y':
        if (!table.GetFieldData(f.Column, db::ftCurrency, record, &v)) v = 0;
        break;
      case 'O':
        if (!table.GetFieldData(f.Column, db::ftFloat, record, &v)) v = 0;
        break;
      default:  // '@', 'T'
        if (!table.GetFieldData(f.Column, db::ftDateTime, record, &v)) v = 0;
        break;
    }
    // NaN and infinities are keyed as 0, here and in PrepareKey, so both sides agree.
    if (!std::isfinite(v)) v = 0;
    EncodeDouble(v, dest);
    return;
  }
  // The fields' raw bytes are laid side by side without a separator; their fixed sizes, blanks
  // included, keep each field at the same place in every key.
  int p = 0;
  for (const TIndexKeyField& f : fields_) {
    std::memcpy(dest + p, record + f.Offset, std::size_t(f.Size));
    p += f.Size;
  }
  if (options_ & ixCaseInsensitive)
    for (int i = 0; i < keyLen_; ++i)
      dest[i] = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(dest[i])));
}

// Makes a search key from a program's value instead of a record. A null value gives the key of 0
// in a number tag and all blanks in a text tag.
void TIndexTag::PrepareKey(const void* value, TExpressionType type, char* dest) const {
  // The whole buffer is cleared, not just the key, because callers such as TDbf::UpdateRange copy
  // all kKeyBufferSize bytes.
  std::memset(dest, 0, kKeyBufferSize);
  if (keyType_ == ikFloat) {
    double v = 0;
    if (value) {
      if (type == etFloat) std::memcpy(&v, value, sizeof v);
      else if (type == etBoolean) v = *static_cast<const bool*>(value) ? 1 : 0;
      else {
        // A text key is read as field texts are, whatever the C library's locale says.
        const char* text = static_cast<const char*>(value);
        v = TDbfFile::FieldTextToFloat(text, int(std::strlen(text)));
      }
    }
    if (!std::isfinite(v)) v = 0;
    EncodeDouble(v, dest);
    return;
  }
  AnsiString text;
  if (value) {
    if (type == etString) text = static_cast<const char*>(value);
    else if (type == etBoolean) text = *static_cast<const bool*>(value) ? "T" : "F";
    else if (type == etFloat) {
      double v;
      std::memcpy(&v, value, sizeof v);
      text = rtl::FloatToStr(v);
    }
  }
  // Longer text is cut to the key length and shorter text is filled with blanks: "AB" in a 5-byte
  // key becomes "AB" and three blanks.
  if (int(text.size()) > keyLen_) text.resize(std::size_t(keyLen_));
  std::memset(dest, ' ', std::size_t(keyLen_));
  std::memcpy(dest, text.data(), text.size());
  if (options_ & ixCaseInsensitive)
    for (int i = 0; i < keyLen_; ++i)
      dest[i] = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(dest[i])));
}

// Gives the order of this tag, not of the raw bytes: a descending tag turns the sign. Bounds and
// ranges build on it, so in a descending tag with 30, 20, 10 the range from 25 to 15 holds 20.
int TIndexTag::CompareKeys(const char* a, const char* b) const {
  const int c = std::memcmp(a, b, std::size_t(keyLen_));
  const int sign = c < 0 ? -1 : (c > 0 ? 1 : 0);
  return (options_ & ixDescending) ? -sign : sign;
}

AnsiString TIndexTag::KeyText(const char* key) const {
  if (keyType_ == ikFloat) return rtl::FloatToStr(DecodeDouble(key));
  return AnsiString(key, std::size_t(keyLen_));
}

// Equal keys are ordered by record number, ascending even in a descending tag. This gives every
// entry one definite place, which lets LowerBound find a given record among equal keys.
bool TIndexTag::EntryLess(const std::string& ak, int ar, const std::string& bk, int br) const {
  const int c = CompareKeys(ak.data(), bk.data());
  return c < 0 || (c == 0 && ar < br);
}

// Merges the keys that Insert has queued into the sorted list. The reading methods call it first,
// so positions taken before it may no longer hold afterwards.
void TIndexTag::Normalize() const {
  if (pending_.empty()) return;
  auto less = [&](const TIndexEntry& a, const TIndexEntry& b) { return EntryLess(a.Key, a.RecNo, b.Key, b.RecNo); };
  auto same = [](const TIndexEntry& a, const TIndexEntry& b) { return a.RecNo == b.RecNo && a.Key == b.Key; };
  std::sort(pending_.begin(), pending_.end(), less);
  // Inserting one by one pays off only for few keys: with 3000 entries, 11 queued keys (2816) are
  // placed singly, while 12 (3072) cause a full merge.
  if (pending_.size() * 256 < entries_.Size()) {
    // A few keys (the appends and edits between two reads): each in its place.
    for (TIndexEntry& e : pending_) {
      const std::size_t i = entries_.PartitionPoint([&](const TIndexEntry& x) { return less(x, e); });
      // The same key of the same record twice is one entry.
      if (i < entries_.Size() && same(entries_.At(i), e)) continue;
      entries_.InsertAt(i, std::move(e));
    }
    pending_.clear();
    return;
  }
  std::vector<TIndexEntry> old = entries_.Flatten();
  std::vector<TIndexEntry> merged;
  merged.reserve(old.size() + pending_.size());
  std::merge(std::make_move_iterator(old.begin()), std::make_move_iterator(old.end()),
             std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()),
             std::back_inserter(merged), less);
  // Identical entries are neighbours after the merge because the order covers key and record, so
  // unique removes every repeat.
  merged.erase(std::unique(merged.begin(), merged.end(), same), merged.end());
  entries_.Assign(std::move(merged));
  pending_.clear();
}

// Position of the first entry not before this key and record; equal to the entry's own position
// when it exists.
std::size_t TIndexTag::LowerBound(const std::string& key, int recNo) const {
  Normalize();
  return entries_.PartitionPoint([&](const TIndexEntry& e) { return EntryLess(e.Key, e.RecNo, key, recNo); });
}

// First entry whose key is not before the given one, whatever its record. For keys 10, 20, 20, 30
// and key 20 this is position 1, and KeyUpperBound gives 3.
std::size_t TIndexTag::KeyLowerBound(const char* key) const {
  Normalize();
  return entries_.PartitionPoint([&](const TIndexEntry& e) { return CompareKeys(e.Key.data(), key) < 0; });
}

std::size_t TIndexTag::KeyUpperBound(const char* key) const {
  Normalize();
  return entries_.PartitionPoint([&](const TIndexEntry& e) { return CompareKeys(e.Key.data(), key) <= 0; });
}

// Range and cursor are left as they are; the cursor keeps its own copy of the key, so it does not
// point into the emptied list.
void TIndexTag::Clear() {
  entries_.Clear();
  pending_.clear();
}

// Only queues the entry, so a long run of inserts costs one sort at the next read.
void TIndexTag::Insert(const char* key, int recNo) {
  pending_.push_back(TIndexEntry{std::string(key, std::size_t(keyLen_)), recNo});
}

// Looks for the exact key and record first. If the stored key differs from the one given, the
// record's entry is still removed by its number, at the cost of a full walk.
bool TIndexTag::Remove(const char* key, int recNo) {
  std::string k(key, std::size_t(keyLen_));
  const std::size_t i = LowerBound(k, recNo);
  if (i < entries_.Size() && entries_.At(i).RecNo == recNo && entries_.At(i).Key == k) {
    entries_.EraseAt(i);
    return true;
  }
  return RemoveRecNo(recNo);
}

bool TIndexTag::RemoveRecNo(int recNo) {
  Normalize();
  // A stale key, found only by its record: a walk over every entry.
  std::size_t i = 0, found = entries_.Size();
  entries_.ForEach([&](const TIndexEntry& e) {
    // The list size stands for "not found yet", so the first entry of the record in key order
    // wins.
    if (found == entries_.Size() && e.RecNo == recNo) found = i;
    ++i;
  });
  if (found == entries_.Size()) return false;
  entries_.EraseAt(found);
  return true;
}

// Looks at the whole list, ignoring any range, so a key outside the current range still counts as
// present.
bool TIndexTag::ContainsKey(const char* key) const {
  const std::size_t i = KeyLowerBound(key);
  return i < entries_.Size() && CompareKeys(entries_.At(i).Key.data(), key) == 0;
}

void TIndexTag::SetEntries(std::vector<TIndexEntry> entries) {
  pending_.clear();
  // Sorts whatever order it is given, because every search here relies on sorted entries.
  std::sort(entries.begin(), entries.end(), [&](const TIndexEntry& a, const TIndexEntry& b) {
    return EntryLess(a.Key, a.RecNo, b.Key, b.RecNo);
  });
  entries_.Assign(std::move(entries));
  state_ = kBof;
}

// ---- range and cursor ----

void TIndexTag::SetRange(const char* low, const char* high) {
  // Both ends are inclusive, as RangeBegin takes the lower bound of low and RangeEnd the upper
  // bound of high. The cursor does not move; TDbf::SetRangeBuffer goes to the first row itself.
  low_.assign(low, std::size_t(keyLen_));
  high_.assign(high, std::size_t(keyLen_));
  hasRange_ = true;
  emptyRange_ = false;
}

void TIndexTag::SetEmptyRange() {
  hasRange_ = true;
  emptyRange_ = true;
}

void TIndexTag::CancelRange() {
  hasRange_ = false;
  emptyRange_ = false;
  low_.clear();
  high_.clear();
}

std::size_t TIndexTag::RangeBegin() const {
  Normalize();
  if (!hasRange_) return 0;
  // An empty range begins and ends at the list's end, so its count is 0 and neither Next nor Prev
  // finds an entry.
  return emptyRange_ ? entries_.Size() : KeyLowerBound(low_.data());
}

std::size_t TIndexTag::RangeEnd() const {
  Normalize();
  if (!hasRange_) return entries_.Size();
  if (emptyRange_) return entries_.Size();
  // Guards against a low key after the high one. With keys A, D, Z and a range from M to C, the
  // begin is 2 and the upper bound 1; without max the unsigned difference would wrap to a huge
  // count.
  return std::max(RangeBegin(), KeyUpperBound(high_.data()));
}

// Remembers the entry's key and record rather than its index, since inserts and removals shift
// indexes. The index must be below the list size.
void TIndexTag::MoveTo(std::size_t i) {
  state_ = kAt;
  const TIndexEntry& e = entries_.At(i);
  key_ = e.Key;
  recNo_ = e.RecNo;
}

// Stands before the first entry, not on it; a call of Next then reaches the first row of the
// range.
void TIndexTag::First() {
  state_ = kBof;
  key_.clear();
}

void TIndexTag::Last() {
  state_ = kEof;
  key_.clear();
}

bool TIndexTag::Next() {
  const std::size_t b = RangeBegin(), e = RangeEnd();
  std::size_t i;
  if (state_ == kEof) return false;
  if (state_ == kBof) {
    i = b;
  } else {
    // Finds the place again by key and record. If the entry is still there, step over it; if it
    // was removed, the index already names its successor, and stepping would skip a row.
    i = LowerBound(key_, recNo_);
    if (i < entries_.Size() && entries_.At(i).RecNo == recNo_ && entries_.At(i).Key == key_) ++i;
    // A position before the range moves on to the range's first entry.
    i = std::max(i, b);
  }
  if (i < e) {
    MoveTo(i);
    return true;
  }
  Last();
  return false;
}

bool TIndexTag::Prev() {
  const std::size_t b = RangeBegin(), e = RangeEnd();
  if (state_ == kBof) return false;
  // The first entry before the position: below the range end, not below its begin.
  std::size_t i = state_ == kEof ? e : std::min(LowerBound(key_, recNo_), e);
  // The index is that of the current entry or of the range end, so the row wanted is one lower.
  // After the end of a range covering positions 2 to 4, the index is 5 and the cursor lands on 4.
  if (i > b) {
    MoveTo(i - 1);
    return true;
  }
  First();
  return false;
}

int TIndexTag::SequentialRecordCount() const { return int(RangeEnd() - RangeBegin()); }

// Counts from 1 within the range: 0 before the first entry, count + 1 after the last. In a range
// that begins at position 3, an entry at position 5 is number 3.
int TIndexTag::SequentialRecNo() const {
  if (state_ == kBof) return 0;
  const std::size_t b = RangeBegin(), e = RangeEnd();
  if (state_ == kEof) return int(e - b) + 1;
  const std::size_t i = std::clamp(LowerBound(key_, recNo_), b, e);
  return int(i - b) + 1;
}

void TIndexTag::SetSequentialRecNo(int n) {
  const std::size_t b = RangeBegin(), e = RangeEnd();
  // The test for n below 1 must come first, because the unsigned cast in the next one would turn a
  // negative number into a huge one.
  if (n < 1) First();
  else if (std::size_t(n) > e - b) Last();
  else MoveTo(b + std::size_t(n) - 1);
}

void TIndexTag::SetPhysicalRecNo(int recNo, const char* key) {
  const std::size_t b = RangeBegin(), e = RangeEnd();
  // With the record's key the entry is found by binary search. Without it, or when the stored key
  // differs, the range is scanned for the record number.
  if (key) {
    const std::size_t i = LowerBound(std::string(key, std::size_t(keyLen_)), recNo);
    if (i >= b && i < e && entries_.At(i).RecNo == recNo) {
      MoveTo(i);
      return;
    }
  }
  for (std::size_t i = b; i < e; ++i)
    if (entries_.At(i).RecNo == recNo) {
      MoveTo(i);
      return;
    }
  First();
}

// Moves to the first entry at or after the key, or strictly after it for stGreater, and leaves the
// cursor alone on failure. For stEqual true does not mean a match: among 10, 20, 40 a search for
// 30 stops on 40, so TDbf::SearchKeyBuffer checks with MatchKey.
bool TIndexTag::SearchKey(const char* key, TSearchKeyType type) {
  const std::size_t b = RangeBegin(), e = RangeEnd();
  std::size_t i = type == stGreater ? KeyUpperBound(key) : KeyLowerBound(key);
  i = std::max(i, b);
  if (i >= e) return false;
  MoveTo(i);
  return true;
}

int TIndexTag::MatchKey(const char* key) const {
  if (state_ == kBof) return 1;
  if (state_ == kEof) return -1;
  return CompareKeys(key, key_.data());
}

// ==== the entry list ===================================================================================

void TIndexEntryList::Clear() {
  blocks_.clear();
  tree_.clear();
  size_ = 0;
}

void TIndexEntryList::Assign(std::vector<TIndexEntry> sorted) {
  // The entries must arrive sorted. Blocks are filled to kBlock, half of what InsertAt allows,
  // which leaves each one room to grow before a split.
  Clear();
  size_ = sorted.size();
  for (std::size_t i = 0; i < sorted.size(); i += kBlock) {
    const std::size_t end = std::min(sorted.size(), i + kBlock);
    blocks_.emplace_back(std::make_move_iterator(sorted.begin() + std::ptrdiff_t(i)),
                         std::make_move_iterator(sorted.begin() + std::ptrdiff_t(end)));
  }
  RebuildTree();
}

std::vector<TIndexEntry> TIndexEntryList::Flatten() const {
  std::vector<TIndexEntry> all;
  all.reserve(size_);
  for (const auto& b : blocks_) all.insert(all.end(), b.begin(), b.end());
  return all;
}

// Builds a Fenwick tree of block sizes, counted from 1, in one pass: each node hands its sum to
// its parent, found by adding the lowest set bit. Block sizes 3, 5, 2, 4 give 3, 8, 2, 14.
void TIndexEntryList::RebuildTree() {
  tree_.assign(blocks_.size() + 1, 0);
  for (std::size_t i = 1; i <= blocks_.size(); ++i) {
    tree_[i] += blocks_[i - 1].size();
    const std::size_t parent = i + (i & (~i + 1));
    if (parent <= blocks_.size()) tree_[parent] += tree_[i];
  }
}

void TIndexEntryList::AddToTree(std::size_t block, std::ptrdiff_t delta) {
  // A delta of -1 becomes the largest unsigned value, and the wrapping addition then subtracts 1
  // as intended.
  for (std::size_t i = block + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += std::size_t(delta);
}

std::size_t TIndexEntryList::EntriesBefore(std::size_t block) const {
  std::size_t sum = 0;
  // Removing the lowest set bit each time visits the nodes that together cover the first blocks:
  // with sizes 3, 5, 2, 4, three blocks give 2 + 8 = 10.
  for (std::size_t i = block; i > 0; i -= i & (~i + 1)) sum += tree_[i];
  return sum;
}

// The block holding position i (< size_) and the offset in it: a descent of the tree.
void TIndexEntryList::Locate(std::size_t i, std::size_t& block, std::size_t& offset) const {
  std::size_t pos = 0, rest = i;
  std::size_t step = 1;
  while (step * 2 < tree_.size()) step *= 2;
  for (; step > 0; step /= 2) {
    // Skips a group of blocks only if it ends at or before the position. With sizes 3, 5, 2, 4 and
    // position 9, the group of 14 is refused, the 8 is taken, the next 2 is refused: block 2,
    // offset 1.
    if (pos + step < tree_.size() && tree_[pos + step] <= rest) {
      pos += step;
      rest -= tree_[pos];
    }
  }
  block = pos;  // blocks before it hold i - rest entries
  offset = rest;
}

const TIndexEntry& TIndexEntryList::At(std::size_t i) const {
  std::size_t block = 0, offset = 0;
  Locate(i, block, offset);
  return blocks_[block][offset];
}

// The caller chooses a position that keeps the list sorted; nothing is compared here.
void TIndexEntryList::InsertAt(std::size_t i, TIndexEntry entry) {
  if (blocks_.empty()) {
    blocks_.emplace_back();
    blocks_.back().push_back(std::move(entry));
    size_ = 1;
    RebuildTree();
    return;
  }
  std::size_t block = 0, offset = 0;
  // Locate only handles positions below the size, so an append goes straight to the end of the
  // last block.
  if (i >= size_) {
    block = blocks_.size() - 1;
    offset = blocks_[block].size();
  } else {
    Locate(i, block, offset);
  }
  auto& b = blocks_[block];
  b.insert(b.begin() + std::ptrdiff_t(offset), std::move(entry));
  ++size_;
  if (b.size() <= 2 * kBlock) {
    AddToTree(block, 1);
    return;
  }
  // A full block is split in two halves; the tree is built again (once per kBlock inserts).
  std::vector<TIndexEntry> upper(std::make_move_iterator(b.begin() + std::ptrdiff_t(kBlock)),
                                 std::make_move_iterator(b.end()));
  // The upper entries were moved out above; this drops their empty shells. A block of 2 * kBlock +
  // 1 leaves kBlock here and kBlock + 1 in the new one.
  b.resize(kBlock);
  // May move the blocks in memory, so the reference b must not be used after it.
  blocks_.insert(blocks_.begin() + std::ptrdiff_t(block) + 1, std::move(upper));
  RebuildTree();
}

void TIndexEntryList::EraseAt(std::size_t i) {
  if (i >= size_) return;
  std::size_t block = 0, offset = 0;
  Locate(i, block, offset);
  auto& b = blocks_[block];
  b.erase(b.begin() + std::ptrdiff_t(offset));
  --size_;
  if (!b.empty()) {
    AddToTree(block, -1);
    return;
  }
  // An emptied block is removed, which renumbers those after it, so the tree must be rebuilt
  // rather than adjusted.
  blocks_.erase(blocks_.begin() + std::ptrdiff_t(block));
  RebuildTree();
}

// ==== codec =========================================================================================

std::string EncodeCatalog(const std::vector<TIndexTagDef>& defs) {
  std::string out;
  PutU32(out, std::uint32_t(defs.size()));
  for (const TIndexTagDef& d : defs) {
    // The length has one byte, so a longer name is cut to 255 to keep length and text in step.
    const std::size_t nameLen = std::min<std::size_t>(d.Name.size(), 255);
    out.push_back(static_cast<char>(nameLen));
    out.append(d.Name, 0, nameLen);
    const std::size_t exprLen = std::min<std::size_t>(d.Expression.size(), 65535);
    PutU16(out, unsigned(exprLen));
    out.append(d.Expression, 0, exprLen);
    PutU32(out, d.Options);
    out.push_back(static_cast<char>(d.KeyType));
    PutU16(out, unsigned(d.KeyLen));
  }
  return out;
}

// On false, defs may already hold some of the tags, so the caller must not use them.
bool DecodeCatalog(const std::string& bytes, std::vector<TIndexTagDef>& defs) {
  defs.clear();
  Reader r{bytes};
  const std::uint32_t count = r.U32();
  if (!r.ok || count > 1000) return false;
  for (std::uint32_t i = 0; i < count && r.ok; ++i) {
    TIndexTagDef d;
    d.Name = r.Bytes(r.U8());
    d.Expression = r.Bytes(r.U16());
    d.Options = r.U32();
    const unsigned type = r.U8();
    d.KeyLen = int(r.U16());
    // Checked before the cast to the enum. The length limit keeps keys within the key buffers, and
    // the lower bound also stops a read that ran out of data and returned 0.
    if (type > ikFloat || d.KeyLen < 1 || d.KeyLen > kMaxKeyLen) return false;
    d.KeyType = TIndexKeyType(type);
    defs.push_back(std::move(d));
  }
  // Left-over bytes count as damage too: the catalog must end exactly after its last tag.
  return r.ok && r.p == bytes.size();
}

// Writes no names or key lengths, so the bytes can only be read with the tag definitions in the
// same order.
std::string EncodeEntries(const std::vector<const TIndexTag*>& tags) {
  std::string out;
  for (const TIndexTag* t : tags) {
    PutU32(out, std::uint32_t(t->EntryCount()));
    t->ForEachEntry([&](const TIndexEntry& e) {
      out.append(e.Key);
      PutU32(out, std::uint32_t(e.RecNo));
    });
  }
  return out;
}

bool DecodeEntries(const std::string& bytes, const std::vector<TIndexTagDef>& defs,
                   std::vector<std::vector<TIndexEntry>>& entries) {
  entries.assign(defs.size(), {});
  Reader r{bytes};
  for (std::size_t t = 0; t < defs.size() && r.ok; ++t) {
    const std::uint32_t count = r.U32();
    const std::size_t each = std::size_t(defs[t].KeyLen) + 4;
    // Tests the count before reserving memory, and divides so that nothing can overflow: with
    // 8-byte keys an entry takes 12 bytes, so 120 bytes left allow at most 10.
    if (!r.ok || (bytes.size() - r.p) / each < count) return false;
    entries[t].reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      TIndexEntry e;
      e.Key = r.Bytes(std::size_t(defs[t].KeyLen));
      const std::uint32_t recNo = r.U32();
      // Record numbers start at 1 and must fit an int; the order of the entries is not checked
      // here, since SetEntries sorts them.
      if (recNo < 1 || recNo > std::uint32_t(std::numeric_limits<int>::max())) return false;
      e.RecNo = int(recNo);
      entries[t].push_back(std::move(e));
    }
  }
  return r.ok && r.p == bytes.size();
}

// The common reflected CRC-32, one table lookup per byte, with the table built at the first call.
// Empty data gives 0.
std::uint32_t IndexCrc32(const void* data, std::size_t size) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace dbf
