// TDbfFile: one dBase table file (dBase III, IV, VII or FoxPro) over the paged file: its
// header and field descriptors, the encoding of field values in a record, appending, locking
// and editing records, restructure and pack, and the hooks of its memo and index files.
// TDbfCursor, the cursor in physical record order, lives here too.
//
// Invariants:
//  - while open, PrevBuffer holds RecordSize bytes (SetRecordSize keeps it so) and FieldDefs
//    matches the file's descriptors; every definition lies inside the record
//    by its stored length (Offset >= 1, Offset + GetFieldLen() <= RecordSize), and every
//    access to a field's bytes keeps to that length, so no field access leaves the record;
//  - the header image holds at least one header, one descriptor and the terminator (a file
//    whose header length is smaller is refused), so no header access leaves the image;
//  - the production index, when open, is MdxFile, an entry of IndexFiles, and each of its
//    tags an entry of IndexNames pointing at it;
//  - a table being appended to ends with its last record; WriteHeader puts the end byte 0x1A
//    back after the last record (at the latest when the dataset closes a table it changed);
//  - a table that is opened and closed without a change is not written to (a wrong header
//    count, corrected by Open when the table is held alone, is a change).
// State changes: Open / FinishCreate (closed -> open), Close (open -> closed), Insert (count
// + 1), RestructureTable / FastPackTable / Zap (records rewritten, count changed).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "db/DBTypes.h"
#include "dbf/Dbf_common.h"
#include "dbf/Dbf_cursor.h"
#include "dbf/Dbf_fields.h"
#include "dbf/Dbf_idxfile.h"
#include "dbf/Dbf_lang.h"
#include "dbf/Dbf_memo.h"
#include "dbf/Dbf_pgfile.h"
#include "rtl/AnsiString.h"

namespace dbf {

// Asked when the header announces a production index whose file is missing: true keeps the
// table usable and clears the announcement; false makes the table unusable (ForceClose).
using TDbfIndexMissingEvent = std::function<void(bool& DeleteLink)>;

// One entry of IndexNames: an index name with the index file that holds it.
struct TDbfIndexName {
  AnsiString Name;
  TIndexFile* File = nullptr;
};

class TDbfFile : public TPagedFile {
 public:
  TDbfFile();
  ~TDbfFile() override;

  // ---- opening, creation and header ----
  // Opens the file in Mode and, for an existing table, reads header and descriptors. Raises
  // EDbfError "Invalid DBF file." for a file that is no table (unknown version byte, damaged
  // descriptors, descriptors that do not fit header or record). Nothing when already open.
  void Open();
  // Writes header, descriptors and terminator of a new empty table (the file was opened in a
  // create mode) and creates the memo file when a definition is a blob field.
  void FinishCreate(TDbfFieldDefs* AFieldDefs, int MemoSize);
  // Closes the table, its memo file and its index files.
  void Close();
  // Stamps today's date, marks the header for writing and writes the end byte.
  void WriteHeader() override;
  // The header a closing dataset writes after a change: WriteHeader, except in shared use,
  // where the record count is taken from the file under the header lock and the end byte is
  // written only where the file ends after the last counted record.
  void WriteClosingHeader();
  // After an open that is given up: the corrections of Open (a wrong count, a dropped index
  // link) and any other header change not yet on disk are dropped: the close writes nothing.
  void AbandonChanges();
  // Writes what is still pending (the read-ahead buffer, then the header with its record
  // count), so that other programs, and the file after a crash, count every record appended
  // so far. EDbfWriteError when a write fails.
  void FlushRecordsAndHeader();
  // True once a record was written since the open.
  bool GetRecordsWritten() const { return RecordsWritten; }
  void WriteRecord(int page, const void* buffer) override;
  void ConstructFieldDefs();
  // The definition named (ANSI upper-cased) fieldName, or nullptr.
  TDbfFieldDef* GetFieldInfo(const AnsiString& FieldName) const;
  bool HasBlob() const;
  AnsiString GetMemoExt() const;
  int GetLanguageId() const;
  AnsiString GetLanguageStr() const;
  void OpenIndex(const AnsiString& IndexName, const AnsiString& IndexField, bool CreateIndex,
                 TIndexOptions Options);

  // ---- field values ----
  // The value of field `Column` (from 0) of the record `Src` in the layout of `DataType`
  // written to `Dst` (may be nullptr); false when the field is empty or Src is nullptr.
  bool GetFieldData(int Column, db::TFieldType DataType, const void* Src, void* Dst) const;
  bool GetFieldDataFromDef(const TDbfFieldDef* FieldDef, db::TFieldType DataType, const void* Src,
                           void* Dst) const;
  // Encodes the value at `Src` (nullptr: the empty form) into field `Column` of record `Dst`.
  void SetFieldData(int Column, db::TFieldType DataType, const void* Src, void* Dst) const;
  void SetFieldDataFromDef(const TDbfFieldDef* FieldDef, db::TFieldType DataType, const void* Src,
                           void* Dst) const;
  // A new record: live, every field empty (byte-stored fields zero), defaults applied.
  void InitRecord(void* DestBuf) const;
  void ApplyAutoIncToBuffer(void* DestBuf);
  // Decimal integer of exactly `Length` characters (blanks, sign, digits), else Default.
  static int FieldTextToInt(const char* Text, int Length, int Default);
  // Decimal number of the characters ("." or the system's separator), else 0.
  static double FieldTextToFloat(const char* Text, int Length);
  // The value's fixed-point text right-aligned in the `FieldSize` bytes at `Dest`; never
  // more than FieldSize bytes are written.
  static void FloatToFieldText(int FieldSize, int FieldPrec, char* Dest, double Value);
  // The same; false when the text written does not hold the value (taken to the field's
  // decimals, to 15 significant digits): a field of '*' or a coarser number.
  static bool FloatFieldText(int FieldSize, int FieldPrec, char* Dest, double Value);

  // ---- records, locking, restructure and pack ----
  // Appends the record as record RecordCount + 1. EDbfWriteError when a write failed (the
  // header count and index keys are taken back first).
  void Insert(void* Buffer);
  void WriteLockInfo(void* Buffer) const;
  // Locks record RecNo for an edit and reads it into Buffer (and into PrevBuffer).
  void LockRecord(int RecNo, void* Buffer);
  // Writes the edited record, updates the index keys and releases the lock. When the write
  // fails: EDbfWriteError, with the keys and the record put back and the lock kept (the edit
  // goes on until it is posted again or cancelled). LockRecord likewise when the lock
  // information of a "_DBASELOCK" field cannot be written (then without the lock).
  void UnlockRecord(int RecNo, void* Buffer);
  // After a failed write of the record under edit: writes its before-image (PrevBuffer) back
  // over whatever part of the write arrived, and clears the write failure.
  void RestoreRecord(int RecNo);
  void RecordDeleted(int RecNo, void* Buffer);
  void RecordRecalled(int RecNo, void* Buffer);
  void TryExclusive() override;
  void EndExclusive() override;
  void SetRecordSize(int size) override;
  // Copies the table into a new file, X~.db beside a table X.db (new definitions or its own;
  // without deleted records when Pack), and puts it in the table's place by one rename, so
  // that a complete table stands under the table's name at every moment; with new
  // definitions the former table stays as the backup X_2.db. A copy left by an interrupted
  // run is cleared first. When the copy cannot take the name, EDbfError is raised naming
  // it, and the table stays as it was, open.
  void RestructureTable(TDbfFieldDefs* DbfFieldDefs, bool Pack);
  // Both raise EDbfWriteError when a write fails (FastPackTable before it cuts the file).
  void FastPackTable();
  void Zap();
  // EDbfWriteError (with the failure cleared) when a write failed since the last check.
  void CheckWritten();
  // The record count becomes `count`, in memory and in the header, which is written and
  // flushed at once; EDbfWriteError when that fails.
  void CommitRecordCount(int count);
  void RegenerateIndexes();
  void PackIndex(TIndexFile* lIndexFile, const AnsiString& AIndexName);
  void RepageIndex(const AnsiString& AIndexFile);
  void CompactIndex(const AnsiString& AIndexFile);
  void CloseIndex(const AnsiString& AIndexName);
  bool DeleteIndex(const AnsiString& AIndexName);
  TIndexFile* GetIndexByName(const AnsiString& AIndexName) const;

  // ---- properties ----
  TIndexFile* GetMdxFile() const { return MdxFile; }
  TMemoFile* GetMemoFile() const { return MemoFile.get(); }
  TDbfFieldDefs* GetFieldDefs() const { return FieldDefs.get(); }
  const std::vector<TDbfIndexName>& GetIndexNames() const { return IndexNames; }
  const std::vector<std::unique_ptr<TIndexFile>>& GetIndexFiles() const { return IndexFiles; }
  TXBaseVersion GetDbfVersion() const { return DbfVersion; }
  void SetDbfVersion(TXBaseVersion version);
  std::uint8_t* GetPrevBuffer() const { return PrevBuffer.get(); }
  int GetLockFieldOffset() const { return LockFieldOffset; }
  int GetLockFieldLen() const { return LockFieldLen; }
  int GetLockUserLen() const { return LockUserLen; }
  int GetFileCodePage() const { return FileCodePage; }
  int GetUseCodePage() const { return UseCodePage; }
  void SetUseCodePage(int codePage) { UseCodePage = codePage; }
  std::uint8_t GetFileLangId() const { return FileLangId; }
  void SetFileLangId(std::uint8_t id) { FileLangId = id; }
  bool GetForceClose() const { return ForceClose; }
  bool GetHasLockField() const { return HasLockField; }
  bool GetAutoIncPresent() const { return AutoIncPresent; }
  bool GetCopyDateTimeAsString() const { return CopyDateTimeAsString; }
  void SetCopyDateTimeAsString(bool value) { CopyDateTimeAsString = value; }
  TDateTimeHandling GetDateTimeHandling() const { return DateTimeHandling; }
  void SetDateTimeHandling(TDateTimeHandling value) { DateTimeHandling = value; }
  const TDbfLocaleErrorEvent& GetOnLocaleError() const { return OnLocaleError; }
  void SetOnLocaleError(TDbfLocaleErrorEvent handler) { OnLocaleError = std::move(handler); }
  const TDbfIndexMissingEvent& GetOnIndexMissing() const { return OnIndexMissing; }
  void SetOnIndexMissing(TDbfIndexMissingEvent handler) { OnIndexMissing = std::move(handler); }
  bool GetUseFloatFields() const;
  void SetUseFloatFields(bool value);

 protected:
  TIndexFile* MdxFile = nullptr;
  std::unique_ptr<TMemoFile> MemoFile;
  std::unique_ptr<TDbfFieldDefs> FieldDefs;
  std::vector<TDbfIndexName> IndexNames;
  std::vector<std::unique_ptr<TIndexFile>> IndexFiles;
  TXBaseVersion DbfVersion = xUnknown;
  std::unique_ptr<std::uint8_t[]> PrevBuffer;
  int LockFieldOffset = 0;
  int LockFieldLen = 0;
  int LockUserLen = 0;
  int FileCodePage = 0;
  int UseCodePage = 0;
  std::uint8_t FileLangId = 0;
  bool ForceClose = false;
  bool HasLockField = false;
  bool AutoIncPresent = false;
  bool CopyDateTimeAsString = false;
  bool HeaderCorrected = false;  // Open corrected the count or dropped the index link; Close writes it
  bool RecordsWritten = false;
  TDateTimeHandling DateTimeHandling = dtDateTime;
  TDbfLocaleErrorEvent OnLocaleError;
  TDbfIndexMissingEvent OnIndexMissing;

 private:
  void ReadFieldProperties();
  void CheckFieldsFitRecord() const;
  [[noreturn]] void UndoAppend(int recNo, const std::uint8_t* record, int lastIndex, bool indexError);
  void DeleteIndexFileEntry(TIndexFile* file);
  int IndexPosition(TIndexFile* file) const;
  std::unique_ptr<TMemoFile> MakeMemoFile(bool exists) const;
  void MemoFileName(AnsiString& name) const;
  // EDbfError naming the field and the value when an integer's text is longer than the
  // field's `Size` characters; the float's counterpart for a value its text cannot hold.
  static void CheckNumberFits(const TDbfFieldDef* FieldDef, db::TFieldType DataType, const void* Src, int Size);
  [[noreturn]] static void RefuseNumber(const TDbfFieldDef* FieldDef, double Value, int Size);
};

// The cursor in physical order: the positions are the record numbers of the table file.
class TDbfCursor : public TVirtualCursor {
 public:
  explicit TDbfCursor(TDbfFile* DbfFile);

  int GetPhysicalRecNo() override { return PhysicalRecNo; }
  int GetSequentialRecNo() override { return PhysicalRecNo; }
  int GetSequentialRecordCount() override;
  void SetPhysicalRecNo(int RecNo) override { PhysicalRecNo = RecNo; }
  void SetSequentialRecNo(int RecNo) override { PhysicalRecNo = RecNo; }
  bool Next() override;
  bool Prev() override;
  void First() override { PhysicalRecNo = 0; }
  void Last() override;

 protected:
  int PhysicalRecNo = 0;
};

}  // namespace dbf
