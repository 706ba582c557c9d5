// TDataSource and TDataLink: how controls (grids, the master link of a detail dataset)
// follow a dataset. The dataset sends data events to its data sources; each source passes
// them to its links, which turn them into the virtual notifications below.
#pragma once

#include <functional>
#include <vector>

#include "db/DataSet.h"

namespace db {

class TDataSource;

// One follower of a data source. Active while the source is enabled and its dataset open.
// BufferCount is the number of rows the follower shows at once; the dataset's ring grows to
// the largest BufferCount of its links. FirstRecord keeps the follower's first shown row
// within the ring, ActiveRecord is the current row relative to it.
class TDataLink {
 public:
  TDataLink();
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v);
  int BufferCount() const { return bufferCount_; }
  void SetBufferCount(int count);
  // The current row within this link's window of the ring; setting it makes that row
  // the dataset's active row (reading a shown row's values), until set back.
  int ActiveRecord() const;
  void SetActiveRecord(int value);
  // Rows of the ring inside this link's window.
  int RecordCount() const;
  int FirstRecord() const { return firstRecord_; }
  // Puts the dataset into edit state through the source (AutoEdit); true when editing.
  bool Edit();
  // Asks the link to write its pending value into the field (UpdateData), once.
  void UpdateRecord();
  // A guard against the link's own writes notifying itself back.
  bool Updating() const { return updating_; }

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  // distance: rows the dataset moved (positive: forward).
  virtual void DataSetScrolled(int distance) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* field) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  friend class TDataSet;
  void DataEvent(TDataEvent event, std::intptr_t info);
  void SetActive(bool value);
  void SetEditing(bool value);
  void UpdateState();
  void UpdateRange();
  TDataSource* dataSource_ = nullptr;
  int bufferCount_ = 1;
  int firstRecord_ = 0;
  bool active_ = false;
  bool editing_ = false;
  bool readOnly_ = false;
  bool updating_ = false;
};

// Walks from source through datasets and their master sources (GetDataSource): true when
// the walk meets dataSet or stopAt.
bool MasterChainReaches(const TDataSource* source, const TDataSet* dataSet, const TDataSource* stopAt);

using TNotifyEvent = std::function<void(TComponent&)>;
using TDataChangeEvent = std::function<void(TDataSource&, TField* field)>;

// The connection of controls to one dataset. Enabled false detaches the links (as if closed).
class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;
  const char* ClassName() const override { return "TDataSource"; }

  TDataSet* DataSet() const { return dataSet_; }
  // A dataset that leads back to this source raises "Circular datalinks are not allowed".
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool AutoEdit() const { return autoEdit_; }
  void SetAutoEdit(bool v) { autoEdit_ = v; }
  // The dataset's state, dsInactive without an open dataset or when disabled.
  TDataSetState State() const { return state_; }
  // AutoEdit and the dataset in browse state: Edit.
  void Edit();
  // Whether dataSet is reached from this source, directly or through master sources.
  bool IsLinkedTo(const TDataSet* dataSet) const;
  const std::vector<TDataLink*>& DataLinks() const { return links_; }

  TDataChangeEvent OnDataChange;
  TNotifyEvent OnStateChange;
  TNotifyEvent OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, std::intptr_t info);
  void NotifyDataLinks(TDataEvent event, std::intptr_t info);
  void SetState(TDataSetState value);
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);
  // The largest BufferCount of the active links (at least 1).
  int MaxBufferCount() const;
  TDataSet* dataSet_ = nullptr;
  std::vector<TDataLink*> links_;
  TDataSetState state_ = dsInactive;
  bool enabled_ = true;
  bool autoEdit_ = true;
};

}  // namespace db
