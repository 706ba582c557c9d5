// TDbf: one dBase table file presented as a dataset of the data-access layer. The framework
// (db::TDataSet) drives it through its virtual operations; TDbf reads and writes the records
// through its table file (TDbfFile) at the positions of its record cursor.
//
// Invariants:
//   - dbfFile_ and cursor_ exist exactly while the dataset is open (InternalOpen made them,
//     InternalClose frees them; InternalClose accepts every half-opened state);
//   - a record buffer is [header | raw record | calculated fields]: the header holds the
//     physical record number (the 4-byte bookmark), the bookmark flag and the cursor's
//     sequential number; the raw record is the record exactly as the table file stores it;
//   - indexFile_ is the index file of cursor_ while that is an index cursor (TIndexCursor),
//     nullptr in record order; the table file owns it, so every operation that may free an
//     index file leaves key order first (LeaveIndexOrder) and comes back afterwards;
//   - editingRecNo_ is the physical number of the record under edit, -1 when none;
//   - the read window holds records exactly as on disk: it is used only in exclusive use and
//     emptied before every write the dataset makes (post, append, edit lock, undelete, zap,
//     pack) and at open and close (writes made past the dataset, through DbfFile(), are not
//     seen until the next open);
//   - TableName, FilePath, FilePathFull, TableLevel, the language id and FieldDefs keep the
//     values of the last open after a close, so that a table created next inherits them.
// State changes: open (InternalOpen), close (InternalClose), edit (InternalEdit), post
// (InternalPost), cancel (InternalCancel), delete as edit-and-post (InternalDelete).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "db/DB.h"
#include "dbf/Dbf_common.h"
#include "dbf/Dbf_dbffile.h"
#include "dbf/Dbf_pgfile.h"
#include "dbf/Dbf_prscore.h"
#include "rtl/AnsiString.h"

namespace dbf {

class TDbf;
class TVirtualCursor;
class TDbfMasterLink;  // dbf/Dbf_idxlink.h

enum TDbfOpenMode : std::uint8_t { omNormal, omAutoCreate, omTemporary };
enum TDbfStorage : std::uint8_t { stoMemory, stoFile };
enum TDbfTranslationMode : std::uint8_t { tmNoneAvailable, tmNoneNeeded, tmSimple, tmAdvanced };
enum TDbfLanguageAction : std::uint8_t { laReadOnly, laForceOEM, laForceANSI, laDefault };

// The files of a table that GetFileNames lists (a set of bits).
enum TDbfFileName : unsigned { dfDbf = 1u << 0, dfMemo = 1u << 1, dfIndex = 1u << 2 };
using TDbfFileNames = unsigned;

// Events of the dataset.
using TBeforeAutoCreateEvent = std::function<void(TDbf& dbf, bool& doCreate)>;
// Returns the length of the translated text; -1 asks the engine to measure dest itself.
using TTranslateEvent = std::function<int(TDbf& dbf, const char* src, char* dest, bool toOem)>;
using TLanguageWarningEvent = std::function<void(TDbf& dbf, TDbfLanguageAction& action)>;
using TConvertFieldEvent = std::function<void(TDbf& dbf, db::TField* dstField, db::TField* srcField)>;

// One index definition: a tag of the production index or an index file.
class TDbfIndexDef : public db::TCollectionItem {
 public:
  explicit TDbfIndexDef(db::TCollection* collection) : db::TCollectionItem(collection) {}
  const char* ClassName() const override { return "TDbfIndexDef"; }
  void Assign(const db::TPersistent* source) override;
  AnsiString IndexFile;
  AnsiString SortField;
  TIndexOptions Options = 0;
  bool FromMdx = false;  // taken from the production index at open; dropped again at close
};

class TDbfIndexDefs : public db::TCollection {
 public:
  explicit TDbfIndexDefs(TDbf* owner);
  const char* ClassName() const override { return "TDbfIndexDefs"; }
  TDbfIndexDef* Add() { return static_cast<TDbfIndexDef*>(db::TCollection::Add()); }
  TDbfIndexDef* GetItem(int index) const { return static_cast<TDbfIndexDef*>(db::TCollection::GetItem(index)); }
  // The item takes over value's settings.
  void SetItem(int index, const TDbfIndexDef* value) { GetItem(index)->Assign(value); }
  // The first entry whose IndexFile equals name exactly; nullptr when none.
  TDbfIndexDef* GetIndexByName(const AnsiString& name) const;
  // The first entry whose SortField, trimmed and upper-cased, equals fields treated the same.
  TDbfIndexDef* GetIndexByField(const AnsiString& fields) const;
  // The owner's UpdateIndexDefs (the field and index definitions read again). The
  // collection's per-item notification stays visible beside it.
  using db::TCollection::Update;
  void Update();

 protected:
  db::TCollectionItem* CreateItem() override { return new TDbfIndexDef(this); }
};

// The value of one blob field, shared by every caller that asks for it (reference counted):
// read once from the memo file and kept until another memo block is met, written back at post.
class TDbfBlobStream : public db::TMemoryStream {
 public:
  explicit TDbfBlobStream(db::TField* field, TDbf* dbf);
  void SetMode(db::TBlobStreamMode mode);
  void Cancel();
  void Commit();
  TDbfBlobStream* AddReference() {
    ++refCount_;
    return this;
  }
  // Drops one reference; the stream deletes itself at 0.
  void Release();
  bool GetTransliterate() const;
  void Translate(bool toOem);

  db::TField* Field() const { return field_; }
  db::TBlobStreamMode Mode() const { return mode_; }
  bool Modified() const { return modified_; }
  std::int32_t MemoRecNo() const { return memoRecNo_; }
  std::int32_t ReadSize() const { return readSize_; }
  int RefCount() const { return refCount_; }

 private:
  friend class TDbf;
  ~TDbfBlobStream() override = default;
  db::TField* field_;
  TDbf* dbf_;
  db::TBlobStreamMode mode_ = db::bmRead;
  bool modified_ = false;
  std::int32_t memoRecNo_ = 0;
  std::int32_t readSize_ = 0;
  int refCount_ = 1;
};

// The base folder for relative table paths: a replaceable function, the program's own folder
// (ApplicationBasePath) from the start.
extern AnsiString (*DbfBasePath)();
// The folder of the running program's file, with a trailing "/".
AnsiString ApplicationBasePath();

// Runs of consecutive records read with one file read for the dataset's walks (64 KiB of
// whole records, ahead of the record asked for, or behind it when walking backwards). Used only
// while the table is in exclusive use; every write of the dataset empties it first.
class TDbfReadWindow {
 public:
  // Copies record recNo into dest; false when the window cannot deliver it (the caller reads
  // the record itself).
  bool Read(TDbfFile& file, int recNo, char* dest, bool backwards);
  void Clear() {
    first_ = 0;
    count_ = 0;
  }

 private:
  static constexpr int kWindowBytes = 65536;
  std::vector<char> data_;
  int first_ = 0;
  int count_ = 0;
  int recordSize_ = 0;
};

class TDbf : public db::TDataSet {
 public:
  explicit TDbf(db::TComponent* owner = nullptr);
  ~TDbf() override;
  const char* ClassName() const override { return "TDbf"; }

  // ---- properties ----------------------------------------------------------------------
  const AnsiString& TableName() const { return tableName_; }
  void SetTableName(const AnsiString& value);
  const AnsiString& FilePath() const { return filePath_; }
  void SetFilePath(const AnsiString& value);
  const AnsiString& FilePathFull() const { return filePathFull_; }
  void SetFilePathFull(const AnsiString& value) { SetFilePath(value); }
  int TableLevel() const { return tableLevel_; }
  void SetTableLevel(int value);
  std::uint8_t LanguageID() const { return languageId_; }
  void SetLanguageID(std::uint8_t value);
  AnsiString Version() const;
  void SetVersion(const AnsiString&) {}
  TDbfOpenMode OpenMode() const { return openMode_; }
  void SetOpenMode(TDbfOpenMode m) { openMode_ = m; }
  TDbfStorage Storage() const { return storage_; }
  void SetStorage(TDbfStorage s) { storage_ = s; }
  db::TStream* UserStream() const { return userStream_; }
  void SetUserStream(db::TStream* s) { userStream_ = s; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool v) { exclusive_ = v; }
  bool ShowDeleted() const { return showDeleted_; }
  void SetShowDeleted(bool value);
  bool UseFloatFields() const { return useFloatFields_; }
  void SetUseFloatFields(bool v) { useFloatFields_ = v; }
  bool StoreDefs() const { return storeDefs_; }
  void SetStoreDefs(bool v) { storeDefs_ = v; }
  bool FieldDefsStored() const;
  TDateTimeHandling DateTimeHandling() const { return dateTimeHandling_; }
  void SetDateTimeHandling(TDateTimeHandling h) { dateTimeHandling_ = h; }
  TDbfTranslationMode TranslationMode() const { return translationMode_; }
  TDbfIndexDefs& IndexDefs() { return *indexDefs_; }
  TDbfIndexDefs& Indexes() { return *indexDefs_; }
  // IndexDefs takes over value's entries.
  void SetDbfIndexDefs(const TDbfIndexDefs& value) { indexDefs_->Assign(&value); }
  const AnsiString& IndexName() const { return indexName_; }
  void SetIndexName(const AnsiString& value);

  // ---- events ---------------------------------------------------------------------------
  TBeforeAutoCreateEvent BeforeAutoCreate;
  TTranslateEvent OnTranslate;
  TLanguageWarningEvent OnLanguageWarning;
  TDbfLocaleErrorEvent OnLocaleError;
  TDbfIndexMissingEvent OnIndexMissing;
  std::function<void(db::TDataSet&)> OnCompareRecord;
  TConvertFieldEvent OnCopyDateTimeAsString;

  // ---- public operations ----------------------------------------------------------------
  void InitDbfFile(TPagedFileMode mode);
  TDbfFile* DbfFile() const { return dbfFile_.get(); }
  int GetCodePage() const;
  AnsiString GetLanguageStr() const;
  TDbfFieldDefs* GetDbfFieldDefs() const;
  void LockTable(bool wait);
  void UnlockTable();
  void TryExclusive();
  void EndExclusive();

  char* GetCurrentBuffer() const;
  bool IsDeleted() const;
  void Undelete();
  int GetPhysicalRecNo() const;
  void SetPhysicalRecNo(int value);
  int GetPhysicalRecordCount() const;
  int GetExactRecordCount();

  // Puts the rows posted so far and the header's record count on disk now (an exclusive
  // table otherwise writes its header at the close), so that other programs, and the file
  // after a crash, count them. EDbfWriteError when a write fails.
  void FlushHeader();

  void CreateTable();
  void CreateTableEx(TDbfFieldDefs* dbfFieldDefs);
  void EmptyTable() { Zap(); }
  void Zap();
  void RestructureTable(TDbfFieldDefs* dbfFieldDefs, bool pack);
  void PackTable();
  void CopyFrom(db::TDataSet& source, const AnsiString& fileName, bool dateTimeAsString, int level);
  // The table-level check of definitions for a restructure (levels 3 and 4).
  void CheckDbfFieldDefs(TDbfFieldDefs* dbfFieldDefs) const;

  // Index names: "" is record order; a name without extension is a tag of the production
  // index, one with an extension an index file. The operations below pass their names on to
  // the table file (Dbf.cpp); ranges, keys and the master link are in Dbf_idxdataset.cpp.
  AnsiString ParseIndexName(const AnsiString& name) const;
  AnsiString IndexFieldNames() const;
  void SetIndexFieldNames(const AnsiString& value);
  void AddIndex(const AnsiString& name, const AnsiString& fields, TIndexOptions options,
                const AnsiString& descFields = AnsiString());
  void DeleteIndex(const AnsiString& name);
  void OpenIndexFile(const AnsiString& fileName);
  void CloseIndexFile(const AnsiString& fileName);
  void RepageIndexFile(const AnsiString& name);
  void CompactIndexFile(const AnsiString& name);
  void RegenerateIndexes();
  void GetIndexNames(std::vector<AnsiString>& names);
  // The names (without folder) of the files with the extension ".ndx" (any letter case) in the
  // table's folder, in the order the file system lists them.
  void GetAllIndexFiles(std::vector<AnsiString>& names);
  // The table's files: dfDbf the table, dfMemo its memo file, dfIndex its open index files.
  void GetFileNames(std::vector<AnsiString>& names, TDbfFileNames files) const;
  // Exactly dfDbf: FilePathFull + TableName (also while closed); otherwise the names of the
  // open table, each followed by CR LF.
  AnsiString GetFileNames(TDbfFileNames files);

  // ---- ranges and keys on the selected index (nothing / false / 0 without one) ----------------
  // Key buffers hold kKeyBufferSize (101) bytes.
  void SetRange(const db::Variant& LowRange, const db::Variant& HighRange);
  void SetRangePChar(const char* LowRange, const char* HighRange);
  void SetRangeBuffer(const char* LowRange, const char* HighRange);
  void CancelRange();
  // The selected index's key of the current record, NUL-terminated, in KeyBuffer.
  char* ExtractKey(char* KeyBuffer);
  int GetKeySize() const;
  // A key from a value (etString text, etFloat double, etBoolean bool), in the index file's
  // own buffer; nullptr without an index.
  char* PrepareKey(const void* Buffer, TExpressionType ResultType);
  bool SearchKey(const db::Variant& Key, TSearchKeyType SearchType);
  bool SearchKeyPChar(const char* Key, TSearchKeyType SearchType);
  bool SearchKeyBuffer(const char* Key, TSearchKeyType SearchType);
  TIndexFile* IndexFile() const { return indexFile_; }

  // ---- master-detail: the rows whose key equals MasterFields over the master's row --------------
  db::TDataSource* MasterSource() const { return GetDataSource(); }
  void SetMasterSource(db::TDataSource* Value) { SetDataSource(Value); }
  // "Circular datalinks are not allowed" when Value leads back to this dataset.
  void SetDataSource(db::TDataSource* Value);
  db::TDataSource* GetDataSource() const override;
  AnsiString MasterFields() const;
  void SetMasterFields(const AnsiString& Value);
  TDbfMasterLink* MasterLink() const { return masterLink_.get(); }
  void MasterChanged();
  void MasterDisabled();
  void CheckMasterRange();
  void UpdateRange();
  void UpdateIndexDefs() override;

  int Translate(const char* src, char* dest, bool toOem) override;

  // ---- the framework seam -----------------------------------------------------------------
  bool Locate(const AnsiString& keyFields, const db::Variant& keyValues, db::TLocateOptions options) override;
  // The caller owns the returned stream (deleting it releases its reference to the field's
  // shared TDbfBlobStream).
  db::TStream* CreateBlobStream(db::TField* field, db::TBlobStreamMode mode) override;
  int CompareBookmarks(const db::TBookmark& bookmark1, const db::TBookmark& bookmark2) const override;
  bool GetFieldData(db::TField* field, void* buffer) override;
  bool GetFieldData(db::TField* field, void* buffer, bool nativeFormat) override;
  void SetFieldData(db::TField* field, const void* buffer) override;
  void SetFieldData(db::TField* field, const void* buffer, bool nativeFormat) override;
  void Resync(db::TResyncMode mode) override;
  int GetRecordCount() const override;
  int GetRecNo() const override;
  void SetRecNo(int value) override;
  void SetFiltered(bool value) override;
  void SetFilterText(const AnsiString& value) override;
  bool FindRecord(bool restart, bool goForward) override;

 protected:
  char* AllocRecordBuffer() override;
  void FreeRecordBuffer(char*& buffer) override;
  void GetBookmarkData(const char* buffer, void* data) const override;
  db::TBookmarkFlag GetBookmarkFlag(const char* buffer) const override;
  void SetBookmarkData(char* buffer, const void* data) override;
  void SetBookmarkFlag(char* buffer, db::TBookmarkFlag value) override;
  db::TGetResult GetRecord(char* buffer, db::TGetMode getMode, bool doCheck) override;
  int GetRecordSize() const override;
  void InternalAddRecord(const void* buffer, bool append) override;
  void InternalClose() override;
  void InternalDelete() override;
  void InternalFirst() override;
  void InternalGotoBookmark(const void* bookmark) override;
  void InternalHandleException() override;
  void InternalInitFieldDefs() override;
  void InternalInitRecord(char* buffer) override;
  void InternalLast() override;
  void InternalOpen() override;
  void InternalPost() override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalSetToRecord(char* buffer) override;
  bool IsCursorOpen() const override;
  bool GetCanModify() const override;
  void ClearCalcFields(char* buffer) override;
  void DefChanged(db::TFieldDefs* sender) override;

  // The record filter: the expression, then OnFilterRecord.
  virtual void DoFilterRecord(bool& acceptable);

 private:
  friend class TDbfBlobStream;
  bool LocateRecord(const AnsiString& keyFields, const db::Variant& keyValues, db::TLocateOptions options);
  bool LocateCompareField(db::TField* field, const db::Variant& value, db::TLocateOptions options, bool lastField);
  void DetermineTranslationMode();
  // Exclusive and ReadOnly as the open table file's access now is.
  void TakeAccessFromFile();
  void GetFieldDefsFromDbfFieldDefs();
  void FreeBlobStreams();
  void ReadRecordIntoBuffer(char* buffer);
  std::unique_ptr<TDbfParser> MakeParser();
  // The index path of LocateRecord: false when it does not apply (no index cursor, or the key
  // fields are not the index's expression); otherwise `found` is the result.
  bool LocateRecordIndex(const AnsiString& keyFields, const db::Variant& keyValues,
                         db::TLocateOptions options, bool& found);
  // Makes the cursor for the index of that (parsed) name, or record order, at a record.
  void SelectCursor(const AnsiString& name, int position);
  // Around an operation that may free the selected index: record order at the current row
  // (returns the index name to select again; "" when none was selected), and back.
  AnsiString LeaveIndexOrder();
  void ReturnToIndexOrder(const AnsiString& name);

  std::unique_ptr<TDbfFile> dbfFile_;
  std::unique_ptr<TVirtualCursor> cursor_;
  TDbfOpenMode openMode_ = omNormal;
  TDbfStorage storage_ = stoFile;
  std::unique_ptr<TDbfParser> parser_;
  std::vector<TDbfBlobStream*> blobStreams_;
  db::TStream* userStream_ = nullptr;
  std::unique_ptr<db::TMemoryStream> ownedStream_;  // a memory table made without a user stream
  AnsiString tableName_;
  AnsiString filePath_;
  AnsiString filePathFull_;
  AnsiString indexName_;
  bool readOnly_ = false;
  char* filterBuffer_ = nullptr;
  char* searchBuffer_ = nullptr;
  std::int32_t editingRecNo_ = -1;
  std::uint8_t languageId_ = 0;
  int tableLevel_ = 4;
  bool exclusive_ = false;
  bool showDeleted_ = false;
  bool useFloatFields_ = true;
  bool copying_ = false;
  bool storeDefs_ = false;
  bool copyDateTimeAsString_ = false;
  bool findFlag_ = false;
  bool openCompleted_ = false;
  TDateTimeHandling dateTimeHandling_ = dtBDETimeStamp;
  TDbfTranslationMode translationMode_ = tmNoneAvailable;
  std::unique_ptr<TDbfIndexDefs> indexDefs_;
  std::unique_ptr<TDbfMasterLink> masterLink_;
  TIndexFile* indexFile_ = nullptr;  // the selected index (owned by the table file)
  TDbfReadWindow window_;
};

// The table format for a table level: 3 dBase III, 7 dBase VII, 25 FoxPro, else dBase IV.
TXBaseVersion VersionForTableLevel(int level);

}  // namespace dbf
