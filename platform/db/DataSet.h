// TDataSet: the dataset framework that engines (the dBase table dataset TDbf, test datasets)
// derive from and that data sources, grids and the master link follow.
//
// States. dsInactive (closed) -> open -> dsBrowse; Edit -> dsEdit; Insert/Append -> dsInsert;
// Post/Cancel -> dsBrowse; Close -> dsInactive. dsCalcFields, dsFilter, dsNewValue, dsSetKey
// are entered temporarily (SetTempState/RestoreState) while the engine calculates fields,
// filters a record or fills a key; temporary switches do not notify the controls.
//
// Buffer ring. The framework holds BufferCount record buffers (AllocRecordBuffer), one per row
// the linked controls show (the largest BufferCount of the data links, at least 1), plus one
// spare buffer (index BufferCount) into which the next/prior row is fetched.
//   - buffers [0, recordCount) hold consecutive rows as the engine delivered them, in order;
//     0 <= recordCount <= BufferCount; recordCount == 0 exactly when the dataset is empty
//     (in dsInsert the inserted row counts).
//   - activeRecord indexes the current row, 0 <= activeRecord < max(recordCount, 1).
//   - currentRecord is the buffer the engine's cursor stands on, or -1 when unknown
//     (CursorPosChanged); UpdateCursorPos puts the cursor on the active buffer through
//     InternalSetToRecord (bookmark flag bfCurrent/bfInserted), InternalFirst (bfBOF) or
//     InternalLast (bfEOF).
//   - Bof/Eof: no row before/after the rows held was found by the last move.
//
// The virtual seam an engine overrides (called by the framework as listed):
//   InternalOpen        open: make the cursor, field defs (FieldDefs.Update), default fields
//                       (CreateFields when DefaultFields()), BindFields(true); cursor before the
//                       first row. When it throws, the framework runs CloseCursor (which calls
//                       InternalClose): InternalClose must accept every half-opened state.
//   InternalClose       free what InternalOpen made; BindFields(false); DestroyFields() when
//                       DefaultFields().
//   IsCursorOpen        true while the engine's cursor exists.
//   InternalInitFieldDefs  rebuild FieldDefs from the engine (called through InitFieldDefs
//                       by FieldDefs.Update()).
//   AllocRecordBuffer / FreeRecordBuffer   one zero-filled buffer of the engine's layout.
//   GetRecord(buf, gmNext|gmPrior|gmCurrent, doCheck)  move the cursor (next/prior) and fill
//                       buf: grOK, grBOF, grEOF, grError. On grOK the engine sets the
//                       bookmark data and flag bfCurrent and calls GetCalcFields(buf).
//   InternalFirst / InternalLast   cursor before the first / after the last row.
//   InternalSetToRecord(buf)       cursor onto the row held in buf.
//   InternalGotoBookmark(bm)       cursor onto the bookmarked row.
//   GetBookmarkData/SetBookmarkData, GetBookmarkFlag/SetBookmarkFlag  bookkeeping in a buffer.
//   InternalInitRecord(buf)        blank a new row.  InternalInsert: after Insert/Append.
//   InternalEdit        before dsEdit (lock, re-read).  InternalCancel: leaving edit/insert.
//   InternalPost        write the row of ActiveBuffer() (dsEdit: rewrite, dsInsert: append).
//   InternalDelete      delete the current row.  InternalRefresh: before Refresh's resync.
//   InternalAddRecord   append/insert a whole record buffer.
//   GetFieldData(field, buf) / SetFieldData(field, buf)   a field value of the record that field
//                       operations address, in the native layout (Fields.h). SetFieldData then
//                       calls DataEvent(deFieldChange, field) unless in dsCalcFields, dsFilter
//                       or dsNewValue.
//   GetRecordCount, GetRecNo, SetRecNo, GetRecordSize, GetCanModify, ClearCalcFields,
//   SetFiltered, SetFilterText, SetFilterOptions, FindRecord, Locate, CompareBookmarks,
//   BookmarkValid, CreateBlobStream, Translate, Resync, InitFieldDefs, DefChanged,
//   UpdateIndexDefs, GetDataSource, InternalHandleException.
// A descendant's destructor calls BeginDestroy() (closes without the close events) itself:
// from ~TDataSet the engine's virtual operations can no longer be reached. The dataset owns
// its field objects (persistent and default) and deletes them when destroyed.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "db/DBTypes.h"
#include "db/FieldDefs.h"
#include "db/Fields.h"
#include "db/Variant.h"

namespace db {

class TDataSource;
class TDataLink;

enum TGetMode : std::uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : std::uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : std::uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TDataAction : std::uint8_t { daFail, daAbort, daRetry };

enum TResyncModeFlag : unsigned { rmExact = 1u << 0, rmCenter = 1u << 1 };
using TResyncMode = unsigned;
enum TLocateOption : unsigned { loCaseInsensitive = 1u << 0, loPartialKey = 1u << 1 };
using TLocateOptions = unsigned;
enum TFilterOption : unsigned { foCaseInsensitive = 1u << 0, foNoPartialCompare = 1u << 1 };
using TFilterOptions = unsigned;
enum TIndexOption : unsigned {
  ixPrimary = 1u << 0,
  ixUnique = 1u << 1,
  ixDescending = 1u << 2,
  ixCaseInsensitive = 1u << 3,
  ixExpression = 1u << 4,
  ixNonMaintained = 1u << 5,
};
using TIndexOptions = unsigned;

// A bookmark: BookmarkSize bytes of the engine's bookmark data; empty means none.
using TBookmark = std::string;

using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
using TDataSetErrorEvent = std::function<void(TDataSet&, EDatabaseError&, TDataAction&)>;
using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner = nullptr);
  ~TDataSet() override;
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;
  const char* ClassName() const override { return "TDataSet"; }

  // ---- open and close
  bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }
  bool Modified() const { return modified_; }
  bool CanModify() const { return GetCanModify(); }
  // Calculated fields are recalculated after every field change (default true).
  bool AutoCalcFields() const { return autoCalcFields_; }
  void SetAutoCalcFields(bool v) { autoCalcFields_ = v; }
  // True when the open made the field objects from the definitions.
  bool DefaultFields() const { return defaultFields_; }

  // ---- navigation
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to distance rows (negative: backwards); returns the rows moved (signed).
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return recordCount_ == 0; }
  void Refresh();
  // Re-reads the ring around the engine cursor's position (rmExact: the row must be there,
  // rmCenter: the row in the middle of the ring). Engines put the cursor first (their own
  // move, or UpdateCursorPos for "around the current row").
  virtual void Resync(TResyncMode mode);
  void CheckBrowseMode();
  // Record number and count as the engine counts them (-1 when it does not).
  int RecNo() const { return GetRecNo(); }
  virtual void SetRecNo(int value) {}
  int RecordCount() const { return GetRecordCount(); }
  virtual int GetRecordCount() const { return -1; }
  virtual int GetRecNo() const { return -1; }

  // ---- editing
  void Append();
  void Insert();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  void UpdateRecord();

  // ---- bookmarks
  int BookmarkSize() const { return bookmarkSize_; }
  bool BookmarkAvailable() const;
  TBookmark GetBookmark() const;
  TBookmark Bookmark() const { return GetBookmark(); }
  void GotoBookmark(const TBookmark& bookmark);
  void SetBookmark(const TBookmark& bookmark) { GotoBookmark(bookmark); }
  // -1, 0, 1; empty bookmarks: both 0, first only 1, second only -1 (base: by bytes).
  virtual int CompareBookmarks(const TBookmark& b1, const TBookmark& b2) const;
  virtual bool BookmarkValid(const TBookmark& bookmark) const;

  // ---- filtering and searching
  // The engine applies Filter and OnFilterRecord in GetRecord while Filtered is set.
  // Changing either on an open dataset posts (or cancels) a pending edit first: the rows the
  // dataset shows change, and an edit buffer must never be refilled from another row.
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value);
  const AnsiString& Filter() const { return filterText_; }
  virtual void SetFilterText(const AnsiString& value);
  void SetFilter(const AnsiString& text) { SetFilterText(text); }
  TFilterOptions FilterOptions() const { return filterOptions_; }
  virtual void SetFilterOptions(TFilterOptions value) { filterOptions_ = value; }
  // Generic search through the dataset's own navigation (First/Next), as engines without
  // an index need it: BeforeScroll, controls disabled, the first row whose key fields match;
  // not found: back to the former row. Strings compare byte for byte or, with
  // loCaseInsensitive, through the Windows-1251 upper-casing; loPartialKey lets the last key
  // field match a prefix; other fields compare as Variant equality.
  virtual bool Locate(const AnsiString& keyFields, const Variant& keyValues,
                      TLocateOptions options);
  // Moves to the next/prior row that passes the record filter (restart: the first/last one).
  virtual bool FindRecord(bool restart, bool goForward) { return false; }
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }

  // ---- fields
  TFieldDefs& FieldDefs() { return *fieldDefs_; }
  const TFieldDefs& FieldDefs() const { return *fieldDefs_; }
  TFields& Fields() { return *fields_; }
  const TFields& Fields() const { return *fields_; }
  int FieldCount() const { return fields_->Count(); }
  TField* FindField(std::string_view name) const { return fields_->FindField(name); }
  TField* FieldByName(std::string_view name) const { return fields_->FieldByName(name); }
  // The fields named in a ";"-separated list; a name without a field raises "Field '%s' not found".
  void GetFieldList(std::vector<TField*>& list, std::string_view fieldNames) const;
  void GetFieldNames(std::vector<AnsiString>& names) const;

  // ---- controls
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ != 0; }
  // Whether source (or a master chain from it) leads back to this dataset.
  bool IsLinkedTo(const TDataSource* source) const;

  // ---- the engine's virtual operations that callers may use
  virtual TStream* CreateBlobStream(TField* field, TBlobStreamMode mode);  // caller deletes
  virtual int Translate(const char* src, char* dest, bool toOem);
  virtual bool GetFieldData(TField* field, void* buffer) = 0;
  virtual bool GetFieldData(TField* field, void* buffer, bool nativeFormat);
  virtual void SetFieldData(TField* field, const void* buffer);
  virtual void SetFieldData(TField* field, const void* buffer, bool nativeFormat);
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // Called by FieldDefs.Update(): base calls InternalInitFieldDefs.
  virtual void InitFieldDefs();
  // A data event: notifies the data sources and, for deFieldChange (info = the TField*), marks
  // the row modified and fires the field's OnChange. While the controls are disabled only the
  // two events that collect pending values from the controls (deCheckBrowseMode,
  // deUpdateRecord) reach them, so that a post inside DisableControls still writes what the
  // user typed.
  virtual void DataEvent(TDataEvent event, std::intptr_t info);
  void FieldChanged(TField* field) { DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field)); }

  // ---- events
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnDeleteError, OnEditError, OnPostError;
  TFilterRecordEvent OnFilterRecord;

  // ---- checks used by engines and callers
  // Closed dataset: "Cannot perform this operation on a closed dataset".
  void CheckActive() const;
  // Open dataset: "Cannot perform this operation on an open dataset" (in the designer the
  // dataset is closed instead).
  void CheckInactive();
  void CheckCanModify() const;

  // ---- services for engines (public so that helper classes of an engine can use them)
  char* ActiveBuffer() const;
  char* CalcBuffer() const { return calcBuffer_; }
  int CalcFieldsSize() const { return calcFieldsSize_; }
  int BufferCount() const { return bufferCount_; }
  int ActiveRecord() const { return activeRecord_; }
  // Records held in the ring (rows the controls can show).
  int BufferedRecordCount() const { return recordCount_; }
  char* Buffer(int index) const;
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  void SetModified(bool value) { modified_ = value; }
  void UpdateCursorPos();
  void CursorPosChanged() { currentRecord_ = -1; }
  void DoBeforeScroll();
  void DoAfterScroll();
  // Calculates the calculated fields of buffer (engines call it from GetRecord on grOK).
  void GetCalcFields(char* buffer);
  void CreateFields();
  void DestroyFields();
  // Binds every field object to its definition (true) or unbinds (false). A data field
  // without a definition of its name raises "Field '%s' not found"; a field whose class
  // cannot show the definition's type raises "Type mismatch for field ...".
  void BindFields(bool binding);
  void CheckRequiredFields();

 protected:
  // ---- the seam (see the file comment)
  virtual char* AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(char*& buffer) = 0;
  virtual void GetBookmarkData(const char* buffer, void* data) const = 0;
  virtual void SetBookmarkData(char* buffer, const void* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(const char* buffer) const = 0;
  virtual void SetBookmarkFlag(char* buffer, TBookmarkFlag flag) = 0;
  virtual TGetResult GetRecord(char* buffer, TGetMode mode, bool doCheck) = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalGotoBookmark(const void* bookmark) = 0;
  virtual void InternalSetToRecord(char* buffer) = 0;
  virtual void InternalInitRecord(char* buffer) {}
  virtual void InternalInsert() {}
  virtual void InternalEdit() {}
  virtual void InternalCancel() {}
  virtual void InternalPost() {}
  virtual void InternalDelete() {}
  virtual void InternalRefresh() {}
  virtual void InternalAddRecord(const void* buffer, bool append) {}
  // Called when opening a stored active dataset fails in the designer; rethrows at run time.
  virtual void InternalHandleException();
  virtual int GetRecordSize() const { return 0; }
  virtual bool GetCanModify() const { return true; }
  virtual void ClearCalcFields(char* buffer) {}
  // A change of FieldDefs by the application.
  virtual void DefChanged(TFieldDefs* sender) {}
  virtual void UpdateIndexDefs() {}
  virtual void DoOnNewRecord();

  void SetBookmarkSize(int size) { bookmarkSize_ = size; }
  void SetState(TDataSetState value);
  void SetCalcFieldsSize(int size) { calcFieldsSize_ = size; }
  // Opening and closing steps (Open/Close call them).
  void OpenCursor();
  void CloseCursor();
  // Sets the ring to count buffers (at least 1) and fetches rows to fill it.
  void SetBufferCount(int count);
  // BufferCount from the data links.
  void UpdateBufferCount();
  // Destroy flag for the derived destructor: marks destroying and closes without events.
  void BeginDestroy();

 private:
  friend class TFieldDefs;
  friend class TField;
  friend class TDataSource;
  friend class TDataLink;

  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void SetCurrentRecord(int index);
  void ActivateBuffers();
  void ClearBuffers();
  void MoveBuffer(int from, int to);
  void SetBufListSize(int count);
  void CalculateFields(char* buffer);
  void BeginInsertAppend();
  void EndInsertAppend();
  void InitRecord(char* buffer);
  void FreeFieldBuffers() {}
  void CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& onError);
  void NotifyDataSources(TDataEvent event, std::intptr_t info);
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  bool LocateCompareField(TField* field, const Variant& value, bool lastField,
                          TLocateOptions options);
  void Fire(const TDataSetNotifyEvent& e) {
    if (e) e(*this);
  }

  std::unique_ptr<TFieldDefs> fieldDefs_;
  std::unique_ptr<TFields> fields_;
  std::vector<TDataSource*> dataSources_;
  std::vector<char*> buffers_;  // bufferCount_ + 1 entries while open (the last is spare)
  char* calcBuffer_ = nullptr;
  int bufferCount_ = 0;
  int recordCount_ = 0;
  int activeRecord_ = 0;
  int currentRecord_ = -1;
  int bookmarkSize_ = 0;
  int calcFieldsSize_ = 0;
  int disableCount_ = 0;
  TDataSetState disableState_ = dsInactive;
  TDataEvent enableEvent_ = deDataSetChange;
  TDataSetState state_ = dsInactive;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool defaultFields_ = false;
  bool internalOpenComplete_ = false;
  bool autoCalcFields_ = true;
  int lastRingShift_ = 0;  // ring shift of the last deDataSetScroll, for the links' windows
  bool filtered_ = false;
  AnsiString filterText_;
  TFilterOptions filterOptions_ = 0;
};

}  // namespace db
