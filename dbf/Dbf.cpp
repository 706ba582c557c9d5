// TDbf: construction, properties and the open and close sequences; record buffers, field
// values, editing and navigation; the record filter and the searches; table creation,
// emptying, restructure, pack and copy. The framework (db::TDataSet) calls the overrides.
#include "dbf/Dbf.h"

#include <algorithm>
#include <cstring>

#include "dbf/Dbf_idxlink.h"
#include "dbf/Dbf_str.h"
#include "os/CodePages.h"
#include "os/Files.h"
#include "os/Paths.h"

namespace dbf {

namespace {

// Record buffer layout: [physical record number | bookmark flag | sequential number | raw
// record | calculated fields | one spare byte]. The header keeps its ints 4-byte aligned.
constexpr int kRecNoOffset = 0;
// The flag takes one byte; the three after it are padding that puts the next int at offset 8.
constexpr int kFlagOffset = 4;
constexpr int kSeqNoOffset = 8;
// Everything from here on is laid out as in the file. The calculated fields follow at 12 +
// GetRecordSize(), so code that adds a header field must move this offset and nothing else.
constexpr int kRawOffset = 12;

// Copies the bytes instead of casting the pointer, which keeps the access valid for a plain char
// buffer.
std::int32_t GetInt(const char* buffer, int offset) {
  std::int32_t v;
  std::memcpy(&v, buffer + offset, sizeof v);
  return v;
}
void PutInt(char* buffer, int offset, std::int32_t v) { std::memcpy(buffer + offset, &v, sizeof v); }

// Null passes through, so callers can hand in an active or calculated buffer that may not exist
// and test the result once.
char* RawOf(char* buffer) { return buffer ? buffer + kRawOffset : nullptr; }

// The bytes are compared as unsigned: letters above 127, such as Cyrillic ones in a single-byte
// code page, would otherwise be negative and be trimmed as controls. A text of blanks alone gives
// an empty string.
AnsiString TrimBlanksAndControls(const AnsiString& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// The last dot counts only when no slash follows it: "dir/a.ndx" has an extension, "dir.old/a" has
// none. ParseIndexName and InternalClose use this to tell an index file from a tag name.
bool HasExtension(const AnsiString& name) {
  std::size_t dot = name.rfind('.');
  if (dot == AnsiString::npos) return false;
  std::size_t slash = name.find('/', dot);
  return slash == AnsiString::npos;
}

// Read-only wins when both flags are set, which is why TryExclusive clears readOnly_ on a closed
// table.
TPagedFileMode OpenModeFor(bool readOnly, bool exclusive) {
  if (readOnly) return pfReadOnly;
  return exclusive ? pfExclusiveOpen : pfReadWriteOpen;
}

}  // namespace

// ---- read window ---------------------------------------------------------------------------------

bool TDbfReadWindow::Read(TDbfFile& file, int recNo, char* dest, bool backwards) {
  // False means only that the window cannot serve the record; GetRecord then reads it directly. A
  // file whose page size differs from its record size is left to that path, since the window
  // computes offsets from whole records.
  const int size = file.GetRecordSize();
  if (size <= 0 || file.GetPageSize() != size) return false;
  // Bytes kept for another record size would be cut at the wrong offsets.
  if (size != recordSize_) Clear();
  if (recNo >= first_ && recNo < first_ + count_) {
    std::memcpy(dest, data_.data() + static_cast<std::size_t>(recNo - first_) * size, static_cast<std::size_t>(size));
    return true;
  }
  // A new window of whole records: ahead of recNo when walking forward, behind it backward.
  const int per = std::max(1, kWindowBytes / size);
  // With 100 records per window, record 250 loads 250 to 349 going forward and 151 to 250 going
  // backward, so the next steps in the same direction are served from memory.
  const int start = backwards ? std::max(1, recNo - per + 1) : recNo;
  // Cuts the window at the end of the table: with 300 records and start 250 only 51 remain. A
  // record number beyond the end gives zero or less and is refused below.
  const int n = std::min(per, file.GetRecordCount() - start + 1);
  Clear();
  if (n <= 0 || recNo < start) return false;
  data_.resize(static_cast<std::size_t>(n) * size);
  const int got = file.ReadBlock(data_.data(), n * size, file.CalcPageOffset(start));
  recordSize_ = size;
  first_ = start;
  // A short read counts whole records only. If the wanted one is not among them, the window is
  // emptied so that no later call takes it for valid.
  count_ = got / size;
  if (recNo >= first_ + count_) {
    Clear();
    return false;
  }
  std::memcpy(dest, data_.data() + static_cast<std::size_t>(recNo - first_) * size, static_cast<std::size_t>(size));
  return true;
}

// ---- engine-wide --------------------------------------------------------------------------------

AnsiString ApplicationBasePath() {
  // The result keeps its trailing slash in both branches, since SetFilePath puts relative folders
  // behind it.
  AnsiString exe = os::GetModuleFileName();
  std::size_t slash = exe.rfind('/');
  if (slash == AnsiString::npos) return IncludeTrailingPathDelimiter(os::GetCurrentDir());
  return exe.substr(0, slash + 1);
}

// A replaceable function: SetFilePath calls it for each path that is not absolute, so a new
// function affects only paths set afterwards.
AnsiString (*DbfBasePath)() = ApplicationBasePath;

// Any level without a case of its own, 4 included, gives xBaseIV. InternalOpen holds the reverse
// mapping, and the two must be changed together.
TXBaseVersion VersionForTableLevel(int level) {
  switch (level) {
    case 3: return xBaseIII;
    case 7: return xBaseVII;
    case 25: return xFoxPro;
    default: return xBaseIV;
  }
}

// ---- index definitions ----------------------------------------------------------------------------

void TDbfIndexDef::Assign(const db::TPersistent* source) {
  if (auto* s = dynamic_cast<const TDbfIndexDef*>(source)) {
    IndexFile = s->IndexFile;
    SortField = s->SortField;
    Options = s->Options;
    FromMdx = s->FromMdx;
    return;
  }
  db::TCollectionItem::Assign(source);
}

TDbfIndexDefs::TDbfIndexDefs(TDbf* owner) : db::TCollection(owner) {}

// Compares names exactly, with case, and returns the first match. GetIndexByField below trims and
// ignores case instead.
TDbfIndexDef* TDbfIndexDefs::GetIndexByName(const AnsiString& name) const {
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->IndexFile == name) return GetItem(i);
  return nullptr;
}

TDbfIndexDef* TDbfIndexDefs::GetIndexByField(const AnsiString& fields) const {
  AnsiString key = AnsiUpperText(TrimBlanksAndControls(fields));
  // An empty field list must not match a definition without a sort field; SetIndexFieldNames turns
  // this null into an empty index name.
  if (key.empty()) return nullptr;
  for (int i = 0; i < Count(); ++i)
    if (AnsiUpperText(TrimBlanksAndControls(GetItem(i)->SortField)) == key) return GetItem(i);
  return nullptr;
}

// ---- construction and properties --------------------------------------------------------------

TDbf::TDbf(db::TComponent* owner) : db::TDataSet(owner) {
  EnsureDbfGlobals();
  // Four bytes, the size of the physical record number that GetBookmarkData and SetBookmarkData
  // copy. The three must agree.
  SetBookmarkSize(4);
  indexDefs_ = std::make_unique<TDbfIndexDefs>(this);
  masterLink_ = std::make_unique<TDbfMasterLink>(this);
  // Fills filePathFull_ from the base path, so that a table name set without a folder already has
  // a complete one.
  SetFilePath("");
}

TDbf::~TDbf() {
  // The framework's destructor cannot reach the overrides any more: close here.
  BeginDestroy();
  while (indexDefs_->Count() > 0) indexDefs_->Delete(indexDefs_->Count() - 1);
  masterLink_.reset();
}

void TDbf::SetFilePath(const AnsiString& value) {
  CheckInactive();
  // Two forms are kept: filePath_ as the caller gave it and filePathFull_ resolved. Both end in a
  // delimiter when not empty, because the table name is appended to the full path without one.
  filePath_ = value.empty() ? AnsiString() : IncludeTrailingPathDelimiter(value);
  if (IsFullFilePath(value))
    filePathFull_ = IncludeTrailingPathDelimiter(value);
  else
    filePathFull_ = GetCompletePath(DbfBasePath(), filePath_);
}

void TDbf::SetTableName(const AnsiString& value) {
  std::size_t slash = value.rfind('/');
  // The folder first: on an open dataset it raises before anything changed.
  if (slash != AnsiString::npos) SetFilePath(value.substr(0, slash + 1));
  // "data/x.db" sets the folder "data/" and the name "x.db"; a name without a slash leaves the
  // folder as it was.
  tableName_ = slash == AnsiString::npos ? value : value.substr(slash + 1);
  // The definitions may describe the previous table, so they are marked stale and the next update
  // reads them anew.
  FieldDefs().SetUpdated(false);
}

void TDbf::SetTableLevel(int value) {
  // An unknown level is ignored without an error. Setting the current level again returns before
  // the check, so it is allowed even on an open table.
  if (value == tableLevel_ || (value != 3 && value != 4 && value != 7 && value != 25)) return;
  CheckInactive();
  tableLevel_ = value;
}

void TDbf::SetLanguageID(std::uint8_t value) {
  CheckInactive();
  languageId_ = value;
}

AnsiString TDbf::Version() const { return db::Format("%d.%02d", {6, 38}); }

bool TDbf::FieldDefsStored() const { return storeDefs_ && const_cast<TDbf*>(this)->FieldDefs().Count() > 0; }

// Runs for changes by the application and by the engine alike; GetFieldDefsFromDbfFieldDefs puts
// the flag back after its own.
void TDbf::DefChanged(db::TFieldDefs*) { storeDefs_ = true; }

void TDbf::SetShowDeleted(bool value) {
  if (value == showDeleted_) return;
  showDeleted_ = value;
  // The cursor may stand on another row than the active one, since filling the buffers moves it.
  // UpdateCursorPos brings it back first, so the refetch starts from the row the user sees.
  if (Active()) {
    UpdateCursorPos();
    Resync({});
  }
}

// ---- the table file ----------------------------------------------------------------------------

void TDbf::InitDbfFile(TPagedFileMode mode) {
  // Builds and configures the file object but does not open it: the callers do that, and some set
  // more properties first. The member is assigned last, so an exception on the way leaves the old
  // dbfFile_ in place.
  auto file = std::make_unique<TDbfFile>();
  if (storage_ == stoFile) {
    file->SetFileName(filePathFull_ + tableName_);
    file->SetMode(mode);
  } else {
    // A stream knows only two modes: each create mode becomes pfMemoryCreate and the others
    // pfMemoryOpen, so read-only is not passed on to a stream.
    file->SetStream(userStream_);
    switch (mode) {
      case pfNone: break;
      case pfMemoryCreate:
      case pfExclusiveCreate:
      case pfReadWriteCreate: mode = pfMemoryCreate; break;
      default: mode = pfMemoryOpen; break;
    }
    file->SetMode(mode);
  }
  // The dataset decides about creating a missing table itself.
  file->SetCreateIfMissing(false);
  file->SetUseFloatFields(useFloatFields_);
  file->SetDateTimeHandling(dateTimeHandling_);
  file->SetOnLocaleError(OnLocaleError);
  file->SetOnIndexMissing(OnIndexMissing);
  dbfFile_ = std::move(file);
}

int TDbf::GetCodePage() const { return dbfFile_ ? dbfFile_->GetUseCodePage() : 0; }

AnsiString TDbf::GetLanguageStr() const { return dbfFile_ ? dbfFile_->GetLanguageStr() : AnsiString(); }

TDbfFieldDefs* TDbf::GetDbfFieldDefs() const { return dbfFile_ ? dbfFile_->GetFieldDefs() : nullptr; }

void TDbf::LockTable(bool wait) {
  CheckActive();
  dbfFile_->LockAllPages(wait);
}

void TDbf::UnlockTable() {
  CheckActive();
  dbfFile_->UnlockAllPages();
}

void TDbf::TryExclusive() {
  // On a closed table only the wish is recorded, and the next open applies it through OpenModeFor.
  if (!dbfFile_ || !Active()) {
    exclusive_ = true;
    readOnly_ = false;
    return;
  }
  dbfFile_->TryExclusive();
  TakeAccessFromFile();
}

void TDbf::TakeAccessFromFile() {
  // Read back from the file rather than assumed, since the file decides which access it ends up
  // with.
  exclusive_ = !dbfFile_->IsSharedAccess();
  readOnly_ = dbfFile_->GetMode() == pfReadOnly;
}

void TDbf::EndExclusive() {
  if (!dbfFile_ || !Active()) {
    exclusive_ = false;
    return;
  }
  dbfFile_->EndExclusive();
  TakeAccessFromFile();
}

// ---- open and close -----------------------------------------------------------------------------

void TDbf::InternalOpen() {
  // Stays false until the last step. InternalClose writes the header only when it is true, so an
  // open that failed halfway does not touch the table.
  openCompleted_ = false;
  // A table file left over from an earlier failed open or operation goes first.
  cursor_.reset();
  indexFile_ = nullptr;
  dbfFile_.reset();
  window_.Clear();

  // A missing table is created here when the open mode asks for it (the handler may veto).
  bool missing = storage_ == stoFile ? !os::FileExists(filePathFull_ + tableName_) : userStream_ == nullptr;
  if (missing && (openMode_ == omAutoCreate || openMode_ == omTemporary || storage_ == stoMemory)) {
    bool doCreate = true;
    if (BeforeAutoCreate) BeforeAutoCreate(*this, doCreate);
    // EAbort is the silent exception: the open ends without a message to the user.
    if (!doCreate) throw rtl::EAbort();
    CreateTable();
  }

  // The table file itself, in the mode that ReadOnly and Exclusive give.
  InitDbfFile(OpenModeFor(readOnly_, exclusive_));
  dbfFile_->Open();

  // A table that opened but must not be used (no header, a kept index link whose file is
  // missing) ends the open with the silent abort.
  if (dbfFile_->GetForceClose()) throw rtl::EAbort();

  // Level and language are the file's, whatever was set before.
  switch (dbfFile_->GetDbfVersion()) {
    case xBaseIII: tableLevel_ = 3; break;
    case xBaseIV: tableLevel_ = 4; break;
    case xFoxPro: tableLevel_ = 25; break;
    case xBaseVII: tableLevel_ = 7; break;
    default: break;
  }
  languageId_ = dbfFile_->GetFileLangId();

  // Field definitions from the file, then the field objects bound to them.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  if (DefaultFields()) CreateFields();
  BindFields(true);

  // One blob stream slot per field.
  blobStreams_.assign(static_cast<std::size_t>(dbfFile_->GetFieldDefs()->Count()), nullptr);

  // Translation mode; a code page that cannot be translated asks the application.
  DetermineTranslationMode();
  if (translationMode_ == tmNoneAvailable) {
    // Without a handler, or with laReadOnly, the mode stays tmNoneAvailable, and GetCanModify then
    // refuses every change to the table.
    TDbfLanguageAction action = laReadOnly;
    if (OnLanguageWarning) OnLanguageWarning(*this, action);
    switch (action) {
      case laForceOEM:
        dbfFile_->SetUseCodePage(os::GetOEMCP());
        translationMode_ = tmSimple;
        break;
      case laForceANSI:
        dbfFile_->SetUseCodePage(os::GetACP());
        translationMode_ = tmNoneNeeded;
        break;
      case laDefault:
        // The default page is judged like any other. If it cannot be translated either, the mode
        // is tmNoneAvailable again and the table cannot be modified.
        dbfFile_->SetUseCodePage(EnsureDbfGlobals().DefaultOpenCodePage);
        DetermineTranslationMode();
        break;
      default: break;
    }
  }

  // The search buffer.
  searchBuffer_ = AllocRecordBuffer();

  // The indexes the definitions name (opened, never created here).
  for (int i = 0; i < indexDefs_->Count(); ++i) {
    TDbfIndexDef* d = indexDefs_->GetItem(i);
    dbfFile_->OpenIndex(ParseIndexName(d->IndexFile), d->SortField, false, d->Options);
  }

  // The filter text; one that does not parse is dropped and the open goes on.
  if (!Filter().empty()) {
    parser_ = MakeParser();
    try {
      parser_->ParseExpression(Filter());
    } catch (const EDbfError&) {
      db::TDataSet::SetFilterText("");
    }
  }

  // The cursor, placed before the first record.
  SetIndexName(indexName_);
  // Comes after SetIndexName, which selects the cursor this call moves; the old cursor was dropped
  // in step 1.
  InternalFirst();
  openCompleted_ = true;
}

void TDbf::InternalClose() {
  // Index definitions the open took from the production index go again.
  for (int i = indexDefs_->Count() - 1; i >= 0; --i) {
    TDbfIndexDef* d = indexDefs_->GetItem(i);
    if (d->FromMdx && !HasExtension(d->IndexFile)) indexDefs_->Delete(i);
  }
  // Blob streams: a stream a caller still holds lives on until that caller releases it.
  FreeBlobStreams();
  blobStreams_.clear();
  // The search buffer.
  if (searchBuffer_) FreeRecordBuffer(searchBuffer_);
  searchBuffer_ = nullptr;
  filterBuffer_ = nullptr;
  // Field objects.
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  // The filter parser.
  parser_.reset();
  // A table this dataset changed gets its header (date, count, end byte) once more; one
  // that was only read is left as it was, and an open that failed takes back what the table
  // file meant to write.
  bool writeFailed = false;
  if (dbfFile_) {
    if (!openCompleted_) dbfFile_->AbandonChanges();
    else if (!readOnly_ && dbfFile_->GetRecordsWritten()) dbfFile_->WriteClosingHeader();
    // Closed here rather than by the destructor, so that a header write that fails is seen.
    try {
      dbfFile_->Close();
    } catch (const rtl::Exception&) {
      writeFailed = true;
    }
    writeFailed = writeFailed || dbfFile_->GetWriteFailed();
  }
  // Cursor, then the table file.
  cursor_.reset();
  indexFile_ = nullptr;
  dbfFile_.reset();
  window_.Clear();
  editingRecNo_ = -1;
  const bool completed = openCompleted_;
  openCompleted_ = false;
  // The dataset is closed either way; a close that could not write what it owed says so
  // (not while the dataset is being destroyed, where no one could hear it).
  if (writeFailed && completed && !Destroying()) throw EDbfWriteError(STRING_WRITE_ERROR);
}

bool TDbf::IsCursorOpen() const { return cursor_ != nullptr; }

void TDbf::InternalHandleException() {
  // A form loaded in a designer would show the exception here; this program has no designer,
  // so it passes on to the caller as at run time.
  db::TDataSet::InternalHandleException();
}

bool TDbf::GetCanModify() const {
  if (readOnly_ || Designing()) return false;
  return translationMode_ != tmNoneAvailable;
}

void TDbf::DetermineTranslationMode() {
  // The ANSI page is tested first, so on a system where the ANSI and OEM pages are the same no
  // translation takes place.
  int cp = dbfFile_->GetUseCodePage();
  if (cp == os::GetACP())
    translationMode_ = tmNoneNeeded;
  else if (cp == os::GetOEMCP())
    translationMode_ = tmSimple;
  else if (EnsureDbfGlobals().CodePageInstalled(cp))
    translationMode_ = tmAdvanced;
  else
    translationMode_ = tmNoneAvailable;
}

void TDbf::InternalInitFieldDefs() {
  // Outside an open the table is opened for this alone.
  bool temporary = dbfFile_ == nullptr;
  // With the table closed, a file object is opened read-only, used and dropped again, also when an
  // error is raised. dbfFile_ must be null afterwards, since other methods take a non-null pointer
  // for an open table.
  if (temporary) {
    InitDbfFile(pfReadOnly);
    try {
      dbfFile_->Open();
      GetFieldDefsFromDbfFieldDefs();
    } catch (...) {
      dbfFile_.reset();
      throw;
    }
    dbfFile_.reset();
    return;
  }
  GetFieldDefsFromDbfFieldDefs();
}

void TDbf::GetFieldDefsFromDbfFieldDefs() {
  // The engine's own rebuild is no change by the application: StoreDefs stays as it was.
  struct KeepStoreDefs {
    // Clearing and adding definitions calls DefChanged, which sets storeDefs_. The destructor
    // restores the saved value on the way out, also after an exception.
    bool& flag;
    bool saved;
    ~KeepStoreDefs() { flag = saved; }
  } keep{storeDefs_, storeDefs_};
  db::TFieldDefs& defs = FieldDefs();
  defs.Clear();
  TDbfFieldDefs* fileDefs = dbfFile_->GetFieldDefs();
  for (int i = 0; i < fileDefs->Count(); ++i) {
    TDbfFieldDef* fd = fileDefs->GetItem(i);
    // A name that is there already gets a counter: NAME, NAME2, NAME3.
    AnsiString name = fd->FieldName;
    // The counter is always appended to the original name. Columns NAME, NAME and NAME2 become
    // NAME, NAME2 and NAME22, because the second has already taken NAME2.
    for (int n = 2; defs.IndexOf(name) >= 0; ++n) name = fd->FieldName + db::Format("%d", {n});
    // The file's definition is renamed too, so both lists know the column by the same name.
    if (name != fd->FieldName) fd->FieldName = name;
    db::TFieldType type = fd->GetFieldType();
    // Only these three types carry a size of their own; for the others the type determines it and
    // the framework gets 0.
    int size = (type == db::ftString || type == db::ftBCD || type == db::ftBytes) ? fd->GetSize() : 0;
    defs.Add(name, type, size, false);
    db::TFieldDef* def = defs.Items(defs.Count() - 1);
    if (type == db::ftAutoInc)
      def->SetAttributes(def->Attributes() | db::faReadonly);
    else if (fd->IsLockField)
      def->SetAttributes(def->Attributes() | db::faHiddenCol);
  }
  // The tags of the production index that IndexDefs does not name yet.
  if (TIndexFile* mdx = dbfFile_->GetMdxFile()) {
    std::vector<AnsiString> tags;
    mdx->GetIndexNames(tags);
    for (const AnsiString& tag : tags) {
      // A definition the application gave for this tag is kept with its own field and options. The
      // check also prevents duplicates when AddIndex or DeleteIndex runs this method again.
      if (indexDefs_->GetIndexByName(tag)) continue;
      TDbfIndexDef* d = indexDefs_->Add();
      d->IndexFile = tag;
      mdx->GetIndexInfo(tag, d->SortField, d->Options);
      // Marks the definition as taken from the file, which lets InternalClose remove it.
      d->FromMdx = true;
    }
  }
}

// ---- index name ---------------------------------------------------------------------------------

AnsiString TDbf::ParseIndexName(const AnsiString& name) const {
  // A name without an extension is a tag and stays as it is: "BYNAME" is unchanged, while "a.ndx"
  // becomes a full path in the table's folder.
  if (!HasExtension(name)) return name;
  return GetCompleteFileName(filePathFull_, name);
}

void TDbf::SetIndexName(const AnsiString& value) {
  // Kept even when no table is open; InternalOpen passes it in again once the file is there.
  indexName_ = value;
  if (!dbfFile_) return;
  AnsiString name = ParseIndexName(TrimBlanksAndControls(value));
  // The row is carried over by its physical number, as its sequential number differs from one
  // order to another. Without a cursor the position is record 1.
  int position = 1;
  if (cursor_) {
    UpdateCursorPos();
    position = cursor_->GetPhysicalRecNo();
  }
  SelectCursor(name, position);
  if (State() == db::dsBrowse) Resync({});
}

AnsiString TDbf::IndexFieldNames() const {
  TDbfIndexDef* d = indexDefs_->GetIndexByName(indexName_);
  return d ? d->SortField : AnsiString();
}

void TDbf::SetIndexFieldNames(const AnsiString& value) {
  // Field names that no definition covers give an empty index name, so the dataset goes to record
  // order without an error.
  TDbfIndexDef* d = indexDefs_->GetIndexByField(value);
  SetIndexName(d ? d->IndexFile : AnsiString());
}

void TDbf::AddIndex(const AnsiString& name, const AnsiString& fields, TIndexOptions options, const AnsiString&) {
  CheckActive();
  // Replacing a tag frees it: the cursor leaves key order for the time being.
  const AnsiString selected = LeaveIndexOrder();
  // The third argument asks for the index to be created; InternalOpen and OpenIndexFile pass false
  // to open an existing one.
  dbfFile_->OpenIndex(ParseIndexName(name), fields, true, options);
  // Reads the definitions again so that a new tag of the production index gets its entry in
  // IndexDefs.
  InternalInitFieldDefs();
  ReturnToIndexOrder(selected);
}

void TDbf::DeleteIndex(const AnsiString& name) {
  CheckActive();
  const AnsiString selected = LeaveIndexOrder();
  dbfFile_->DeleteIndex(ParseIndexName(name));
  InternalInitFieldDefs();
  ReturnToIndexOrder(selected);
}

void TDbf::OpenIndexFile(const AnsiString& fileName) {
  CheckActive();
  dbfFile_->OpenIndex(GetCompleteFileName(filePathFull_, fileName), AnsiString(), false, 0);
}

void TDbf::CloseIndexFile(const AnsiString& fileName) {
  CheckActive();
  const AnsiString selected = LeaveIndexOrder();
  dbfFile_->CloseIndex(GetCompleteFileName(filePathFull_, fileName));
  ReturnToIndexOrder(selected);
}

void TDbf::RepageIndexFile(const AnsiString& name) {
  // On a closed dataset nothing happens and no error is raised, unlike in the methods above that
  // check for an active one.
  if (dbfFile_) dbfFile_->RepageIndex(ParseIndexName(name));
}

void TDbf::CompactIndexFile(const AnsiString& name) {
  if (dbfFile_) dbfFile_->CompactIndex(ParseIndexName(name));
}

void TDbf::RegenerateIndexes() {
  CheckBrowseMode();
  dbfFile_->RegenerateIndexes();
}

void TDbf::GetIndexNames(std::vector<AnsiString>& names) {
  CheckActive();
  names.clear();
  for (const TDbfIndexName& n : dbfFile_->GetIndexNames()) names.push_back(n.Name);
}

void TDbf::GetFileNames(std::vector<AnsiString>& names, TDbfFileNames files) const {
  names.clear();
  if (!dbfFile_) return;
  if (files & dfDbf) names.push_back(dbfFile_->GetFileName());
  if ((files & dfMemo) && dbfFile_->GetMemoFile()) names.push_back(dbfFile_->GetMemoFile()->GetFileName());
  if (files & dfIndex)
    for (const auto& f : dbfFile_->GetIndexFiles()) names.push_back(f->GetFileName());
}

AnsiString TDbf::GetFileNames(TDbfFileNames files) {
  // Asked for the table alone, it answers from the properties and so works on a closed dataset.
  // Any other set needs an open one and returns a list in which CR LF follows every name.
  if (files == dfDbf) return IncludeTrailingPathDelimiter(filePathFull_) + tableName_;
  CheckActive();
  std::vector<AnsiString> names;
  GetFileNames(names, files);
  AnsiString text;
  for (const AnsiString& n : names) text += n + "\r\n";
  return text;
}

// ---- record buffers ---------------------------------------------------------------------------

int TDbf::GetRecordSize() const { return dbfFile_ ? dbfFile_->GetRecordSize() : 0; }

char* TDbf::AllocRecordBuffer() {
  // For a raw record of 100 bytes and 8 bytes of calculated fields this is 12 + 100 + 8 + 1 = 121.
  // The size depends on the open table, so a buffer must not outlive a change of the record
  // layout.
  std::size_t size = kRawOffset + static_cast<std::size_t>(GetRecordSize()) + CalcFieldsSize() + 1;
  return new char[size]();
}

// Takes the pointer by reference and clears it, so freeing the same variable twice does no harm.
void TDbf::FreeRecordBuffer(char*& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

// The bookmark is the physical record number. It therefore stays valid when the index changes, but
// a pack that renumbers records makes it point elsewhere.
void TDbf::GetBookmarkData(const char* buffer, void* data) const { std::memcpy(data, buffer + kRecNoOffset, 4); }

void TDbf::SetBookmarkData(char* buffer, const void* data) { std::memcpy(buffer + kRecNoOffset, data, 4); }

db::TBookmarkFlag TDbf::GetBookmarkFlag(const char* buffer) const {
  return static_cast<db::TBookmarkFlag>(static_cast<unsigned char>(buffer[kFlagOffset]));
}

void TDbf::SetBookmarkFlag(char* buffer, db::TBookmarkFlag value) { buffer[kFlagOffset] = static_cast<char>(value); }

void TDbf::ClearCalcFields(char* buffer) {
  std::memset(buffer + kRawOffset + GetRecordSize(), 0, CalcFieldsSize());
}

// Returns the raw record without the header, so byte 0 is the deletion mark. In the filter state
// it is the candidate row that GetRecord is testing, and filterBuffer_ is already a raw pointer,
// hence no RawOf. Null means there is no row, and callers must check for it.
char* TDbf::GetCurrentBuffer() const {
  switch (State()) {
    case db::dsCalcFields: return RawOf(CalcBuffer());
    case db::dsFilter: return filterBuffer_;
    default:
      if (IsEmpty()) return nullptr;
      return RawOf(ActiveBuffer());
  }
}

db::TGetResult TDbf::GetRecord(char* buffer, db::TGetMode getMode, bool) {
  // Moves the cursor one step, reads the row and tests it, and repeats this until a row passes or
  // the table ends. Rows that are marked deleted or rejected by the filter are skipped here, so
  // the rest of the framework does not see them.
  if (!cursor_) return db::grEOF;
  char* raw = RawOf(buffer);
  db::TGetResult result;
  bool acceptable = false;
  do {
    result = db::grOK;
    if (getMode == db::gmNext) {
      if (!cursor_->Next()) result = db::grEOF;
    } else if (getMode == db::gmPrior) {
      if (!cursor_->Prev()) result = db::grBOF;
    }
    acceptable = false;
    if (result == db::grOK) {
      int recNo = cursor_->GetPhysicalRecNo();
      // A row that is gone ends the loop with an error instead of being skipped.
      if (recNo == 0 || !dbfFile_->IsRecordPresent(recNo)) {
        result = db::grError;
      } else {
        // Exclusive use in record order: nobody else changes the file, so runs of records come
        // from the read window; in shared use, and in key order (which jumps about the file),
        // every record is read by itself.
        if (dbfFile_->IsSharedAccess() || indexFile_ || !window_.Read(*dbfFile_, recNo, raw, getMode == db::gmPrior))
          dbfFile_->ReadRecord(recNo, raw);
        acceptable = showDeleted_ || raw[0] != '*';
      }
    }
    // findFlag_ makes FindRecord apply the filter even while Filtered is off.
    if (result == db::grOK && acceptable && (Filtered() || findFlag_)) {
      filterBuffer_ = raw;
      // In this state field reads go to filterBuffer_, so an OnFilterRecord handler sees the
      // candidate and not the active row. The old state must come back on every way out, or later
      // reads would still use the candidate's buffer.
      db::TDataSetState saved = SetTempState(db::dsFilter);
      try {
        DoFilterRecord(acceptable);
      } catch (...) {
        RestoreState(saved);
        throw;
      }
      RestoreState(saved);
    }
    // With gmCurrent the cursor does not move, so trying again would read the same rejected row
    // for ever.
    if (getMode == db::gmCurrent && result == db::grOK && !acceptable) result = db::grError;
  } while (result == db::grOK && !acceptable);

  // A search needs only the cursor position, so its buffer gets no header and no calculated
  // fields, and its record number becomes -1 as after a failure.
  if (result == db::grOK && !findFlag_) {
    PutInt(buffer, kRecNoOffset, cursor_->GetPhysicalRecNo());
    buffer[kFlagOffset] = static_cast<char>(db::bfCurrent);
    PutInt(buffer, kSeqNoOffset, cursor_->GetSequentialRecNo());
    GetCalcFields(buffer);
  } else {
    PutInt(buffer, kRecNoOffset, -1);
  }
  return result;
}

// ---- field values ---------------------------------------------------------------------------------

bool TDbf::GetFieldData(db::TField* field, void* buffer) {
  const char* src = GetCurrentBuffer();
  if (!src) return false;
  // Field numbers start at 1 and the file's columns at 0. Zero or less marks a field that has no
  // column in the file. A false result stands for a null value.
  if (field->FieldNo() > 0)
    return dbfFile_->GetFieldData(field->FieldNo() - 1, field->DataType(), src, buffer);
  // A calculated or lookup field: its bytes in the calculated-field area.
  if (buffer) std::memcpy(buffer, src + GetRecordSize() + field->Offset(), field->DataSize());
  return true;
}

bool TDbf::GetFieldData(db::TField* field, void* buffer, bool) { return GetFieldData(field, buffer); }

void TDbf::SetFieldData(db::TField* field, const void* buffer, bool) { SetFieldData(field, buffer); }

void TDbf::SetFieldData(db::TField* field, const void* buffer) {
  if (field->FieldNo() > 0) {
    // A filter handler writes into the row under test; otherwise the active row changes. Nothing
    // reaches the file before the post.
    char* dst = State() == db::dsFilter ? filterBuffer_ : RawOf(ActiveBuffer());
    dbfFile_->SetFieldData(field->FieldNo() - 1, field->DataType(), buffer, dst);
  } else {
    char* dst = RawOf(CalcBuffer()) + GetRecordSize() + field->Offset();
    if (buffer)
      std::memcpy(dst, buffer, field->DataSize());
    else
      std::memset(dst, 0, field->DataSize());
  }
  db::TDataSetState s = State();
  // Calculating and filtering are no user edits: announcing them would notify controls about a row
  // that is not being changed.
  if (s != db::dsCalcFields && s != db::dsFilter && s != db::dsNewValue) FieldChanged(field);
}

// ---- new rows, edit, post, cancel, delete --------------------------------------------------------

void TDbf::InternalInitRecord(char* buffer) {
  // The row has no place in the file yet, so both record numbers are 0 until it is posted and read
  // back.
  PutInt(buffer, kRecNoOffset, 0);
  PutInt(buffer, kSeqNoOffset, 0);
  buffer[kFlagOffset] = static_cast<char>(db::bfCurrent);
  dbfFile_->InitRecord(RawOf(buffer));
}

void TDbf::InternalAddRecord(const void* buffer, bool) {
  // Each method here that can write to the table drops the window first, or GetRecord could go on
  // serving the old bytes.
  window_.Clear();
  dbfFile_->Insert(const_cast<char*>(static_cast<const char*>(buffer)) + kRawOffset);
}

void TDbf::InternalEdit() {
  // Set before the lock is asked for, so that it stays set when the lock fails.
  editingRecNo_ = cursor_->GetPhysicalRecNo();
  for (TDbfBlobStream* s : blobStreams_)
    if (s) s->Cancel();
  window_.Clear();  // the lock may write the lock information into the record
  dbfFile_->LockRecord(editingRecNo_, RawOf(ActiveBuffer()));
}

void TDbf::InternalPost() {
  db::TDataSet::InternalPost();
  // Comes before the record is written: Commit stores the memo and puts its block number into the
  // active record. In the other order the file would keep the old block number.
  for (TDbfBlobStream* s : blobStreams_)
    if (s) s->Commit();
  window_.Clear();
  // An edited row goes to UnlockRecord under the number InternalEdit saved; a new one has no
  // number and is inserted.
  if (State() == db::dsEdit) {
    dbfFile_->UnlockRecord(editingRecNo_, RawOf(ActiveBuffer()));
    editingRecNo_ = -1;
  } else {
    dbfFile_->Insert(RawOf(ActiveBuffer()));
  }
}

void TDbf::InternalCancel() {
  for (TDbfBlobStream* s : blobStreams_)
    if (s) s->Cancel();
  // Set only by InternalEdit, so cancelling a new row unlocks nothing. The lock is released
  // without passing the buffer, so the changes are dropped.
  if (editingRecNo_ >= 0) {
    dbfFile_->UnlockPage(editingRecNo_);
    editingRecNo_ = -1;
  }
}

void TDbf::InternalDelete() {
  // The deletion mark travels as an edit and a post of the row.
  if (State() != db::dsEdit) Edit();
  char* raw = RawOf(ActiveBuffer());
  raw[0] = '*';
  const int recNo = editingRecNo_;
  dbfFile_->RecordDeleted(recNo, raw);
  try {
    Post();
  } catch (const EDbfWriteError&) {
    // The mark did not reach the file (the table file has put the record back): the row
    // stays live, in the index too, and the edit ends, so that the caller sees the row as
    // it is on disk together with the error.
    raw[0] = ' ';
    dbfFile_->RecordRecalled(recNo, raw);
    Cancel();
    throw;
  }
}

void TDbf::Undelete() {
  if (State() != db::dsEdit) Edit();
  char* rec = GetCurrentBuffer();
  if (rec && rec[0] == '*') {
    int recNo = cursor_->GetPhysicalRecNo();
    dbfFile_->RecordRecalled(recNo, rec);
    rec[0] = ' ';
    window_.Clear();
    dbfFile_->WriteRecord(recNo, rec);
    if (dbfFile_->GetWriteFailed()) {
      // The row stays deleted, on disk, in the index and in the buffer.
      dbfFile_->RestoreRecord(recNo);
      rec[0] = '*';
      dbfFile_->RecordDeleted(recNo, rec);
      throw EDbfWriteError(STRING_WRITE_ERROR);
    }
  }
}

bool TDbf::IsDeleted() const {
  const char* rec = GetCurrentBuffer();
  // With no current row the answer is true, so callers need no check for an empty table.
  return rec == nullptr || rec[0] == '*';
}

// ---- navigation, record numbers, counts --------------------------------------------------------

void TDbf::InternalFirst() { cursor_->First(); }

void TDbf::InternalLast() { cursor_->Last(); }

void TDbf::InternalGotoBookmark(const void* bookmark) {
  std::int32_t recNo;
  std::memcpy(&recNo, bookmark, sizeof recNo);
  // Two values are not record numbers: 0 stands for the first row and 0x7FFFFFFF for the last.
  if (recNo == 0) {
    First();
  } else if (recNo == 0x7FFFFFFF) {
    Last();
  } else if (cursor_->GetPhysicalRecNo() != recNo) {
    cursor_->SetPhysicalRecNo(recNo);
  }
}

void TDbf::InternalSetToRecord(char* buffer) {
  // The physical number: the same as the sequential one in record order, and the only stable
  // position in key order, where sequential numbers shift when keys come and go.
  if (buffer && GetBookmarkFlag(buffer) != db::bfInserted) cursor_->SetPhysicalRecNo(GetInt(buffer, kRecNoOffset));
}

int TDbf::GetRecNo() const {
  // The number comes from the buffer and not from the cursor, which may be some rows away after a
  // fetch.
  char* buffer = State() == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return buffer ? GetInt(buffer, kSeqNoOffset) : 0;
}

void TDbf::SetRecNo(int value) {
  CheckBrowseMode();
  // Moving to the current row returns early, so no scroll events fire.
  if (value == GetRecNo()) return;
  DoBeforeScroll();
  cursor_->SetSequentialRecNo(value);
  Resync({});
  DoAfterScroll();
}

int TDbf::GetPhysicalRecNo() const {
  // A row being inserted has no physical number, so the result is -1, as without a table or a
  // buffer.
  if (!dbfFile_ || State() == db::dsInsert) return -1;
  char* buffer = ActiveBuffer();
  return buffer ? GetInt(buffer, kRecNoOffset) : -1;
}

void TDbf::SetPhysicalRecNo(int value) {
  CheckBrowseMode();
  DoBeforeScroll();
  cursor_->SetPhysicalRecNo(value);
  Resync({});
  DoAfterScroll();
}

int TDbf::GetRecordCount() const { return cursor_ ? cursor_->GetSequentialRecordCount() : 0; }

int TDbf::GetPhysicalRecordCount() const { return dbfFile_ ? dbfFile_->GetRecordCount() : 0; }

// Counts by reading all rows through GetRecord, so deleted and filtered rows are left out, whereas
// GetRecordCount asks only the cursor. The cost grows with the table.
int TDbf::GetExactRecordCount() {
  if (!cursor_) return 0;
  int saved = cursor_->GetSequentialRecNo();
  // Stands before the first record, so the first gmNext delivers row 1.
  cursor_->First();
  int count = 0;
  while (GetRecord(searchBuffer_, db::gmNext, false) == db::grOK) ++count;
  cursor_->SetSequentialRecNo(saved);
  return count;
}

// An empty bookmark ranks after every other, and two empty ones are equal. The rest compare by
// physical number, so the result follows the order in the file even while an index is selected.
int TDbf::CompareBookmarks(const db::TBookmark& bookmark1, const db::TBookmark& bookmark2) const {
  if (bookmark1.empty() && bookmark2.empty()) return 0;
  if (bookmark1.empty()) return 1;
  if (bookmark2.empty()) return -1;
  std::int32_t a = 0, b = 0;
  std::memcpy(&a, bookmark1.data(), std::min<std::size_t>(4, bookmark1.size()));
  std::memcpy(&b, bookmark2.data(), std::min<std::size_t>(4, bookmark2.size()));
  return a < b ? -1 : (a > b ? 1 : 0);
}

void TDbf::Resync(db::TResyncMode mode) { db::TDataSet::Resync(mode); }

// ---- translation --------------------------------------------------------------------------------

int TDbf::Translate(const char* src, char* dest, bool toOem) {
  if (!src || !dest) return 0;
  if (OnTranslate) {
    int r = OnTranslate(*this, src, dest, toOem);
    // A handler may return -1 instead of a length; the terminated result is then measured.
    // Translate of the blob streams passes the same pointer as source and destination, so a
    // handler must cope with that.
    return r == -1 ? static_cast<int>(std::strlen(dest)) : r;
  }
  int acp = os::GetACP();
  if (translationMode_ == tmNoneNeeded) return TranslateString(acp, acp, src, dest, -1);
  int cp = dbfFile_ ? dbfFile_->GetUseCodePage() : acp;
  return toOem ? TranslateString(acp, cp, src, dest, -1) : TranslateString(cp, acp, src, dest, -1);
}

// ---- blob streams --------------------------------------------------------------------------------

TDbfBlobStream::TDbfBlobStream(db::TField* field, TDbf* dbf) : field_(field), dbf_(dbf) {}

void TDbfBlobStream::SetMode(db::TBlobStreamMode mode) {
  mode_ = mode;
  // Opening for writing counts as a change at once: a caller that opens the stream and writes
  // nothing stores an empty memo.
  if (mode == db::bmWrite) modified_ = true;
}

void TDbfBlobStream::Cancel() {
  modified_ = false;
  // No longer equals the record's block number, so the next CreateBlobStream reads the memo again
  // instead of showing the dropped text.
  memoRecNo_ = 0;
}

void TDbfBlobStream::Commit() {
  if (!modified_ || !dbf_) return;
  // Cuts the stream at the write position, so whatever lies behind the last byte written is not
  // saved.
  SetSize(Position());
  Translate(true);
  TDbfFile* file = dbf_->DbfFile();
  int block = memoRecNo_;
  SetPosition(0);
  if (TMemoFile* memo = file->GetMemoFile()) memo->WriteMemo(block, readSize_, *this);
  // The block is taken back after the write and kept with the stream, so the number in the record
  // and the one remembered here agree.
  memoRecNo_ = block;
  std::int32_t value = block;
  file->SetFieldData(field_->FieldNo() - 1, db::ftInteger, &value, RawOf(dbf_->ActiveBuffer()));
  modified_ = false;
}

void TDbfBlobStream::Release() {
  if (--refCount_ <= 0) {
    delete this;
    return;
  }
  // Others still hold the stream: a caller has finished writing, so the field is reported as
  // changed. FreeBlobStreams clears both pointers first, which keeps a late release away from a
  // closed dataset.
  if (mode_ == db::bmWrite && dbf_ && field_) {
    db::TDataSetState s = dbf_->State();
    if (s != db::dsCalcFields && s != db::dsFilter && s != db::dsNewValue) dbf_->FieldChanged(field_);
  }
}

bool TDbfBlobStream::GetTransliterate() const { return field_ && field_->Transliterate(); }

void TDbfBlobStream::Translate(bool toOem) {
  std::int64_t size = Size();
  if (!GetTransliterate() || size == 0) return;
  // One spare byte leaves room for the terminator behind the last chunk. Memory() is asked for
  // afterwards, since growing may move the bytes.
  SetSize(size + 1);
  char* p = Memory();
  // Translate works on terminated strings, so the byte after each chunk is replaced by 0 and then
  // restored. For 1,000 bytes the chunks are 512 and 488, with terminators at 512 and 1,000.
  for (std::int64_t off = 0; off < size; off += 512) {
    std::int64_t chunk = std::min<std::int64_t>(512, size - off);
    char saved = p[off + chunk];
    p[off + chunk] = 0;
    dbf_->Translate(p + off, p + off, toOem);
    p[off + chunk] = saved;
  }
  SetSize(size);
}

namespace {

// What CreateBlobStream hands out: the caller's reference to the field's shared stream. The
// caller deletes it, which releases the reference; reads and writes go to the shared stream.
class BlobStreamReference : public db::TStream {
 public:
  // Takes over the reference that CreateBlobStream added and adds none itself; the destructor
  // gives back exactly that one.
  explicit BlobStreamReference(TDbfBlobStream* shared) : shared_(shared) {}
  ~BlobStreamReference() override { shared_->Release(); }
  std::int64_t Read(void* buffer, std::int64_t count) override { return shared_->Read(buffer, count); }
  std::int64_t Write(const void* buffer, std::int64_t count) override { return shared_->Write(buffer, count); }
  std::int64_t Seek(std::int64_t offset, db::TSeekOrigin origin) override { return shared_->Seek(offset, origin); }
  std::int64_t Size() const override { return shared_->Size(); }
  void SetSize(std::int64_t size) override { shared_->SetSize(size); }

 private:
  TDbfBlobStream* shared_;
};

}  // namespace

db::TStream* TDbf::CreateBlobStream(db::TField* field, db::TBlobStreamMode mode) {
  if ((mode == db::bmWrite || mode == db::bmReadWrite) && State() != db::dsEdit && State() != db::dsInsert)
    db::DatabaseError(db::msg::SNotEditing, this);
  std::size_t slot = static_cast<std::size_t>(field->FieldNo() - 1);
  // The slot may lie beyond those the open reserved, one per column of the file.
  if (slot >= blobStreams_.size()) blobStreams_.resize(slot + 1, nullptr);
  TDbfBlobStream*& s = blobStreams_[slot];
  if (!s) s = new TDbfBlobStream(field, this);
  s->AddReference();
  s->SetMode(mode);
  std::int32_t block = 0;
  const char* rec = GetCurrentBuffer();
  // A memo column holds its block number in the record, hence the read as an integer. No value
  // means no memo yet, and block 0 is kept.
  bool hasValue = rec && dbfFile_->GetFieldData(field->FieldNo() - 1, db::ftInteger, rec, &block);
  if (!hasValue) {
    block = 0;
    s->Clear();
    s->readSize_ = 0;
  } else if (mode == db::bmWrite) {
    s->Clear();
    s->readSize_ = 0;
  } else if (block != s->memoRecNo_) {
    s->Clear();
    if (TMemoFile* memo = dbfFile_->GetMemoFile()) memo->ReadMemo(block, *s);
    // Taken before the translation, so it is the size as stored in the memo file.
    s->readSize_ = static_cast<std::int32_t>(s->Size());
    s->Translate(false);
  }
  s->memoRecNo_ = block;
  s->SetPosition(0);
  return new BlobStreamReference(s);
}

void TDbf::FreeBlobStreams() {
  for (TDbfBlobStream*& s : blobStreams_) {
    if (s) {
      // A caller may hold the stream beyond the close: it keeps its bytes but no longer
      // reaches the dataset or the field object, which the close may destroy.
      s->dbf_ = nullptr;
      s->field_ = nullptr;
      s->Release();
    }
    s = nullptr;
  }
}

// ---- filter and searches ---------------------------------------------------------------------------

std::unique_ptr<TDbfParser> TDbf::MakeParser() {
  auto p = std::make_unique<TDbfParser>(dbfFile_.get());
  if (translationMode_ != tmNoneNeeded && translationMode_ != tmNoneAvailable) {
    p->StringTranslator = [this](AnsiString& s) {
      // Twice the length plus one leaves room for a translation that grows and for its terminator.
      // The string is then cut to the returned length, or to nothing if that is negative.
      AnsiString out(s.size() * 2 + 1, '\0');
      int n = Translate(s.c_str(), out.data(), false);
      out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
      s = std::move(out);
    };
  }
  return p;
}

void TDbf::DoFilterRecord(bool& acceptable) {
  // Runs in the filter state, where the current buffer is the candidate row. The event comes
  // second and only for rows the text accepted, so a handler can narrow the filter but not bring a
  // row back.
  if (!Filter().empty() && parser_) acceptable = parser_->Evaluate(GetCurrentBuffer());
  if (acceptable && OnFilterRecord) OnFilterRecord(*this, acceptable);
}

// The framework posts a pending edit before it stores the new setting (CheckBrowseMode), so
// the re-read below never fills the row being edited from another record.
void TDbf::SetFiltered(bool value) {
  db::TDataSet::SetFiltered(value);
  if (cursor_ && Active()) {
    UpdateCursorPos();
    Resync({});
  }
}

void TDbf::SetFilterText(const AnsiString& value) {
  // A pending edit is posted before the expression is parsed and the rows are read anew.
  if (Active()) CheckBrowseMode();
  if (!value.empty()) {
    if (!parser_ && dbfFile_) {
      parser_ = MakeParser();
      parser_->SetRawStringFields(false);
    }
    if (parser_) {
      parser_->SetPartialMatch(!(FilterOptions() & db::foNoPartialCompare));
      parser_->SetCaseInsensitive((FilterOptions() & db::foCaseInsensitive) != 0);
      parser_->ParseExpression(value);
    }
  }
  db::TDataSet::SetFilterText(value);
  if (dbfFile_ && Filtered() && Active()) {
    UpdateCursorPos();
    Resync({});
  }
}

bool TDbf::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  UpdateCursorPos();
  // Both positions are saved, since a failed search has to restore the cursor and the active row
  // separately.
  int recNo = GetRecNo();
  int cursorPos = cursor_->GetSequentialRecNo();
  bool result = false;
  // Must be false again on every way out, or ordinary reads would go on filtering and get no
  // record numbers.
  findFlag_ = true;
  try {
    if (goForward) {
      if (restart) cursor_->First();
      // Without a restart the search begins behind the active row, where UpdateCursorPos placed
      // the cursor.
      result = GetRecord(searchBuffer_, db::gmNext, false) == db::grOK;
    } else {
      if (restart) cursor_->Last();
      result = GetRecord(searchBuffer_, db::gmPrior, false) == db::grOK;
    }
  } catch (...) {
    findFlag_ = false;
    cursor_->SetSequentialRecNo(cursorPos);
    throw;
  }
  findFlag_ = false;
  if (!result) {
    // Back on the row the dataset was on: the search moved the cursor past the end.
    cursor_->SetSequentialRecNo(cursorPos);
    SetRecNo(recNo);
  }
  Resync({});
  if (result) DoAfterScroll();
  return result;
}

bool TDbf::Locate(const AnsiString& keyFields, const db::Variant& keyValues, db::TLocateOptions options) {
  CheckActive();
  DoBeforeScroll();
  DisableControls();
  bool found = false;
  try {
    // The plain search walks the dataset itself, so a failed one would leave it at the end; the
    // bookmark brings it back.
    db::TBookmark bookmark = GetBookmark();
    found = LocateRecord(keyFields, keyValues, options);
    if (found)
      DoAfterScroll();
    else if (!bookmark.empty())
      GotoBookmark(bookmark);
  } catch (...) {
    // Each DisableControls needs its EnableControls, also after an error, or the controls would
    // stay frozen.
    EnableControls();
    throw;
  }
  EnableControls();
  return found;
}

bool TDbf::LocateRecord(const AnsiString& keyFields, const db::Variant& keyValues, db::TLocateOptions options) {
  CheckBrowseMode();
  {
    bool found = false;
    // A true result means that the index has settled the question, whether a row was found or not.
    // Otherwise the rows are scanned from the first one.
    if (LocateRecordIndex(keyFields, keyValues, options, found)) return found;
  }
  CursorPosChanged();
  std::vector<db::TField*> fields;
  GetFieldList(fields, keyFields);
  const std::size_t n = fields.size();
  bool isArray = keyValues.IsArray();
  if (!isArray && n != 1) return false;
  // An array must have exactly one value per field: two fields need a high bound of 1. A mismatch
  // is reported as not found, not as an error.
  if (isArray && static_cast<std::size_t>(keyValues.HighBound() + 1) != n) return false;
  First();
  bool result = false;
  while (!Eof() && !result) {
    result = true;
    for (std::size_t i = 0; i < n && result; ++i)
      result = LocateCompareField(fields[i], isArray ? keyValues[static_cast<int>(i)] : keyValues, options,
                                  i + 1 == n);
    if (!result) Next();
  }
  return result;
}

bool TDbf::LocateCompareField(db::TField* field, const db::Variant& value, db::TLocateOptions options, bool lastField) {
  // Other types compare by value, and the options do not apply to them.
  if (field->DataType() != db::ftString) return field->Value() == value;
  AnsiString key = value.AsString();
  AnsiString text = field->AsString();
  bool ci = (options & db::loCaseInsensitive) != 0;
  bool match = ci ? AnsiCompareTextCI(text, key) == 0 : text == key;
  // Only the last field may match in part: with loPartialKey the key "Iva" finds "Ivanov". An
  // empty key then matches any text.
  if (!match && lastField && (options & db::loPartialKey) && text.size() > key.size()) {
    std::string_view head(text.data(), key.size());
    match = key.empty() || (ci ? AnsiCompareTextCI(head, key) == 0 : head == std::string_view(key));
  }
  return match;
}

// ---- creating, emptying, restructuring, packing, copying ------------------------------------------

void TDbf::CreateTable() { CreateTableEx(nullptr); }

void TDbf::CreateTableEx(TDbfFieldDefs* dbfFieldDefs) {
  CheckInactive();
  std::unique_ptr<TDbfFieldDefs> temporary;
  TDbfFieldDefs* defs = dbfFieldDefs;
  if (!defs) {
    // Built before the file is touched, so an unsupported type leaves any old file alone.
    temporary = std::make_unique<TDbfFieldDefs>(nullptr);
    temporary->DbfVersion = VersionForTableLevel(tableLevel_);
    temporary->UseFloatFields = useFloatFields_;
    if (FieldDefs().Count() == 0) {
      // The definitions from the persistent field objects.
      for (db::TField* f : Fields())
        if (f->FieldKind() == db::fkData) FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
    }
    for (int i = 0; i < FieldDefs().Count(); ++i) {
      db::TFieldDef* src = FieldDefs().Items(i);
      TDbfFieldDef* d = temporary->AddFieldDef();
      d->FieldName = src->Name();
      d->SetFieldType(src->DataType());
      if (src->Size() > 0) {
        d->SetSize(src->Size());
        d->SetPrecision(src->Precision());
      } else {
        d->SetDefaultSize();
      }
    }
    defs = temporary.get();
  }

  if (storage_ == stoMemory && !userStream_) {
    // The stream belongs to the dataset and is not released on close, so a memory table keeps its
    // rows and the next open does not create it again.
    ownedStream_ = std::make_unique<db::TMemoryStream>();
    userStream_ = ownedStream_.get();
  }
  InitDbfFile(pfExclusiveCreate);
  bool touched = false;
  try {
    // Applies only while CopyFrom runs, so an earlier copy does not affect a table created later.
    dbfFile_->SetCopyDateTimeAsString(copying_ && copyDateTimeAsString_);
    dbfFile_->SetDbfVersion(VersionForTableLevel(tableLevel_));
    dbfFile_->SetFileLangId(languageId_);
    dbfFile_->Open();
    touched = true;
    dbfFile_->FinishCreate(defs, 512);
    for (int i = 0; i < indexDefs_->Count(); ++i) {
      TDbfIndexDef* d = indexDefs_->GetItem(i);
      dbfFile_->OpenIndex(ParseIndexName(d->IndexFile), d->SortField, true, d->Options);
    }
  } catch (...) {
    dbfFile_.reset();
    // Only a file this call created or emptied is deleted.
    if (storage_ == stoFile && touched) os::DeleteFile(filePathFull_ + tableName_);
    throw;
  }
  // The table is left closed after creation; CopyFrom and InternalOpen open it afresh in the mode
  // they need.
  dbfFile_.reset();
}

void TDbf::FlushHeader() {
  CheckActive();
  dbfFile_->FlushRecordsAndHeader();
}

void TDbf::Zap() {
  CheckActive();
  window_.Clear();
  dbfFile_->Zap();
}

void TDbf::CheckDbfFieldDefs(TDbfFieldDefs* dbfFieldDefs) const {
  // These letters are the limit for the levels 3 and 4; from level 7 on, 25 included, nothing is
  // checked. Without definitions there is nothing to check either.
  if (!dbfFieldDefs || tableLevel_ >= 7) return;
  for (int i = 0; i < dbfFieldDefs->Count(); ++i) {
    TDbfFieldDef* d = dbfFieldDefs->GetItem(i);
    auto code = static_cast<unsigned char>(d->GetNativeFieldType());
    // strchr also finds the terminating zero of its string, so code 0 would pass as valid without
    // the second test.
    if (std::strchr("CDFLMN", static_cast<char>(code)) && code != 0) continue;
    AnsiString typeText = " ";
    if (code == 0)
      typeText += "NULL";
    else if (code > 127)
      typeText += db::Format("ASCII %d", {static_cast<int>(code)});
    else
      typeText += db::Format(" \"%s\" ", {AnsiString(1, static_cast<char>(code))});
    typeText += db::Format("(#%X) ", {static_cast<unsigned>(code)});
    throw EDbfError(db::Format(STRING_INVALID_FIELD_TYPE, {typeText, d->FieldName}));
  }
}

void TDbf::RestructureTable(TDbfFieldDefs* dbfFieldDefs, bool pack) {
  CheckInactive();
  CheckDbfFieldDefs(dbfFieldDefs);
  // Opens the file exclusively for this one job and drops it again on both ways out, so the
  // dataset is closed before and after.
  InitDbfFile(pfExclusiveOpen);
  try {
    dbfFile_->Open();
    dbfFile_->RestructureTable(dbfFieldDefs, pack);
  } catch (...) {
    dbfFile_.reset();
    throw;
  }
  dbfFile_.reset();
}

void TDbf::PackTable() {
  CheckBrowseMode();
  AnsiString saved = indexName_;
  SetIndexName("");
  window_.Clear();
  const int recordSize = dbfFile_->GetRecordSize();
  dbfFile_->RestructureTable(nullptr, true);
  if (dbfFile_->GetRecordSize() != recordSize) {
    // The copy has the record length its fields take, and the old header gave another:
    // every record buffer has the old length, so the dataset opens again over the copy.
    Close();
    Open();
  }
  SetIndexName(saved);
}

void TDbf::CopyFrom(db::TDataSet& source, const AnsiString& fileName, bool dateTimeAsString, int level) {
  copying_ = true;
  try {
    if (Active()) Close();
    std::size_t slash = fileName.rfind('/');
    SetFilePath(slash == AnsiString::npos ? AnsiString() : fileName.substr(0, slash + 1));
    SetTableName(slash == AnsiString::npos ? fileName : fileName.substr(slash + 1));
    copyDateTimeAsString_ = dateTimeAsString;
    SetTableLevel(level);
    if (!source.Active()) source.Open();
    source.FieldDefs().Update();
    FieldDefs().Assign(&source.FieldDefs());
    // The indexes of the former table would otherwise be created in the copy as well.
    indexDefs_->Clear();
    CreateTable();
    Open();
    source.First();
    while (!source.Eof()) {
      Append();
      for (int i = 0; i < Fields().Count(); ++i) {
        // Fields are paired by position, which works because the definitions were copied from the
        // source just before.
        db::TField* dst = Fields()[i];
        db::TField* src = source.Fields()[i];
        // A null field is not assigned and keeps what InternalInitRecord put into the new row.
        if (src->IsNull()) continue;
        if (src->DataType() == db::ftDateTime) {
          if (copyDateTimeAsString_) {
            dst->SetAsString(src->AsString());
            // Runs after the default text has been set, so a handler can replace it.
            if (OnCopyDateTimeAsString) OnCopyDateTimeAsString(*this, dst, src);
          } else {
            dst->SetAsDateTime(src->AsDateTime());
          }
        } else {
          dst->SetValue(src->Value());  // the framework copies the value
        }
      }
      Post();
      source.Next();
    }
    Close();
  } catch (...) {
    copying_ = false;
    throw;
  }
  copying_ = false;
}

}  // namespace dbf
