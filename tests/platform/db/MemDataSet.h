// A small in-memory dataset for the tests: rows of native field values behind the
// framework's virtual seam, with a log of the engine calls and counters of buffers.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "db/DB.h"

namespace dbtest {

using namespace db;

// Keeps fixed-size records in memory and serves them through the framework's virtual calls, so
// dataset behaviour can be tested without a disk. Navigation moves a cursor index, GetRecord
// copies a row plus its id into a framework buffer, field access works on that buffer, and
// InternalPost copies it back to storage. Rows and their ids sit in two parallel vectors that must
// change together. The helpers below the dataset attach fields to it and record the notifications
// a data link receives, while the public counters and switches let a test count calls and provoke
// failures.
struct Column {
  AnsiString name;
  TFieldType type;
  int size = 0;
};

class TMemDataSet : public TDataSet {
 public:
  // Buffer layout: int32 row id (the bookmark), flag byte, then per field a null byte and
  // the native value, then the calculated-field area.
  static constexpr int kHeader = 5;

  // Offsets count from the start of the record, after the buffer header, which CurrentRecord adds.
  // Each field takes one null byte plus its native size. For an ftInteger and an ftString of size
  // 10, the offsets are 1 and 6 and the record size is 1 + 5 + 12 = 18. The loop reads cols_
  // because the parameter has been moved from.
  explicit TMemDataSet(std::vector<Column> cols, const char* name = "Mem1") : cols_(std::move(cols)) {
    SetName(name);
    SetBookmarkSize(4);
    int off = 1;  // byte 0: '*' marks a row deleted by the soft delete
    for (const auto& c : cols_) {
      offsets_.push_back(off);
      off += 1 + NativeSize(c);
    }
    recordSize_ = off;
  }
  // The call belongs in this destructor: once its body has ended, virtual calls no longer reach
  // the overrides of this class.
  ~TMemDataSet() override { BeginDestroy(); }

  // Appends a row directly to the storage: values as variants (null = empty).
  void AddRow(const std::vector<Variant>& values) {
    // Zero filling makes each field start as null, so columns without a supplied value stay null.
    // Encode also relies on it for string terminators.
    std::vector<char> rec(static_cast<std::size_t>(recordSize_), 0);
    for (std::size_t i = 0; i < cols_.size() && i < values.size(); ++i) Encode(i, values[i], rec.data());
    rows.push_back(rec);
    ids.push_back(nextId++);
  }
  // Reads storage directly, bypassing buffers, filter and cursor. The row is a zero-based index,
  // not an id, and must exist; soft-deleted rows are counted too.
  Variant Stored(int row, int col) const { return Decode(static_cast<std::size_t>(col), rows[static_cast<std::size_t>(row)].data()); }

  std::vector<std::vector<char>> rows;
  // ids[i] belongs to rows[i]. An id stays with its row when earlier rows are erased, which is why
  // bookmarks hold ids instead of indexes.
  std::vector<int> ids;
  int nextId = 1;
  std::vector<std::string> calls;  // engine operations, in call order
  int allocs = 0, frees = 0, defChanges = 0;
  int failPosts = 0;               // InternalPost fails this many times
  int failOpenAt = 0;              // 1: before the field defs, 2: after binding
  bool canModify = true;
  bool softDelete = false;         // delete as edit-and-post of the deletion mark, as TDbf does
  TDataSource* masterSource = nullptr;

  int GetRecordCount() const override { return static_cast<int>(rows.size()); }
  // Record numbers start at 1, and 0 means there is no stored current record. The number comes
  // from the id in the active buffer, not from pos_, which may stand on another row after a read.
  // With ids 1 and 3 left after an erase, the record with id 3 is number 2. An id that is gone
  // gives -1 + 1 = 0.
  int GetRecNo() const override {
    char* b = ActiveBuffer();
    if (!b || IsEmpty() || GetBookmarkFlag(b) != bfCurrent) return 0;
    return IndexOf(IdOf(b)) + 1;
  }
  void SetRecNo(int value) override {
    CheckBrowseMode();
    if (value == RecNo()) return;
    DoBeforeScroll();
    // Turns the one-based number into an index without a range check; Resync then reloads the
    // buffers around it.
    pos_ = value - 1;
    Resync(0);
    DoAfterScroll();
  }
  // Compares ids, not positions. Posting and AddRow append with rising ids and erasing keeps the
  // order, so id order matches row order.
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) const override {
    if (a.empty() || b.empty()) return TDataSet::CompareBookmarks(a, b);
    int x, y;
    std::memcpy(&x, a.data(), 4);
    std::memcpy(&y, b.data(), 4);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  TDataSource* GetDataSource() const override { return masterSource; }

  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;
  // Returns false for a null field. A null buffer asks just whether there is a value, without
  // copying it. Calculated fields, with a field number of 0 or less, lie after the stored record
  // and use the same layout of a null byte followed by the value.
  bool GetFieldData(TField* field, void* buffer) override {
    char* rec = CurrentRecord();
    if (!rec) return false;
    if (field->FieldNo() <= 0) {
      char* p = rec + recordSize_ + field->Offset();
      if (!p[0]) return false;
      if (buffer) std::memcpy(buffer, p + 1, static_cast<std::size_t>(field->DataSize()));
      return true;
    }
    std::size_t i = static_cast<std::size_t>(field->FieldNo() - 1);
    char* p = rec + offsets_[i];
    if (!p[0]) return false;
    if (buffer) std::memcpy(buffer, p + 1, static_cast<std::size_t>(NativeSize(cols_[i])));
    return true;
  }
  // A null buffer clears the field. Writes go to the record CurrentRecord picks for the present
  // state, so stored rows change only when InternalPost runs.
  void SetFieldData(TField* field, const void* buffer) override {
    char* rec = CurrentRecord();
    if (!rec) return;
    char* p;
    std::size_t n;
    if (field->FieldNo() <= 0) {
      p = rec + recordSize_ + field->Offset();
      n = static_cast<std::size_t>(field->DataSize());
    } else {
      std::size_t i = static_cast<std::size_t>(field->FieldNo() - 1);
      p = rec + offsets_[i];
      n = static_cast<std::size_t>(NativeSize(cols_[i]));
    }
    p[0] = buffer ? 1 : 0;
    // Clears the old value first, so a shorter string leaves no tail and the last byte stays zero.
    // For size 10, n is 11 and strncpy copies at most 10 characters, leaving the terminator in
    // place.
    std::memset(p + 1, 0, n);
    if (buffer) {
      if (field->DataType() == ftString) std::strncpy(p + 1, static_cast<const char*>(buffer), n - 1);
      else std::memcpy(p + 1, buffer, n);
    }
    // Writes made while calculating, filtering or setting new values are not user edits, so they
    // raise no change notification.
    if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue) FieldChanged(field);
  }

 protected:
  char* AllocRecordBuffer() override {
    ++allocs;
    // The trailing parentheses zero the whole buffer, so stored and calculated fields begin as
    // null.
    return new char[static_cast<std::size_t>(kHeader + recordSize_ + CalcFieldsSize() + 1)]();
  }
  void FreeRecordBuffer(char*& buffer) override {
    ++frees;
    delete[] buffer;
    buffer = nullptr;
  }
  // The four bytes copied are the row id at the front of the buffer and must agree with
  // SetBookmarkSize(4) in the constructor.
  void GetBookmarkData(const char* buffer, void* data) const override { std::memcpy(data, buffer, 4); }
  void SetBookmarkData(char* buffer, const void* data) override { std::memcpy(buffer, data, 4); }
  TBookmarkFlag GetBookmarkFlag(const char* buffer) const override {
    return static_cast<TBookmarkFlag>(buffer[4]);
  }
  void SetBookmarkFlag(char* buffer, TBookmarkFlag flag) override { buffer[4] = static_cast<char>(flag); }

  // Moves the cursor as asked, loads the row and repeats until a row is accepted or an end is
  // reached. Rows marked as deleted or refused by the filter are skipped when moving, but give
  // grError for gmCurrent.
  TGetResult GetRecord(char* buffer, TGetMode mode, bool) override {
    if (!open_) return grEOF;
    int n = static_cast<int>(rows.size());
    for (;;) {
      if (mode == gmNext) {
        // The cursor stops at n here and at -1 below, so repeated reads past an end do not drift.
        // With 3 rows, reading past the end leaves pos_ at 3, and the next gmPrior gets row 2.
        if (pos_ < n) ++pos_;
        if (pos_ >= n) return grEOF;
      } else if (mode == gmPrior) {
        if (pos_ >= 0) --pos_;
        if (pos_ < 0) return grBOF;
      } else if (pos_ < 0 || pos_ >= n) {
        return grError;
      }
      std::memcpy(buffer + kHeader, rows[static_cast<std::size_t>(pos_)].data(), static_cast<std::size_t>(recordSize_));
      std::memcpy(buffer, &ids[static_cast<std::size_t>(pos_)], 4);
      SetBookmarkFlag(buffer, bfCurrent);
      bool accept = buffer[kHeader] != '*';
      if (!accept && mode == gmCurrent) return grError;
      if (accept && Filtered() && OnFilterRecord) {
        // In dsFilter state CurrentRecord returns this buffer, so the handler sees the candidate
        // row instead of the active record.
        filterBuffer_ = buffer;
        TDataSetState saved = SetTempState(dsFilter);
        try {
          OnFilterRecord(*this, accept);
        } catch (...) {
          // Without this, an exception from the handler would leave the dataset in dsFilter state.
          RestoreState(saved);
          throw;
        }
        RestoreState(saved);
      }
      if (accept) {
        // Runs only for accepted rows. The copy above covers the stored part alone, so the
        // calculated area of a reused buffer has to be filled again.
        GetCalcFields(buffer);
        return grOK;
      }
      // gmCurrent does not move the cursor, so looping again would test the same row forever.
      if (mode == gmCurrent) return grError;
    }
  }

  // Field definitions come first, then default fields made from them, then binding. The cursor
  // counts as open only at the end, so both failure points leave open_ false, the second with
  // fields already created and bound.
  void InternalOpen() override {
    calls.push_back("InternalOpen");
    if (failOpenAt == 1) throw EDatabaseError("cannot open");
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    if (failOpenAt == 2) throw EDatabaseError("failed after binding");
    open_ = true;
    pos_ = -1;
  }
  void InternalClose() override {
    calls.push_back("InternalClose");
    // Fields are unbound before the default ones are destroyed, the reverse of InternalOpen.
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    open_ = false;
  }
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override {
    FieldDefs().Clear();
    for (const auto& c : cols_) FieldDefs().Add(c.name, c.type, c.size, false);
  }
  // Places the cursor before the first row, so that the next gmNext reads row 0. InternalLast
  // mirrors this with a position after the last row for gmPrior.
  void InternalFirst() override { pos_ = -1; }
  void InternalLast() override { pos_ = static_cast<int>(rows.size()); }
  void InternalGotoBookmark(const void* bookmark) override {
    int id;
    std::memcpy(&id, bookmark, 4);
    int i = IndexOf(id);
    // An id that no longer exists leaves the cursor where it was.
    if (i >= 0) pos_ = i;
  }
  void InternalSetToRecord(char* buffer) override {
    // An inserted buffer has no stored row yet, so there is no position to move to.
    if (GetBookmarkFlag(buffer) == bfInserted) return;
    int i = IndexOf(IdOf(buffer));
    if (i >= 0) pos_ = i;
  }
  void InternalInitRecord(char* buffer) override {
    std::memset(buffer, 0, static_cast<std::size_t>(kHeader + recordSize_));
  }
  void InternalEdit() override { calls.push_back("InternalEdit"); }
  void InternalCancel() override { calls.push_back("InternalCancel"); }
  // The call is logged before a forced failure, and storage is untouched when it throws. With
  // failPosts at 1, the first post fails and a second one succeeds.
  void InternalPost() override {
    calls.push_back("InternalPost");
    if (failPosts > 0) {
      --failPosts;
      throw EDatabaseError("write failed");
    }
    const char* rec = ActiveBuffer() + kHeader;
    if (State() == dsEdit) {
      // An edit overwrites the row under pos_, so the cursor must already stand on the active
      // record.
      std::memcpy(rows[static_cast<std::size_t>(pos_)].data(), rec, static_cast<std::size_t>(recordSize_));
    } else {
      // A new record goes to the end wherever the insert began, and takes a fresh id. Header and
      // calculated fields are not stored.
      rows.emplace_back(rec, rec + recordSize_);
      ids.push_back(nextId++);
    }
  }
  void InternalDelete() override {
    calls.push_back("InternalDelete");
    // The soft delete goes through a nested edit and post. The row stays in storage and in
    // GetRecordCount, but GetRecord skips it from then on.
    if (softDelete) {
      Edit();
      ActiveBuffer()[kHeader] = '*';
      Post();
      return;
    }
    // Both vectors lose the same index, after which pos_ refers to the row that followed, if there
    // is one.
    rows.erase(rows.begin() + pos_);
    ids.erase(ids.begin() + pos_);
  }
  bool GetCanModify() const override { return canModify; }
  void DefChanged(TFieldDefs*) override { ++defChanges; }

 private:
  // Bytes of a value without its null byte. A string needs one more for its terminator, and types
  // not listed are held as an 8-byte double. Encode and Decode must agree with these sizes.
  static int NativeSize(const Column& c) {
    switch (c.type) {
      case ftString: return c.size + 1;
      case ftSmallint: case ftBoolean: return 2;
      case ftInteger: return 4;
      default: return 8;
    }
  }
  int IdOf(const char* buffer) const {
    int id;
    std::memcpy(&id, buffer, 4);
    return id;
  }
  int IndexOf(int id) const {
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == id) return static_cast<int>(i);
    return -1;
  }
  // Selects the buffer that field access works on: the filter candidate, the record being
  // calculated or the active one. The result points past the header, or is null when there is no
  // record.
  char* CurrentRecord() const {
    char* b;
    switch (State()) {
      case dsFilter: b = filterBuffer_; break;
      case dsCalcFields: b = CalcBuffer(); break;
      default: b = IsEmpty() ? nullptr : ActiveBuffer(); break;
    }
    return b ? b + kHeader : nullptr;
  }
  void Encode(std::size_t i, const Variant& v, char* rec) const {
    char* p = rec + offsets_[i];
    if (v.IsNullOrEmpty()) return;
    p[0] = 1;
    switch (cols_[i].type) {
      // Copies at most size characters. The extra byte counted by NativeSize is still zero from
      // AddRow and ends the string.
      case ftString: std::strncpy(p + 1, v.AsString().c_str(), static_cast<std::size_t>(cols_[i].size)); break;
      case ftSmallint: { std::int16_t x = static_cast<std::int16_t>(v.AsInteger()); std::memcpy(p + 1, &x, 2); break; }
      case ftBoolean: { std::int16_t x = v.AsBoolean(); std::memcpy(p + 1, &x, 2); break; }
      case ftInteger: { std::int32_t x = v.AsInteger(); std::memcpy(p + 1, &x, 4); break; }
      default: { double d = v.AsFloat(); std::memcpy(p + 1, &d, 8); break; }
    }
  }
  Variant Decode(std::size_t i, const char* rec) const {
    const char* p = rec + offsets_[i];
    if (!p[0]) return Variant::Null();
    switch (cols_[i].type) {
      case ftString: return Variant(AnsiString(p + 1));
      // A boolean comes back as an integer variant, 1 for true, not as a boolean variant.
      case ftSmallint: case ftBoolean: { std::int16_t x; std::memcpy(&x, p + 1, 2); return Variant(int(x)); }
      case ftInteger: { std::int32_t x; std::memcpy(&x, p + 1, 4); return Variant(int(x)); }
      default: { double d; std::memcpy(&d, p + 1, 8); return Variant(d); }
    }
  }

  std::vector<Column> cols_;
  std::vector<int> offsets_;
  int recordSize_ = 0;
  bool open_ = false;
  // Cursor index: -1 before the first row, 0 to n - 1 on a row, n after the last.
  int pos_ = -1;
  char* filterBuffer_ = nullptr;
};

// A link that records what it is told, with a settable number of shown rows.
class RecordingLink : public TDataLink {
 public:
  std::vector<std::string> log;
  void Clear() { log.clear(); }

 protected:
  void ActiveChanged() override { log.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { log.push_back("changed"); }
  void DataSetScrolled(int distance) override { log.push_back("scrolled " + std::to_string(distance)); }
  void EditingChanged() override { log.push_back(Editing() ? "editing" : "not editing"); }
  void RecordChanged(TField* field) override {
    // A null field means that the record as a whole changed and is logged without a name.
    log.push_back(field ? "record " + field->FieldName() : std::string("record"));
  }
  void LayoutChanged() override { log.push_back("layout"); }
};

// A persistent field object of class F for the column name, attached to ds.
template <class F>
F* AddField(TDataSet& ds, const char* name) {
  auto* f = new F(&ds);
  f->SetFieldName(name);
  f->SetDataSet(&ds);
  return f;
}

// A control that shows `rows` rows of ds through a data source of its own.
struct Follower {
  Follower(TDataSet& ds, int rows) {
    // The row count and the link are set before the source gets its dataset, so the link is
    // already listening when the dataset arrives.
    link.SetBufferCount(rows);
    link.SetDataSource(&source);
    source.SetDataSet(&ds);
  }
  // Declared before the link, so the link is destroyed first while its source still exists.
  TDataSource source;
  RecordingLink link;
};

}  // namespace dbtest
