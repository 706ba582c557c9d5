// TDataSet: open/close, the buffer ring, navigation, editing, bookmarks, the generic Locate,
// field binding and the data events. The invariants are stated in DataSet.h.
#include "db/DataSet.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "db/DataSource.h"

namespace db {

namespace {
// Presents an engine's records as a window of row buffers and runs opening, navigation, editing,
// searching and events on top of it. The ring holds bufferCount_ rows plus one spare: the first
// recordCount_ buffers are filled and the one after them takes the next read. activeRecord_ is the
// row the user is on, while currentRecord_ is the ring row the engine's cursor stands on, or -1
// when that is unknown, so operations align the two before asking the engine for anything.
// Navigation and editing first settle a pending edit through CheckBrowseMode, and Resync rebuilds
// the window after a change. Results reach the data sources through DataEvent, which holds most
// events back while controls are disabled.
bool IsEditState(TDataSetState s) { return s == dsEdit || s == dsInsert; }

// Runs the "finally" part of an operation also when the main part throws; an exception
// of the finally part during unwinding is dropped in favour of the first one.
template <class Body, class Finally>
void TryFinally(Body body, Finally fin) {
  try {
    body();
  } catch (...) {
    try {
      fin();
    } catch (...) {
    }
    throw;
  }
  // On the normal path fin runs outside the try block, so it runs once and its own exception
  // reaches the caller.
  fin();
}
}  // namespace

// ---- TFieldDefs parts that need the dataset

void TFieldDefs::Update() {
  if (updated_ || !dataSet_) return;
  // Marks the changes made while filling as the dataset's own, so that the overload below does not
  // report them back to it as edits of the definitions.
  ++internalUpdate_;
  BeginUpdate();
  try {
    dataSet_->InitFieldDefs();
  } catch (...) {
    EndUpdate();
    --internalUpdate_;
    throw;
  }
  // EndUpdate has to come before the counter drops, because it can trigger the change report that
  // the counter suppresses.
  EndUpdate();
  --internalUpdate_;
  // Set only after success, so a failed fill is tried again on the next call.
  updated_ = true;
}

void TFieldDefs::Update(TCollectionItem*) {
  if (internalUpdate_ == 0 && dataSet_ && !dataSet_->Loading()) dataSet_->DefChanged(this);
}

// ---- construction

TDataSet::TDataSet(TComponent* owner)
    : TComponent(owner),
      fieldDefs_(std::make_unique<TFieldDefs>(this)),
      fields_(std::make_unique<TFields>(this)) {}

TDataSet::~TDataSet() {
  SetDestroying();
  // The descendant has closed (its own destructor calls Close or BeginDestroy); the engine's
  // virtual operations cannot be reached from here any more.
  auto sources = dataSources_;
  // The loop walks a copy because detaching a source can change dataSources_. The destroying flag
  // set above keeps RemoveDataSource from resizing the ring.
  for (TDataSource* s : sources) s->SetDataSet(nullptr);
  fields_->Clear();
}

void TDataSet::BeginDestroy() {
  // The flag comes first, so that Close runs without the BeforeClose and AfterClose events. Errors
  // of closing are dropped because destruction has to go on.
  SetDestroying();
  try {
    Close();
  } catch (...) {
  }
}

// ---- open and close

void TDataSet::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    Fire(BeforeOpen);
    try {
      OpenCursor();
    } catch (...) {
      // a failed open runs the close steps before the exception reaches the caller
      state_ = dsInactive;
      try {
        // The cleanup's own error is swallowed so that the caller sees why the open failed.
        CloseCursor();
      } catch (...) {
      }
      // InternalHandleException sees the original open error, since the inner handler has already
      // ended. As defined below it rethrows that error.
      if (Designing()) {
        InternalHandleException();
        return;
      }
      throw;
    }
    SetState(dsBrowse);
    Fire(AfterOpen);
    if (!IsEmpty()) DoAfterScroll();
  } else {
    // a pending edit or insertion is dropped: InternalClose releases what the engine held
    if (!Destroying()) Fire(BeforeClose);
    // The state changes first, so the sources are told of the closing while the row buffers still
    // exist.
    SetState(dsInactive);
    CloseCursor();
    if (!Destroying()) Fire(AfterClose);
  }
}

void TDataSet::OpenCursor() {
  // Must be read before InternalOpen, because it records whether fields already existed when the
  // open began.
  defaultFields_ = fields_->Count() == 0;
  InternalOpen();
  internalOpenComplete_ = true;
  // Sizing the ring also reads the first rows, through SetBufferCount.
  UpdateBufferCount();
  // Reading the first row clears bof_ in ActivateBuffers, so it is set again here.
  bof_ = true;
}

void TDataSet::CloseCursor() {
  internalOpenComplete_ = false;
  ClearBuffers();
  // It may point into a ring buffer that is about to be freed.
  calcBuffer_ = nullptr;
  TryFinally(
      [&] {
        // The buffers are released while the engine is still open; InternalClose follows.
        SetBufListSize(0);
        InternalClose();
      },
      [&] {
        // With the count at 0 the next open sees a different size in SetBufferCount and builds the
        // ring anew. This holds even when InternalClose throws.
        bufferCount_ = 0;
        defaultFields_ = false;
      });
}

// Valid only inside a catch handler, since it needs an exception that is being handled.
void TDataSet::InternalHandleException() { std::rethrow_exception(std::current_exception()); }

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) DatabaseError(msg::SDataSetClosed, this);
}

void TDataSet::CheckInactive() {
  if (Active()) {
    // At design time a change that needs a closed dataset closes it; at run time the same case is
    // an error.
    if (Designing()) Close();
    else DatabaseError(msg::SDataSetOpen, this);
  }
}

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError(msg::SDataSetReadOnly, this);
}

void TDataSet::InitFieldDefs() { InternalInitFieldDefs(); }

// ---- states

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  state_ = value;
  // Every real change of state forgets earlier modifications, so code that needs modified_ has to
  // test it before calling SetState.
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

TDataSetState TDataSet::SetTempState(TDataSetState value) {
  TDataSetState old = state_;
  state_ = value;
  // Raising the disable count keeps the temporary state hidden from the sources. Each call needs a
  // matching RestoreState, which lowers the count without sending a catch-up event.
  ++disableCount_;
  return old;
}

void TDataSet::RestoreState(TDataSetState value) {
  state_ = value;
  if (disableCount_ > 0) --disableCount_;
}

// ---- the buffer ring

char* TDataSet::ActiveBuffer() const {
  if (buffers_.empty()) return nullptr;
  // In an open dataset without rows this still returns a buffer, but one that holds no record;
  // recordCount_ tells the difference.
  return buffers_[static_cast<std::size_t>(activeRecord_)];
}

char* TDataSet::Buffer(int index) const {
  if (index < 0 || index >= static_cast<int>(buffers_.size())) return nullptr;
  return buffers_[static_cast<std::size_t>(index)];
}

void TDataSet::SetBufListSize(int count) {
  // One more than the window size, so a row can be read before it is known whether the ring must
  // scroll.
  std::size_t want = count > 0 ? static_cast<std::size_t>(count) + 1 : 0;
  while (buffers_.size() > want) {
    char* b = buffers_.back();
    buffers_.pop_back();
    FreeRecordBuffer(b);
  }
  while (buffers_.size() < want) {
    // The slot is made first, so a failing push_back cannot lose a buffer that was just allocated.
    buffers_.push_back(nullptr);
    buffers_.back() = AllocRecordBuffer();
  }
}

void TDataSet::ActivateBuffers() {
  // Called when a row has just landed in buffer 0: the ring then holds that single row, and the
  // engine's cursor is on it.
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = false;
  eof_ = false;
}

void TDataSet::ClearBuffers() {
  // Resets only the bookkeeping; the buffers stay allocated. Both end flags true stand for an
  // empty set, and -1 forces the next SetCurrentRecord to reposition the engine.
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  bof_ = true;
  eof_ = true;
}

void TDataSet::MoveBuffer(int from, int to) {
  if (from == to) return;
  auto b = buffers_.begin();
  // Only pointers move, never record data. With A,B,C,D, moving 0 to 3 gives B,C,D,A, and moving 3
  // to 0 gives D,A,B,C.
  if (from < to) std::rotate(b + from, b + from + 1, b + to + 1);
  else std::rotate(b + to, b + from, b + from + 1);
}

void TDataSet::SetCurrentRecord(int index) {
  // Avoids repositioning the engine when its cursor is already on that row.
  if (currentRecord_ == index) return;
  char* buffer = buffers_[static_cast<std::size_t>(index)];
  // The flag says how the engine can find the row: by the bookmark kept in the buffer, or, for a
  // row flagged BOF or EOF, by going to that end of the data.
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted: InternalSetToRecord(buffer); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
  }
  currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (recordCount_ > 0) {
    // The read has to continue from the last row of the window, wherever the engine's cursor was
    // left.
    SetCurrentRecord(recordCount_ - 1);
    if (state_ == dsInsert && currentRecord_ == activeRecord_ &&
        GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  // The row goes into the spare buffer, so a failed read leaves the visible rows untouched.
  bool ok = GetRecord(buffers_[static_cast<std::size_t>(recordCount_)], mode, true) == grOK;
  if (ok) {
    // An empty ring needs no move because its spare is buffer 0. A ring with room simply counts
    // the spare in. A full ring of three holding 1,2,3 and the spare 4 becomes 2,3,4, with 1 as
    // the new spare.
    if (recordCount_ == 0) ActivateBuffers();
    else if (recordCount_ < bufferCount_) ++recordCount_;
    else MoveBuffer(0, recordCount_);
    currentRecord_ = recordCount_ - 1;
  } else {
    CursorPosChanged();
  }
  return ok;
}

bool TDataSet::GetPriorRecord() {
  if (recordCount_ > 0) SetCurrentRecord(0);
  bool ok = GetRecord(buffers_[static_cast<std::size_t>(recordCount_)], gmPrior, true) == grOK;
  if (ok) {
    if (recordCount_ == 0) {
      ActivateBuffers();
    } else {
      // The new row comes to the front. In a full ring this pushes the last row into the spare
      // place.
      MoveBuffer(recordCount_, 0);
      if (recordCount_ < bufferCount_) {
        ++recordCount_;
        // Everything moved down by one, so the index follows to keep the same row active. In a
        // full ring the index stays and names the row before; MoveBy accounts for that through its
        // shift.
        ++activeRecord_;
      }
    }
    currentRecord_ = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord()) ++n;
  return n;
}

void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  // The ring is as large as the most demanding data source needs, and never smaller than one row.
  int n = 1;
  for (TDataSource* s : dataSources_) n = std::max(n, s->MaxBufferCount());
  SetBufferCount(n);
}

void TDataSet::SetBufferCount(int count) {
  if (count < 1) count = 1;
  if (count == bufferCount_) return;
  if (count > bufferCount_) {
    SetBufListSize(count);
    bufferCount_ = count;
    // During an edit or insertion no rows are read, because reading would move the engine's cursor
    // off the row being worked on.
    if (IsCursorOpen() && !IsEditState(state_)) {
      GetNextRecords();
      int prior = GetPriorRecords();
      // the rows moved up by prior places: the links' windows move with them
      for (TDataSource* s : dataSources_)
        for (TDataLink* l : s->links_) {
          l->firstRecord_ += prior;
          if (l->active_) l->UpdateRange();
        }
    }
    return;
  }
  // shrinking: keep the active row, dropping rows from the front first
  int drop = std::max(0, activeRecord_ - (count - 1));
  // With the active row at 7 and a new size of 5, drop is 7 - 4 = 3: old rows 3 to 7 remain and
  // the active row becomes 4. The dropped buffers rotate to the back, where SetBufListSize frees
  // them.
  if (drop > 0) {
    std::rotate(buffers_.begin(), buffers_.begin() + drop, buffers_.end());
    activeRecord_ -= drop;
    recordCount_ -= drop;
    if (currentRecord_ >= 0) currentRecord_ -= drop;
    bof_ = false;
  }
  if (recordCount_ > count) {
    recordCount_ = count;
    eof_ = false;
  }
  // If the row under the engine's cursor fell out of the window, its place counts as unknown and
  // is set again when next needed.
  if (currentRecord_ < 0 || currentRecord_ >= recordCount_) currentRecord_ = -1;
  SetBufListSize(count);
  bufferCount_ = count;
  for (TDataSource* s : dataSources_)
    for (TDataLink* l : s->links_) {
      l->firstRecord_ = std::max(0, l->firstRecord_ - drop);
      if (l->active_) l->UpdateRange();
    }
}

// ---- navigation

void TDataSet::DoBeforeScroll() { Fire(BeforeScroll); }
void TDataSet::DoAfterScroll() { Fire(AfterScroll); }

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  // With an empty ring GetNextRecord does not reposition, so it reads from where InternalFirst
  // left the cursor.
  ClearBuffers();
  TryFinally(
      [&] {
        InternalFirst();
        GetNextRecord();
        GetNextRecords();
      },
      [&] {
        // Reading the first row cleared the flag. As part of the finally step, the sources are
        // also told when a read fails.
        bof_ = true;
        DataEvent(deDataSetChange, 0);
        DoAfterScroll();
      });
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  TryFinally(
      [&] {
        InternalLast();
        GetPriorRecord();
        // Each row read above raises activeRecord_, so the last record stays active: with three
        // buffers filled it ends at index 2.
        GetPriorRecords();
      },
      [&] {
        eof_ = true;
        DataEvent(deDataSetChange, 0);
        DoAfterScroll();
      });
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  // At the matching end no move is tried and the result is 0, but both scroll events still fire.
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    int oldCount = recordCount_;
    int shift = 0;
    TryFinally(
        [&] {
          while (distance > 0) {
            if (activeRecord_ < recordCount_ - 1) {
              ++activeRecord_;
            } else {
              // Has to be read before the fetch, which may raise recordCount_. Only a ring that is
              // already full scrolls its rows.
              int full = recordCount_ < bufferCount_ ? 0 : 1;
              if (!GetNextRecord()) {
                eof_ = true;
                break;
              }
              // With three full buffers, the last row active and one more record, MoveBy(2) goes
              // one row: shift is -1, the second read sets eof_ and the result is 1.
              shift -= full;
              activeRecord_ = recordCount_ - 1;
            }
            --distance;
            ++result;
          }
          while (distance < 0) {
            if (activeRecord_ > 0) {
              --activeRecord_;
            } else {
              int full = recordCount_ < bufferCount_ ? 0 : 1;
              if (!GetPriorRecord()) {
                bof_ = true;
                break;
              }
              shift += full;
              activeRecord_ = 0;
            }
            ++distance;
            --result;
          }
        },
        [&] {
          // A changed row count means a new window for the sources. Otherwise they get a scroll by
          // result rows, and lastRingShift_ is valid only during that event.
          if (recordCount_ != oldCount) {
            DataEvent(deDataSetChange, 0);
          } else {
            lastRingShift_ = shift;
            DataEvent(deDataSetScroll, result);
            lastRingShift_ = 0;
          }
        });
  }
  DoAfterScroll();
  return result;
}

void TDataSet::Resync(TResyncMode mode) {
  if (buffers_.empty()) return;
  // The row is read into the spare first, so the visible rows stay as they were if the exact
  // search raises.
  char* spare = buffers_[static_cast<std::size_t>(recordCount_)];
  // An exact resync insists on the cursor's own record. Otherwise the next and then the prior
  // record may take its place, and if none of the three is there the set is shown as empty.
  if (mode & rmExact) {
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(msg::SRecordNotFound, this);
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // Rows to fetch above the found one: 4 of 9 when centring, else as many as before, so that the
  // row keeps its place on screen. Must be taken before ActivateBuffers zeroes activeRecord_.
  int count = (mode & rmCenter) ? (bufferCount_ - 1) / 2 : activeRecord_;
  MoveBuffer(recordCount_, 0);
  ActivateBuffers();
  TryFinally(
      [&] {
        while (count > 0 && GetPriorRecord()) --count;
        // Fills below first, then uses any room left for rows above, as happens near the end of
        // the data.
        GetNextRecords();
        GetPriorRecords();
      },
      [&] { DataEvent(deDataSetChange, 0); });
}

void TDataSet::Refresh() {
  Fire(BeforeRefresh);
  CheckBrowseMode();
  // Puts the engine on the active row, so that the resync comes back to it if it still exists.
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
  Fire(AfterRefresh);
}

void TDataSet::SetFiltered(bool value) {
  // A pending edit is posted or cancelled under the old filter setting; the new one is only stored
  // here.
  if (Active()) CheckBrowseMode();
  filtered_ = value;
}

void TDataSet::SetFilterText(const AnsiString& value) {
  if (Active()) CheckBrowseMode();
  filterText_ = value;
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      // Lets the controls hand over their text first, because that can set modified_, which then
      // decides between Post and Cancel. An inserted row nobody touched therefore disappears.
      UpdateRecord();
      if (modified_) Post();
      else Cancel();
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

// ---- editing

void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
    DatabaseError(msg::SNotEditing, this);
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& onError) {
  for (;;) {
    try {
      // Inside the loop, so each retry starts from the active row even if the failed attempt or
      // the handler moved the cursor.
      UpdateCursorPos();
      (this->*operation)();
      return;
    } catch (EDatabaseError& e) {
      // Without a handler the error goes on unchanged. Exceptions other than EDatabaseError never
      // reach the handler.
      TDataAction action = daFail;
      if (onError) onError(*this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
      // daRetry: once more
    }
  }
}

void TDataSet::InitRecord(char* buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  // Insert and Append may replace this flag, since it decides where SetCurrentRecord puts the
  // engine for the new row.
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert);
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // A failing OnNewRecord handler takes the insertion back: the cursor goes to the place the new
    // row stood for, and Resync rebuilds the ring without it.
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // Defaults filled in by OnNewRecord do not count as changes, so leaving the row at once cancels
  // it instead of posting.
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  Fire(AfterInsert);
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // the cursor stays on the row the new one is inserted before, so that a cancel returns there
  UpdateCursorPos();
  // Has to be taken before the ring moves, while the old row is still the active buffer.
  TBookmark old = GetBookmark();
  int held = recordCount_;
  // The spare becomes the new row in front of the active one: A,B,C with B active becomes
  // A,new,B,C.
  MoveBuffer(recordCount_, activeRecord_);
  if (currentRecord_ >= activeRecord_) {
    // The cursor's row moved down one place. In a full ring the last row drops into the spare, and
    // if the cursor was on that one its index is now unknown.
    ++currentRecord_;
    if (currentRecord_ >= std::min(held + 1, bufferCount_)) currentRecord_ = -1;
  }
  char* buffer = ActiveBuffer();
  InitRecord(buffer);
  // The new row carries the old row's bookmark, which is how a cancel finds the way back. In an
  // empty set there is none, so the flag points to the start.
  if (held == 0) SetBookmarkFlag(buffer, bfBOF);
  else if (!old.empty()) SetBookmarkData(buffer, old.data());
  if (recordCount_ < bufferCount_) ++recordCount_;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  char* buffer = buffers_[0];
  InitRecord(buffer);
  // Because of this flag, GetPriorRecords starts from the end of the data and fills the window
  // above the new row, pushing activeRecord_ down to the bottom.
  SetBookmarkFlag(buffer, bfEOF);
  recordCount_ = 1;
  bof_ = false;
  GetPriorRecords();
  // Reading upwards moved the engine's cursor, so it is sent to the end again before the
  // insertion.
  InternalLast();
  currentRecord_ = activeRecord_;  // the cursor stands where the new row's flag (EOF) says
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Edit() {
  if (IsEditState(state_)) return;
  // There is no row to edit in an empty set, so a new one is started; a closed dataset fails there
  // in CheckBrowseMode.
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit);
  // Runs while the state is still browse, so a refusal by the engine leaves the dataset out of
  // edit mode.
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  Fire(AfterEdit);
}

void TDataSet::Post() {
  UpdateRecord();
  // Posting in the set-key state only returns to browse; nothing is written.
  if (state_ == dsSetKey) {
    SetState(dsBrowse);
    return;
  }
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforePost);
  // Checked after BeforePost, so that handler can still fill in missing values.
  CheckRequiredFields();
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  // Reached only when the engine accepted the record; after a failure the edit stays open with its
  // values.
  SetState(dsBrowse);
  // Rereads from the engine's cursor, and settles on a neighbour if the posted record can no
  // longer be read there.
  Resync(0);
  Fire(AfterPost);
}

void TDataSet::Cancel() {
  if (!IsEditState(state_) && state_ != dsSetKey) return;
  if (state_ == dsSetKey) {
    SetState(dsBrowse);
    return;
  }
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeCancel);
  // Taken before SetState changes the state. Dropping an inserted row changes the active row,
  // while cancelling an edit does not.
  bool scrollEvents = state_ == dsInsert;
  if (scrollEvents) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterCancel);
  if (scrollEvents) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // A row not yet posted has nothing to delete in the engine, so it is cancelled.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (recordCount_ == 0) DatabaseError(msg::SDataSetEmpty, this);
  CheckCanModify();
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeDelete);
  DoBeforeScroll();
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  SetState(dsBrowse);
  // Shows the record now at the cursor, else the next, else the prior one; after the last
  // remaining record is deleted the ring becomes empty.
  Resync(0);
  Fire(AfterDelete);
  DoAfterScroll();
}

void TDataSet::CheckRequiredFields() {
  // Stops at the first empty required field. Read-only and non-data fields are passed over.
  for (TField* f : *fields_)
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull())
      DatabaseErrorFmt(msg::SFieldRequired, {f->DisplayName()}, this);
}

// ---- bookmarks

bool TDataSet::BookmarkAvailable() const {
  // A row that is being inserted has another flag than bfCurrent, so GetBookmark returns an empty
  // bookmark for it.
  return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() &&
         bookmarkSize_ > 0 && GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() const {
  if (!BookmarkAvailable()) return TBookmark();
  TBookmark b(static_cast<std::size_t>(bookmarkSize_), '\0');
  GetBookmarkData(ActiveBuffer(), b.data());
  return b;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  // Only the length can be checked here; whether the record still exists shows in the exact
  // resync, which raises if it does not.
  if (static_cast<int>(bookmark.size()) != bookmarkSize_) DatabaseError(msg::SInvalidBookmark, this);
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

int TDataSet::CompareBookmarks(const TBookmark& b1, const TBookmark& b2) const {
  // An empty bookmark sorts after any other. The rest are compared as bytes, with the result
  // reduced to -1, 0 or 1.
  if (b1.empty() && b2.empty()) return 0;
  if (b1.empty()) return 1;
  if (b2.empty()) return -1;
  int c = b1.compare(b2);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) const {
  // Tests the form only and does not look for the record.
  return Active() && !bookmark.empty() && static_cast<int>(bookmark.size()) == bookmarkSize_;
}

// ---- search

bool TDataSet::LocateCompareField(TField* field, const Variant& value, bool lastField,
                                  TLocateOptions options) {
  if (field->DataType() == ftString) {
    AnsiString key = value.AsString();
    AnsiString text = field->AsString();
    bool ci = (options & loCaseInsensitive) != 0;
    bool match = ci ? SameName(text, key) : text == key;
    // A partial match is allowed only in the last key field, as a prefix: key "Smi" finds "Smith".
    // Other field types compare as variants and ignore the options.
    if (!match && lastField && (options & loPartialKey) && text.size() > key.size()) {
      std::string_view head(text.data(), key.size());
      match = key.empty() || (ci ? SameName(head, key) : head == key);
    }
    return match;
  }
  return field->AsVariant() == value;
}

bool TDataSet::Locate(const AnsiString& keyFields, const Variant& keyValues,
                      TLocateOptions options) {
  CheckBrowseMode();
  DoBeforeScroll();
  // The search steps through the rows with First and Next; with controls disabled the sources do
  // not follow each step and get one event at the end.
  DisableControls();
  bool found = false;
  TryFinally(
      [&] {
        TBookmark saved = GetBookmark();
        std::vector<TField*> fields;
        GetFieldList(fields, keyFields);
        int n = static_cast<int>(fields.size());
        // An array must hold as many values as there are fields, and a single value fits just one
        // field. Otherwise nothing is searched and the result is false.
        bool fits = keyValues.IsArray() ? keyValues.HighBound() + 1 == n : n == 1;
        if (fits && n > 0) {
          First();
          while (!Eof() && !found) {
            // Assumed for each row until one field differs, which also ends the inner loop early.
            found = true;
            for (int i = 0; i < n && found; ++i)
              found = LocateCompareField(fields[static_cast<std::size_t>(i)],
                                         keyValues.IsArray() ? keyValues[i] : keyValues, i == n - 1,
                                         options);
            if (!found) Next();
          }
        }
        if (found) DoAfterScroll();
        else if (!saved.empty()) GotoBookmark(saved);
      },
      [&] { EnableControls(); });
  return found;
}

// ---- fields

void TDataSet::GetFieldList(std::vector<TField*>& list, std::string_view fieldNames) const {
  list.clear();
  std::size_t pos = 0;
  // Reads names parted by semicolons, trims spaces and skips empty parts: "A; B;;C" gives A, B and
  // C. At the last name semi equals the length, so pos passes it and the loop ends.
  while (pos <= fieldNames.size()) {
    std::size_t semi = fieldNames.find(';', pos);
    if (semi == std::string_view::npos) semi = fieldNames.size();
    std::string_view name = fieldNames.substr(pos, semi - pos);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) list.push_back(FieldByName(name));
    pos = semi + 1;
  }
}

void TDataSet::GetFieldNames(std::vector<AnsiString>& names) const {
  names.clear();
  for (TField* f : *fields_) names.push_back(f->FieldName());
}

void TDataSet::CreateFields() {
  for (int i = 0; i < fieldDefs_->Count(); ++i) {
    TFieldDef* def = fieldDefs_->Items(i);
    if (def->DataType() != ftUnknown && !(def->Attributes() & faHiddenCol)) def->CreateField(this);
  }
}

void TDataSet::DestroyFields() { fields_->Clear(); }

void TDataSet::BindFields(bool binding) {
  // Offsets are given out afresh on every binding, so the area does not grow with each open.
  calcFieldsSize_ = 0;
  for (TField* f : *fields_) {
    if (!binding) {
      f->Bind(nullptr);
      continue;
    }
    if (f->FieldKind() == fkData) {
      TFieldDef* def = fieldDefs_->FindDef(f->FieldName());
      // A data field has to match a definition by name and type; otherwise the open fails here,
      // before any value is read through it.
      if (!def) DatabaseErrorFmt(msg::SFieldNotFound, {f->DisplayName()}, this);
      if (!f->AcceptsDataType(def->DataType()))
        DatabaseErrorFmt(msg::SFieldTypeMismatch,
                         {f->DisplayName(), FieldTypeName(f->DataType()) + 2,
                          FieldTypeName(def->DataType()) + 2},
                         this);
      f->Bind(def);
    } else {
      f->Bind(nullptr);
      f->SetFieldNo(-1);
      // Fields outside the record lie one after another, each taking its data size plus one byte:
      // sizes 4 and 8 get offsets 0 and 5, for 14 bytes in all.
      f->SetOffset(calcFieldsSize_);
      calcFieldsSize_ += f->DataSize() + 1;
    }
  }
}

void TDataSet::GetCalcFields(char* buffer) {
  if (calcFieldsSize_ > 0) CalculateFields(buffer);
}

void TDataSet::CalculateFields(char* buffer) {
  calcBuffer_ = buffer;
  // Changes made by the handler do not start another calculation in this state, and their events
  // stay hidden until the old state returns.
  TDataSetState old = SetTempState(dsCalcFields);
  TryFinally(
      [&] {
        ClearCalcFields(buffer);
        Fire(OnCalcFields);
      },
      [&] { RestoreState(old); });
}

// ---- engine defaults

TStream* TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

int TDataSet::Translate(const char* src, char* dest, bool) {
  // The default copies the text unchanged. dest needs room for the text and its terminator, and
  // may be src itself.
  if (!src || !dest) return 0;
  if (src != dest) std::strcpy(dest, src);
  return static_cast<int>(std::strlen(dest));
}

bool TDataSet::GetFieldData(TField* field, void* buffer, bool) { return GetFieldData(field, buffer); }

// An engine that can write fields has to override this; the overload with the flag leads here too.
void TDataSet::SetFieldData(TField*, const void*) { DatabaseError(msg::SOperationNotSupported, this); }

void TDataSet::SetFieldData(TField* field, const void* buffer, bool) { SetFieldData(field, buffer); }

// ---- data events and controls

void TDataSet::DataEvent(TDataEvent event, std::intptr_t info) {
  switch (event) {
    case deFieldChange: {
      auto* field = reinterpret_cast<TField*>(info);
      // Changes to other kinds, such as calculated fields, do not mark the record as modified.
      if (field && (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc))
        modified_ = true;
      if (state_ != dsSetKey) {
        // The state test stops recursion, since CalculateFields itself makes field changes.
        if (autoCalcFields_ && calcFieldsSize_ > 0 && state_ != dsCalcFields &&
            state_ != dsFilter && state_ != dsNewValue && ActiveBuffer())
          CalculateFields(ActiveBuffer());
        if (field) field->Change();
      }
      break;
    }
    case dePropertyChange:
      // Marks the definitions as stale, so the next TFieldDefs::Update asks the engine again.
      fieldDefs_->SetUpdated(false);
      break;
    default:
      break;
  }
  // These two events pass even while controls are disabled, because pending input must reach the
  // record before it is posted. Of the others, closing and layout changes are remembered as a
  // layout change and the rest are dropped.
  if (disableCount_ == 0 || event == deCheckBrowseMode || event == deUpdateRecord)
    NotifyDataSources(event, info);
  else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange)
    enableEvent_ = deLayoutChange;
}

void TDataSet::NotifyDataSources(TDataEvent event, std::intptr_t info) {
  // A source can be removed while another handles the event, so a copy is walked and each source
  // is checked to be still registered.
  auto sources = dataSources_;
  for (TDataSource* s : sources)
    if (std::find(dataSources_.begin(), dataSources_.end(), s) != dataSources_.end())
      s->DataEvent(event, info);
}

void TDataSet::DisableControls() {
  // Only the outermost call notes the state and the event to send later; nested calls just count.
  if (disableCount_ == 0) {
    disableState_ = state_;
    enableEvent_ = deDataSetChange;
  }
  ++disableCount_;
}

void TDataSet::EnableControls() {
  if (disableCount_ == 0) return;
  if (--disableCount_ == 0) {
    // Makes up for a state change that was held back. The single refresh after it is sent only if
    // the dataset was open both before and now.
    if (disableState_ != state_) DataEvent(deUpdateState, 0);
    if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(enableEvent_, 0);
  }
}

void TDataSet::AddDataSource(TDataSource* source) {
  dataSources_.push_back(source);
  // A source that needs more rows than the others enlarges the ring at once.
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source),
                     dataSources_.end());
  // During destruction a resize could read rows or free buffers through an engine whose part of
  // the object is already gone.
  if (!Destroying()) UpdateBufferCount();
}

bool TDataSet::IsLinkedTo(const TDataSource* source) const {
  return MasterChainReaches(source, this, nullptr);
}

}  // namespace db
