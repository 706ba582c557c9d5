// TIndexFile: the engine's own index files (format in Dbf_idxfile.h). The keys of every tag are
// held in memory, sorted (Dbf_idxkeys.*); this unit reads and writes the file, keeps the tags in
// step with the table's records and hands the selected tag to the index cursor.
#include "dbf/Dbf_idxfile.h"

#include <algorithm>
#include <cstring>

#include "db/DB.h"
#include "dbf/Dbf_dbffile.h"
#include "dbf/Dbf_idxkeys.h"
#include "dbf/Dbf_str.h"
#include "dbf/Dbf_struct.h"
#include "os/Files.h"

namespace dbf {

namespace {

// The first bytes of the 64-byte header. ProbeFile and Load both compare them, and
// WriteHeaderBlock writes them, so a change here makes existing files count as foreign.
constexpr char kSignature[8] = {'K', 'L', 'V', 'I', 'N', 'D', 'X', 0x1A};
constexpr unsigned kFormatVersion = 1;
constexpr int kHeaderBytes = 64;

bool SameText(const AnsiString& a, const AnsiString& b) { return db::AnsiUpperCase(a) == db::AnsiUpperCase(b); }

bool EndsWithMdx(const AnsiString& name) {
  // For a shorter name size() - 4 would wrap round to a huge position and substr would throw.
  if (name.size() < 4) return false;
  return db::AnsiUpperCase(name.substr(name.size() - 4)) == ".MDX";
}

// What lies at the start of an existing file: nothing yet, our signature, or something else.
enum class Probe { Empty, Ours, Foreign };

// Reads only the header, in a stream that denies nothing to others and is closed on return, so the
// file is classified before the engine opens it for use.
Probe ProbeFile(const AnsiString& fileName) {
  try {
    TDbfFileStream probe(fileName, os::fmOpenRead | os::fmShareDenyNone);
    const std::int64_t size = probe.Size();
    if (size == 0) return Probe::Empty;
    std::uint8_t head[kHeaderBytes] = {};
    // A file of 1 to 63 bytes cannot hold a header and counts as foreign; only a length of exactly
    // 0 is Empty.
    if (size < kHeaderBytes || probe.Read(head, kHeaderBytes) < kHeaderBytes) return Probe::Foreign;
    if (std::memcmp(head, kSignature, sizeof kSignature) != 0) return Probe::Foreign;
    // The version is stored low byte first: bytes 1 and 0 give 1. Load does not look at it again,
    // so this test alone keeps a file of another format version from being read as this one.
    if (unsigned(head[8] | head[9] << 8) != kFormatVersion) return Probe::Foreign;
    return Probe::Ours;
  } catch (const rtl::Exception&) {
    // Unreadable: let the open itself report it.
    return Probe::Ours;
  }
}

}  // namespace

TIndexFile::TIndexFile(TDbfFile* dbfFile) : dbfFile_(dbfFile), keyBuffer_(new char[kKeyBufferSize]()) {}

TIndexFile::~TIndexFile() {
  try {
    // Closing has to happen here, because Flush encodes the tags and those are gone once the base
    // class destructor runs.
    Close();
  } catch (...) {
    // A destructor reports nothing; the dirty flag on disk makes the next open rebuild.
  }
}

// The name alone decides, in any letter case. The answer changes how tags are found: by name in an
// .MDX file, while any other file is treated as having a single tag.
bool TIndexFile::IsProduction() const { return EndsWithMdx(FileName); }

bool TIndexFile::Writable() const { return IsOpen && Mode != pfReadOnly; }

// ==== open, load, save, close =====================================================================

void TIndexFile::Open() {
  if (IsOpen) return;
  forceClose_ = false;
  const bool memory = Mode == pfMemoryCreate || Mode == pfMemoryOpen;
  if (!memory && os::FileExists(FileName) && ProbeFile(FileName) == Probe::Foreign) {
    // Another program's index: not opened, not locked, not changed.
    forceClose_ = true;
    return;
  }
  // Asked before OpenFile, so that a failure is judged by whether the file was there beforehand.
  const bool existed = !memory && os::FileExists(FileName);
  try {
    OpenFile();
  } catch (const rtl::Exception&) {
    // An existing index this engine may not open (another program holds it, no permission):
    // the table goes on without it. A missing one is the caller's error.
    if (!existed) throw;
    forceClose_ = true;
    return;
  }
  try {
    Load();
  } catch (const EDbfError&) {
    // A tag over a field the table no longer has, or tag definitions that cannot be read:
    // this file is unusable for the table; it stays as it is.
    tags_.clear();
    selected_ = -1;
    modified_ = false;
    // CloseFile is called directly, not Close, because Close would run Flush first.
    CloseFile();
    forceClose_ = true;
  }
}

// Reads header, catalog and entries in that order. Damage to the header or catalog throws, since
// the tags are then unknown; damage to the entries only leads to a rebuild, since the keys can be
// made again from the table.
void TIndexFile::Load() {
  tags_.clear();
  selected_ = -1;
  modified_ = false;
  dirtyOnDisk_ = false;
  const std::int64_t size = Stream ? Stream->Size() : 0;
  if (size < kHeaderBytes) {
    if (size != 0) throw EDbfError(STRING_INVALID_INDEX_TYPE);
    return;  // a new, empty index file
  }
  std::uint8_t head[kHeaderBytes];
  if (ReadBlock(head, kHeaderBytes, 0) < kHeaderBytes || std::memcmp(head, kSignature, sizeof kSignature) != 0)
    throw EDbfError(STRING_INVALID_INDEX_TYPE);
  const bool dirty = head[11] != 0;
  const std::uint32_t tableCount = GetLE32(head + 16);
  const std::uint32_t catalogLen = GetLE32(head + 20), catalogCrc = GetLE32(head + 24);
  const std::uint32_t entriesLen = GetLE32(head + 28), entriesCrc = GetLE32(head + 32);
  // Checked before the string is allocated, so a damaged length cannot ask for more bytes than the
  // file has.
  if (std::int64_t(kHeaderBytes) + catalogLen > size) throw EDbfError(STRING_INVALID_INDEX_TYPE);

  std::string catalog(catalogLen, '\0');
  if (catalogLen && ReadBlock(catalog.data(), int(catalogLen), kHeaderBytes) < int(catalogLen))
    throw EDbfError(STRING_INVALID_INDEX_TYPE);
  std::vector<TIndexTagDef> defs;
  if (IndexCrc32(catalog.data(), catalog.size()) != catalogCrc || !DecodeCatalog(catalog, defs))
    throw EDbfError(STRING_INVALID_INDEX_TYPE);

  // A differing record count means the table grew or shrank without this index: 120 stored against
  // 121 in the table makes the saved entries stale, whatever their checksum says.
  bool consistent = !dirty && tableCount == std::uint32_t(dbfFile_->GetRecordCount());
  for (const TIndexTagDef& d : defs) {
    auto tag = std::make_unique<TIndexTag>(d.Name, d.Expression, d.Options, *dbfFile_);
    // The new tag takes its key type and length from the table as it is now. If the field was
    // changed since the save, say from 10 to 20 characters, the stored keys no longer fit and are
    // rebuilt.
    if (tag->KeyType() != d.KeyType || tag->KeyLen() != d.KeyLen) consistent = false;
    tags_.push_back(std::move(tag));
  }
  if (consistent) {
    const std::int64_t entriesAt = std::int64_t(kHeaderBytes) + catalogLen;
    std::string entries;
    if (entriesAt + entriesLen <= size) {
      entries.resize(entriesLen);
      if (entriesLen && ReadBlock(entries.data(), int(entriesLen), entriesAt) < int(entriesLen)) consistent = false;
    } else {
      consistent = false;
    }
    std::vector<std::vector<TIndexEntry>> lists;
    if (consistent && IndexCrc32(entries.data(), entries.size()) == entriesCrc &&
        DecodeEntries(entries, defs, lists)) {
      // The lists were decoded in the order of defs, and the tags were created in that same order,
      // so equal positions belong together.
      for (std::size_t i = 0; i < tags_.size(); ++i) tags_[i]->SetEntries(std::move(lists[i]));
    } else {
      consistent = false;
    }
  }
  // Set before the rebuild, so that MarkChanged knows whether the flag byte on disk still has to
  // be written.
  dirtyOnDisk_ = dirty;
  if (!consistent) RebuildFromTable();
}

// Empties every tag and reads the table once from start to end, adding each record's key to all
// tags. The tag definitions stay. The new keys reach the disk with the next Flush.
void TIndexFile::RebuildFromTable() {
  if (!dbfFile_) return;
  MarkChanged();
  for (auto& tag : tags_) tag->Clear();
  const int recordSize = dbfFile_->GetRecordSize();
  if (recordSize <= 0 || tags_.empty()) return;
  std::vector<std::uint8_t> record(static_cast<std::size_t>(recordSize));
  char key[kKeyBufferSize];
  const int count = dbfFile_->GetRecordCount();
  for (int n = 1; n <= count; ++n) {
    // A record that cannot be read in full gets no entry. The deletion flag is not looked at, so
    // records marked as deleted are indexed too.
    if (dbfFile_->ReadRecord(n, record.data()) < recordSize) continue;
    for (auto& tag : tags_) {
      tag->ExtractKey(*dbfFile_, record.data(), key);
      tag->Insert(key, n);
    }
  }
}

void TIndexFile::WriteHeaderBlock(bool dirty, std::uint32_t catalogLen, std::uint32_t catalogCrc,
                                  std::uint32_t entriesLen, std::uint32_t entriesCrc) {
  std::uint8_t head[kHeaderBytes] = {};
  std::memcpy(head, kSignature, sizeof kSignature);
  PutLE16(head + 8, kFormatVersion);
  head[10] = IsProduction() ? 'M' : 'N';
  head[11] = dirty ? 1 : 0;
  PutLE32(head + 12, std::uint32_t(tags_.size()));
  // The count at the time of writing, which Load later compares with the table's.
  PutLE32(head + 16, std::uint32_t(dbfFile_ ? dbfFile_->GetRecordCount() : 0));
  PutLE32(head + 20, catalogLen);
  PutLE32(head + 24, catalogCrc);
  PutLE32(head + 28, entriesLen);
  PutLE32(head + 32, entriesCrc);
  WriteBlock(head, kHeaderBytes, 0);
}

// Call this before changing any tag in memory: the disk must say the saved keys are out of date
// before they are. After the first call it costs nothing more, because dirtyOnDisk_ stays true
// until a Flush clears it.
void TIndexFile::MarkChanged() {
  modified_ = true;
  if (dirtyOnDisk_ || !Writable()) return;
  // Only the flag byte changes on disk: the last saved catalog and keys stay readable, so a
  // rebuild after a crash still knows the tags.
  if (Stream && Stream->Size() >= kHeaderBytes) {
    const std::uint8_t one = 1;
    WriteBlock(&one, 1, 11);
  } else {
    // A file without a header yet gets one that describes an empty catalog and no entries. The
    // checksums are those of zero bytes, because Load verifies the catalog's checksum even at
    // length 0.
    WriteHeaderBlock(true, 0, IndexCrc32("", 0), 0, IndexCrc32("", 0));
  }
  dirtyOnDisk_ = true;
}

// Rewrites the whole file from memory. Without changes, or when the file is closed or read-only,
// it does nothing, so changes made under read-only access stay in memory.
void TIndexFile::Flush() {
  if (!modified_ || !Writable()) return;
  std::vector<TIndexTagDef> defs;
  std::vector<const TIndexTag*> tags;
  for (const auto& t : tags_) {
    // The type and length go into the catalog so that Load can tell whether the table's field
    // still matches the stored keys.
    defs.push_back({t->Name(), t->Expression(), t->Options(), t->KeyType(), t->KeyLen()});
    tags.push_back(t.get());
  }
  const std::string catalog = EncodeCatalog(defs);
  const std::string entries = EncodeEntries(tags);
  const std::uint32_t catalogCrc = IndexCrc32(catalog.data(), catalog.size());
  const std::uint32_t entriesCrc = IndexCrc32(entries.data(), entries.size());
  // The dirty flag stays set on disk until the header, written last, clears it.
  if (!dirtyOnDisk_) {
    WriteHeaderBlock(true, std::uint32_t(catalog.size()), catalogCrc, 0, 0);
    dirtyOnDisk_ = true;
  }
  WriteBlock(catalog.data(), int(catalog.size()), kHeaderBytes);
  // The entries follow the catalog directly: a catalog of 100 bytes puts them at 164, and with 400
  // bytes of entries the file ends at 564.
  WriteBlock(entries.data(), int(entries.size()), kHeaderBytes + std::int64_t(catalog.size()));
  try {
    // Cuts off what an earlier, longer save left behind the new end.
    Stream->SetSize(kHeaderBytes + std::int64_t(catalog.size() + entries.size()));
  } catch (const rtl::Exception&) {
    WriteFailed = true;
  }
  // modified_ stays true as well, so a later Flush tries again.
  if (WriteFailed) return;  // the flag stays set: the next open rebuilds
  // In shared use another program may have changed the table, or saved its own keys, since
  // this one read them: the flag stays set, so every open rebuilds from the records.
  const bool shared = IsSharedAccess();
  WriteHeaderBlock(shared, std::uint32_t(catalog.size()), catalogCrc, std::uint32_t(entries.size()), entriesCrc);
  if (WriteFailed) return;
  modified_ = false;
  dirtyOnDisk_ = shared;
}

void TIndexFile::Close() {
  if (!IsOpen) return;
  try {
    Flush();
  } catch (...) {
    // Even when saving fails the tags are dropped and the file is closed before the error goes on,
    // so the object does not stay half open.
    tags_.clear();
    selected_ = -1;
    CloseFile();
    throw;
  }
  tags_.clear();
  selected_ = -1;
  modified_ = false;
  dirtyOnDisk_ = false;
  CloseFile();
}

void TIndexFile::RepageFile() {
  if (!Writable()) return;
  // Marks the file as changed even if it is not, since Flush would otherwise return at once and
  // rewrite nothing.
  MarkChanged();
  Flush();
}

void TIndexFile::CompactFile() { RepageFile(); }

// ==== tags ===========================================================================================

void TIndexFile::GetIndexNames(std::vector<AnsiString>& names) const {
  names.clear();
  for (const auto& t : tags_) names.push_back(t->Name());
}

int TIndexFile::IndexOf(const AnsiString& tagName) const {
  // Outside an .MDX file any non-empty name means the one tag at position 0, whatever that tag is
  // called.
  if (!IsProduction()) return tags_.empty() || tagName.empty() ? -1 : 0;
  for (std::size_t i = 0; i < tags_.size(); ++i)
    if (SameText(tags_[i]->Name(), tagName)) return int(i);
  return -1;
}

// Adds a tag, or replaces the one IndexOf finds for the name. No keys are inserted here: filling
// the tag is a separate step, such as RebuildFromTable or an Insert for each record.
void TIndexFile::CreateIndex(const AnsiString& expression, const AnsiString& tagName, TIndexOptions options) {
  if (!IsOpen) throw EDbfError(STRING_INVALID_INDEX_TYPE);
  // Checked before anything changes: a bad expression leaves the file as it was.
  auto tag = std::make_unique<TIndexTag>(tagName, expression, options, *dbfFile_);
  const int existing = IndexOf(tagName);
  // The limit counts only for an additional tag; replacing one in a full file is allowed.
  if (existing < 0 && IsProduction() && int(tags_.size()) >= kMaxIndexTags)
    throw EDbfError(STRING_TOO_MANY_INDEXES);
  MarkChanged();
  // The selection is kept by name because positions shift. With tags A, B, C and B selected,
  // creating A again gives B, C, A, and B moves from position 1 to 0.
  const AnsiString selectedName = IndexName();
  if (existing >= 0) tags_.erase(tags_.begin() + existing);
  tags_.push_back(std::move(tag));
  SetIndexName(selectedName);
}

void TIndexFile::DeleteIndex(const AnsiString& tagName) {
  const int i = IndexOf(tagName);
  if (i < 0) return;
  MarkChanged();
  // Deleting the selected tag leaves none selected; otherwise the selected one is found again by
  // name after the erase.
  const AnsiString selectedName = i == selected_ ? AnsiString() : IndexName();
  tags_.erase(tags_.begin() + i);
  selected_ = -1;
  SetIndexName(selectedName);
}

bool TIndexFile::GetIndexInfo(const AnsiString& tagName, AnsiString& expression, TIndexOptions& options) const {
  const int i = IndexOf(tagName);
  if (i < 0) {
    // The outputs are reset on failure, so a caller that ignores the result does not go on with
    // values from an earlier call.
    expression.clear();
    options = 0;
    return false;
  }
  expression = tags_[std::size_t(i)]->Expression();
  options = tags_[std::size_t(i)]->Options();
  return true;
}

// An unknown name deselects without an error. Callers find out by testing CurrentTag for nullptr,
// as TDbf::SelectCursor does.
void TIndexFile::SetIndexName(const AnsiString& tagName) { selected_ = tagName.empty() ? -1 : IndexOf(tagName); }

AnsiString TIndexFile::IndexName() const { return selected_ >= 0 ? tags_[std::size_t(selected_)]->Name() : AnsiString(); }

TIndexUpdateMode TIndexFile::UpdateMode() const { return updateMode_; }
void TIndexFile::SetUpdateMode(TIndexUpdateMode mode) { updateMode_ = mode; }

// Removes the keys of the selected tag only and keeps its definition; Clear does the same for all
// tags.
void TIndexFile::ClearIndex() {
  if (TIndexTag* t = CurrentTag()) {
    MarkChanged();
    t->Clear();
  }
}

void TIndexFile::Clear() {
  if (tags_.empty()) return;
  MarkChanged();
  for (auto& t : tags_) t->Clear();
}

// selected_ is a position in tags_, so code that removes tags must reset it or look it up again.
// The pointer returned belongs to tags_ and ends with the tag, when that is deleted or replaced or
// the file is closed.
TIndexTag* TIndexFile::CurrentTag() const { return selected_ >= 0 ? tags_[std::size_t(selected_)].get() : nullptr; }

// The tags a record change applies to. Under umCurrent with nothing selected the list is empty,
// and the record hooks then change nothing.
std::vector<TIndexTag*> TIndexFile::Affected() const {
  std::vector<TIndexTag*> list;
  if (updateMode_ == umCurrent) {
    if (TIndexTag* t = CurrentTag()) list.push_back(t);
  } else {
    for (const auto& t : tags_) list.push_back(t.get());
  }
  return list;
}

// ==== record hooks ===================================================================================

void TIndexFile::ThrowKeyViolation(const TIndexTag& tag, int recNo, const char* key) const {
  throw EDbfError(db::Format(STRING_KEY_VIOLATION, {tag.Name(), recNo, tag.KeyText(key)}));
}

// Asks whether a record about to be added would repeat a key in a unique tag, and names the first
// such tag. It is not meant for a record already indexed, whose own key would be found.
bool TIndexFile::CheckKeyViolation(const std::uint8_t* record, AnsiString& tagName, AnsiString& keyText) {
  tagName.clear();
  keyText.clear();
  char key[kKeyBufferSize];
  for (TIndexTag* t : Affected()) {
    if (!t->Unique()) continue;
    t->ExtractKey(*dbfFile_, record, key);
    if (t->ContainsKey(key)) {
      tagName = t->Name();
      keyText = t->KeyText(key);
      return true;
    }
  }
  return false;
}

// Makes no test for unique tags itself; CheckKeyViolation is the question to ask beforehand. The
// keys go into memory only, so the result reflects a failed write of the dirty flag, or an earlier
// failure still recorded.
bool TIndexFile::Insert(int recNo, const std::uint8_t* record) {
  const std::vector<TIndexTag*> tags = Affected();
  if (tags.empty()) return true;
  MarkChanged();
  char key[kKeyBufferSize];
  for (TIndexTag* t : tags) {
    t->ExtractKey(*dbfFile_, record, key);
    t->Insert(key, recNo);
  }
  return !WriteFailed;
}

// The entry is found by the key computed from these bytes together with the record number. The
// caller must pass the contents that were indexed; edited contents could give another key and miss
// the entry.
void TIndexFile::Delete(int recNo, const std::uint8_t* record) {
  const std::vector<TIndexTag*> tags = Affected();
  if (tags.empty()) return;
  MarkChanged();
  char key[kKeyBufferSize];
  for (TIndexTag* t : tags) {
    t->ExtractKey(*dbfFile_, record, key);
    t->Remove(key, recNo);
  }
}

// Works in two passes: the first computes all old and new keys and tests the unique tags, the
// second moves the entries. A refusal on the last tag therefore leaves the earlier ones untouched.
void TIndexFile::Update(int recNo, const std::uint8_t* prevRecord, const std::uint8_t* newRecord) {
  const std::vector<TIndexTag*> tags = Affected();
  std::vector<std::pair<std::string, std::string>> keys;
  char oldKey[kKeyBufferSize], newKey[kKeyBufferSize];
  for (TIndexTag* t : tags) {
    t->ExtractKey(*dbfFile_, prevRecord, oldKey);
    t->ExtractKey(*dbfFile_, newRecord, newKey);
    const std::size_t n = std::size_t(t->KeyLen());
    // Built with an explicit length, because a key may contain zero bytes. One pair is added for
    // each tag, so keys[i] belongs to tags[i] in the second pass.
    keys.emplace_back(std::string(oldKey, n), std::string(newKey, n));
    // A unique tag refuses a key another record holds, before anything changes.
    if (t->Unique() && t->CompareKeys(oldKey, newKey) != 0 && t->ContainsKey(newKey))
      ThrowKeyViolation(*t, recNo, newKey);
  }
  bool changed = false;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    // An edit that touches no key leaves the tag alone, and if that holds for all tags the file is
    // not even marked as changed.
    if (keys[i].first == keys[i].second) continue;
    if (!changed) MarkChanged();
    changed = true;
    tags[i]->Remove(keys[i].first.data(), recNo);
    tags[i]->Insert(keys[i].second.data(), recNo);
  }
}

// Marking a record as deleted or recalling it changes no keys, in line with RebuildFromTable,
// which indexes records whatever their deletion flag.
void TIndexFile::RecordDeleted(int, const std::uint8_t*) {}
void TIndexFile::RecordRecalled(int, const std::uint8_t*) {}

// ==== the selected tag ===================================================================================

int TIndexFile::GetKeyLen() const {
  const TIndexTag* t = CurrentTag();
  return t ? t->KeyLen() : 0;
}

TExpressionType TIndexFile::GetKeyType() const {
  const TIndexTag* t = CurrentTag();
  if (!t) return etUnknown;
  return t->KeyType() == ikFloat ? etFloat : etString;
}

AnsiString TIndexFile::GetExpression() const {
  const TIndexTag* t = CurrentTag();
  return t ? t->Expression() : AnsiString();
}

// Ranges live in the tag in memory and are not saved, so none of the range calls marks the file as
// changed.
void TIndexFile::SetRange(const char* lowKey, const char* highKey) {
  if (TIndexTag* t = CurrentTag()) t->SetRange(lowKey, highKey);
}

void TIndexFile::SetEmptyRange() {
  if (TIndexTag* t = CurrentTag()) t->SetEmptyRange();
}

void TIndexFile::CancelRange() {
  if (TIndexTag* t = CurrentTag()) t->CancelRange();
}

bool TIndexFile::SearchKey(const char* key, TSearchKeyType type) {
  TIndexTag* t = CurrentTag();
  return t && t->SearchKey(key, type);
}

int TIndexFile::MatchKey(const char* key) const {
  const TIndexTag* t = CurrentTag();
  // Without a tag the result is 1, which TDbf::SearchKeyBuffer takes as no match for all three
  // search types.
  return t ? t->MatchKey(key) : 1;
}

char* TIndexFile::ExtractKeyFromBuffer(const std::uint8_t* record) {
  const TIndexTag* t = CurrentTag();
  if (!t || !record) return nullptr;
  // Clears what a longer key may have left behind the end of this one.
  std::memset(keyBuffer_.get(), 0, kKeyBufferSize);
  t->ExtractKey(*dbfFile_, record, keyBuffer_.get());
  return keyBuffer_.get();
}

// Shares its buffer with ExtractKeyFromBuffer, so the result lasts only until the next call of
// either. A caller that needs two keys at once, such as the ends of a range, must copy the first.
char* TIndexFile::PrepareKey(const void* value, TExpressionType type) {
  const TIndexTag* t = CurrentTag();
  if (!t) return nullptr;
  t->PrepareKey(value, type, keyBuffer_.get());
  return keyBuffer_.get();
}

}  // namespace dbf
