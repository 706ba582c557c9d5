// Data sources and data links: the dataset's data events turned into notifications of the
// controls that follow it.
#include "db/DataSource.h"

#include <algorithm>

namespace db {

// ---- TDataSource

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

// The destroying flag goes up first: it keeps RemoveDataLink from resizing the ring for each link
// and SetState from calling the event handlers. The loop walks a copy because
// SetDataSource(nullptr) erases the link from links_.
TDataSource::~TDataSource() {
  SetDestroying();
  auto links = links_;
  for (TDataLink* l : links) l->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

bool MasterChainReaches(const TDataSource* source, const TDataSet* dataSet, const TDataSource* stopAt) {
  // the guard ends a walk around a circle that was closed before the checks existed
  for (int guard = 0; source && guard < 1000; ++guard) {
    // stopAt is tested before the dataset, so a chain that returns to a source is found even when
    // that source has no dataset.
    if (source == stopAt) return true;
    const TDataSet* ds = source->DataSet();
    if (!ds) break;
    if (ds == dataSet) return true;
    source = ds->GetDataSource();
  }
  return false;
}

// The walk starts at the dataset's own master source, so a detail dataset whose master is this
// source counts as linked. The nullptr passed as dataSet matches nothing, because the walk ends at
// a source without a dataset.
bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
  return dataSet && MasterChainReaches(dataSet->GetDataSource(), nullptr, this);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  // The test comes before any change, so a refused dataset leaves the old connection whole.
  if (dataSet && IsLinkedTo(dataSet)) DatabaseError(msg::SCircularDataLink, this);
  if (dataSet_) dataSet_->RemoveDataSource(this);
  dataSet_ = dataSet;
  if (dataSet_) dataSet_->AddDataSource(this);
  // State comes last, when dataSet_ already points to the new dataset that the notified links will
  // ask for.
  SetState(dataSet_ && enabled_ ? dataSet_->State() : dsInactive);
}

void TDataSource::SetEnabled(bool v) {
  if (enabled_ == v) return;
  enabled_ = v;
  // MaxBufferCount answers 1 while disabled, so the ring is resized before the links turn active
  // and compute their windows from it.
  if (dataSet_) dataSet_->UpdateBufferCount();
  SetState(dataSet_ && enabled_ ? dataSet_->State() : dsInactive);
}

void TDataSource::Edit() {
  if (autoEdit_ && state_ == dsBrowse && dataSet_) dataSet_->Edit();
}

// state_ is stored before the links are told, since TDataLink::UpdateState reads it back through
// State(). Leaving dsInactive also raises OnDataChange with no field, as there are now values to
// show. During destruction the links still learn of the change but the handlers are not called.
void TDataSource::SetState(TDataSetState value) {
  if (state_ == value) return;
  TDataSetState prior = state_;
  state_ = value;
  NotifyDataLinks(deUpdateState, 0);
  if (Destroying()) return;
  if (OnStateChange) OnStateChange(*this);
  if (prior == dsInactive && OnDataChange) OnDataChange(*this, nullptr);
}

void TDataSource::DataEvent(TDataEvent event, std::intptr_t info) {
  // A state event must be handled before the inactive test below, or a closed source could not
  // become active again.
  if (event == deUpdateState) {
    SetState(dataSet_ && enabled_ ? dataSet_->State() : dsInactive);
    return;
  }
  if (state_ == dsInactive) return;
  NotifyDataLinks(event, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange)
        OnDataChange(*this, event == deFieldChange || event == deRecordChange
                                ? reinterpret_cast<TField*>(info)
                                : nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

void TDataSource::NotifyDataLinks(TDataEvent event, std::intptr_t info) {
  // A notified link may detach or destroy other links. The loop runs over a copy and looks each
  // pointer up in the live list before using it.
  auto links = links_;
  for (TDataLink* l : links)
    if (std::find(links_.begin(), links_.end(), l) != links_.end()) l->DataEvent(event, info);
}

// The ring grows before UpdateState, so a link that becomes active places its window in a ring
// already sized for it.
void TDataSource::AddDataLink(TDataLink* link) {
  links_.push_back(link);
  link->dataSource_ = this;
  if (dataSet_) dataSet_->UpdateBufferCount();
  link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  // With dataSource_ cleared first, UpdateState sees dsInactive and switches the link's editing
  // and active flags off.
  link->dataSource_ = nullptr;
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  link->UpdateState();
  if (dataSet_ && !Destroying()) dataSet_->UpdateBufferCount();
}

// Links with counts 1, 5 and 3 give 5.
int TDataSource::MaxBufferCount() const {
  int n = 1;
  if (!enabled_) return n;
  for (TDataLink* l : links_) n = std::max(n, l->bufferCount_);
  return n;
}

// ---- TDataLink

TDataLink::TDataLink() = default;

// Notifications sent from here reach the empty base versions, because the derived part is already
// gone.
TDataLink::~TDataLink() {
  if (dataSource_) dataSource_->RemoveDataLink(this);
}

TDataSet* TDataLink::DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == dataSource_) return;
  if (dataSource_) dataSource_->RemoveDataLink(this);
  if (source) source->AddDataLink(this);
}

void TDataLink::SetReadOnly(bool v) {
  if (readOnly_ == v) return;
  readOnly_ = v;
  UpdateState();
}

void TDataLink::SetBufferCount(int count) {
  if (count < 1) count = 1;
  if (bufferCount_ == count) return;
  bufferCount_ = count;
  if (TDataSet* ds = DataSet()) {
    // The window is fitted to the new count before the dataset resizes its ring, and again
    // afterwards because its upper limit depends on the ring's size.
    if (active_) UpdateRange();
    ds->UpdateBufferCount();
    if (active_) UpdateRange();
  }
}

int TDataLink::ActiveRecord() const {
  TDataSet* ds = DataSet();
  return active_ && ds ? ds->activeRecord_ - firstRecord_ : 0;
}

void TDataLink::SetActiveRecord(int value) {
  TDataSet* ds = DataSet();
  if (!active_ || !ds) return;
  // With firstRecord_ 5, value 2 means ring row 7; if the ring holds 6 records it is clamped to 5.
  int r = value + firstRecord_;
  ds->activeRecord_ = std::clamp(r, 0, std::max(ds->recordCount_ - 1, 0));
}

int TDataLink::RecordCount() const {
  TDataSet* ds = DataSet();
  if (!active_ || !ds) return 0;
  // With 10 records in the ring, a window of 5 starting at 7 holds 3 rows.
  return std::clamp(ds->recordCount_ - firstRecord_, 0, bufferCount_);
}

bool TDataLink::Edit() {
  if (!readOnly_ && dataSource_) dataSource_->Edit();
  // editing_ is read after the call, because the dataset's change of state comes back through
  // UpdateState.
  return editing_;
}

void TDataLink::UpdateRecord() {
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    // The flag must drop on failure too, or the link would go on ignoring record changes.
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::SetActive(bool value) {
  if (active_ == value) return;
  active_ = value;
  // The window is set before ActiveChanged, so an override can already use FirstRecord.
  if (value) UpdateRange();
  else firstRecord_ = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (editing_ == value) return;
  editing_ = value;
  EditingChanged();
}

void TDataLink::UpdateState() {
  TDataSetState st = dataSource_ ? dataSource_->State() : dsInactive;
  SetActive(st != dsInactive);
  SetEditing(active_ && (st == dsEdit || st == dsInsert || st == dsSetKey) && !readOnly_);
}

// Moves the window as little as needed to keep the active row inside it and the window inside the
// ring. With active row 7, 5 rows shown and a ring of 10, lo is 3 and hi is 5: a first row of 0
// becomes 3, and 8 becomes 5.
void TDataLink::UpdateRange() {
  TDataSet* ds = DataSet();
  if (!ds) return;
  int lo = std::max(0, ds->activeRecord_ - bufferCount_ + 1);
  int hi = std::min(std::max(0, ds->bufferCount_ - bufferCount_), ds->activeRecord_);
  if (firstRecord_ < lo) firstRecord_ = lo;
  if (firstRecord_ > hi) firstRecord_ = hi;
}

void TDataLink::DataEvent(TDataEvent event, std::intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      // The window first follows the rows that moved within the ring, then UpdateRange corrects
      // it.
      if (event == deDataSetScroll) firstRecord_ += DataSet()->lastRingShift_;
      UpdateRange();
      if (event == deDataSetScroll) DataSetScrolled(static_cast<int>(info));
      else if (event == deDataSetChange) DataSetChanged();
      else LayoutChanged();
      break;
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(reinterpret_cast<TField*>(info));
      break;
    default:
      break;
  }
}

}  // namespace db
