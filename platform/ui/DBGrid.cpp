// Data grid over a data source: bookmark rows, cells through the field objects, edits
// through a delegate limited to the field's size, posting on row change, column exit,
// Ctrl+Delete with its confirmation, an appended row dropped when left empty, and the list
// of selected rows.
#include "ui/DBGrid.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "db/DataSet.h"
#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/Text.h"

namespace ui {

namespace {
// Row indicator texts: the current row, the row being edited, the row being appended.
const QString kIndicatorCurrent = QStringLiteral("\u25B6");
const QString kIndicatorEdit = QStringLiteral("I");
const QString kIndicatorInsert = QStringLiteral("*");
}  // namespace

// ---- the data link: dataset notifications into the grid ---------------------------------

class TDBGrid::Link : public db::TDataLink {
 public:
  explicit Link(TDBGrid& grid) : grid_(grid) {}

 protected:
  void ActiveChanged() override { grid_.DataSetChanged(); }
  void DataSetChanged() override { grid_.DataSetChanged(); }
  void LayoutChanged() override { grid_.DataSetChanged(); }
  void DataSetScrolled(int) override { grid_.Scrolled(); }
  void RecordChanged(db::TField* field) override { grid_.RecordChanged(field); }
  void EditingChanged() override { grid_.StateChanged(); }
  void UpdateData() override { grid_.UpdateData(); }

 private:
  TDBGrid& grid_;
};

// ---- model ---------------------------------------------------------------------------------

TDBGridModel::TDBGridModel(TDBGrid& grid) : grid_(grid) {}

int TDBGridModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return int(grid_.rows_.size()) + (grid_.inserting_ ? 1 : 0);
}

int TDBGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : grid_.ColumnCount();
}

const std::vector<QString>& TDBGridModel::RowTexts(int row) const {
  auto it = cache_.find(row);
  if (it != cache_.end()) return it->second;
  std::vector<QString> texts(std::size_t(grid_.ColumnCount()));
  db::TDataSet* ds = grid_.DataSet();
  if (!ds || !ds->Active() || ds->State() != db::dsBrowse || row >= int(grid_.rows_.size())) {
    // While a row is edited the dataset must stay on it: a row not read yet shows empty
    // until the edit is posted, and is not remembered as empty.
    static std::vector<QString> blank;
    blank.assign(std::size_t(grid_.ColumnCount()), QString());
    return blank;
  }
  grid_.TrimCache();
  // Read the row through the field objects: move there with the controls disabled and come
  // back to the current row.
  ++grid_.quiet_;
  ds->DisableControls();
  try {
    const db::TBookmark keep = ds->GetBookmark();
    ds->GotoBookmark(grid_.rows_[std::size_t(row)]);
    for (int c = 0; c < grid_.ColumnCount(); ++c)
      if (db::TField* f = grid_.columns_[std::size_t(c)].Field) texts[std::size_t(c)] = ToQString(f->DisplayText());
    if (!keep.empty()) ds->GotoBookmark(keep);
  } catch (...) {
    // A row that vanished shows empty until the next rebuild.
  }
  ds->EnableControls();
  --grid_.quiet_;
  return cache_.emplace(row, std::move(texts)).first->second;
}

QString TDBGridModel::CellText(int row, int column) const {
  db::TDataSet* ds = grid_.DataSet();
  if (!ds || !ds->Active() || column < 0 || column >= grid_.ColumnCount()) return QString();
  if (row == grid_.currentRow_) {
    db::TField* f = grid_.columns_[std::size_t(column)].Field;
    return f ? ToQString(f->DisplayText()) : QString();
  }
  if (row >= int(grid_.rows_.size())) return QString();
  return RowTexts(row)[std::size_t(column)];
}

QVariant TDBGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return CellText(index.row(), index.column());
    case Qt::TextAlignmentRole:
      return int(Qt::AlignCenter);
    default:
      return {};
  }
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal) {
    if (section < 0 || section >= grid_.ColumnCount()) return {};
    if (role == Qt::DisplayRole) return ToQString(grid_.columns_[std::size_t(section)].Title);
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return {};
  }
  if (role == Qt::DisplayRole) {
    if (section != grid_.currentRow_) return QString();
    db::TDataSet* ds = grid_.DataSet();
    if (ds && ds->State() == db::dsInsert) return kIndicatorInsert;
    if (ds && ds->State() == db::dsEdit) return kIndicatorEdit;
    return kIndicatorCurrent;
  }
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  return {};
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (grid_.EditableCell(index.column())) f |= Qt::ItemIsEditable;
  return f;
}

bool TDBGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid()) return false;
  db::TDataSet* ds = grid_.DataSet();
  db::TField* field = grid_.columns_[std::size_t(index.column())].Field;
  if (!ds || !field || !grid_.EditableCell(index.column())) return false;
  // A value only ever goes into the row the dataset stands on, and an editor's value only
  // into the row it was opened on.
  if (index.row() != grid_.currentRow_) return false;
  if (grid_.editor_ && !grid_.EditorOnCurrentRow()) return false;
  bool written = false;
  TApplication::Guard([&] {
    const AnsiString text = ToAnsi(value.toString());
    // Leaving an unchanged cell is no edit.
    if (text == field->Text()) return;
    if (ds->State() == db::dsBrowse && !grid_.link_->Edit()) return;
    field->SetText(text);
    written = true;
  });
  cache_.erase(index.row());
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), grid_.ColumnCount() - 1));
  return written;
}

// ---- delegate ------------------------------------------------------------------------------

TDBGridDelegate::TDBGridDelegate(TDBGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

QWidget* TDBGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                       const QModelIndex& index) const {
  auto* editor = new QLineEdit(parent);
  editor->setFrame(false);
  editor->setAlignment(Qt::AlignCenter);
  db::TField* field = grid_.columns_[std::size_t(index.column())].Field;
  // A text field takes at most its field object's size.
  if (field && field->DataType() == db::ftString && field->Size() > 0) editor->setMaxLength(field->Size());
  grid_.EditorOpened(editor, index.column());
  return editor;
}

// The editor is loaded once, when it opens, from the current row's field. The view asks
// again whenever a row repaints; the grid itself decides when an open editor is reloaded
// (CheckEditor), so typed text is never replaced by a repaint.
void TDBGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* line = static_cast<QLineEdit*>(editor);
  if (line != grid_.editor_ || grid_.editorFilled_) return;
  db::TField* field = grid_.columns_[std::size_t(index.column())].Field;
  if (field && grid_.EditorOnCurrentRow()) line->setText(ToQString(field->Text()));
  grid_.editorFilled_ = true;
  grid_.editorLoaded_ = line->text();
}

void TDBGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  auto* line = static_cast<QLineEdit*>(editor);
  if (line == grid_.editor_ && !grid_.EditorOnCurrentRow()) return;
  model->setData(index, line->text(), Qt::EditRole);
  if (line == grid_.editor_) grid_.editorLoaded_ = line->text();
}

// Another window taking the focus (a message box, the exception box, another program) leaves
// the editor open with its text, to be written when the grid itself is left, posted or
// closed. Writing it at that moment would show a failure in a second box over the one that
// took the focus, and a question box would see the row change under it.
bool TDBGridDelegate::eventFilter(QObject* object, QEvent* event) {
  if (event->type() == QEvent::FocusOut &&
      static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason)
    return false;
  return QStyledItemDelegate::eventFilter(object, event);
}

// ---- grid ----------------------------------------------------------------------------------

TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(parent), link_(std::make_unique<Link>(*this)), model_(std::make_unique<TDBGridModel>(*this)) {
  setModel(model_.get());
  setItemDelegate(new TDBGridDelegate(*this));
  // Editing starts on typing (and F2); a double click does nothing.
  setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setTabKeyNavigation(true);
  setSortingEnabled(false);
  setShowGrid(true);
  setWordWrap(false);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setSectionsMovable(false);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  horizontalHeader()->setStretchLastSection(false);
  verticalHeader()->setSectionsClickable(false);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->setFixedWidth(16);
  verticalHeader()->setHighlightSections(false);
  // No select-all: neither the corner button nor Ctrl+A selects every row (one stroke must
  // not arm "Удалить строки" for the whole archive).
  setCornerButtonEnabled(false);
  // The view scrolls by whole rows, so the top row is never half hidden under the titles
  // (the style may ask for scrolling by pixels).
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  // Leaving the grid drops an appended row that was left empty.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    const bool wasInside = old && (old == this || isAncestorOf(old));
    const bool isInside = now && (now == this || isAncestorOf(now));
    if (wasInside && !isInside) LeaveGrid();
  });
}

TDBGrid::~TDBGrid() {
  link_->SetDataSource(nullptr);
}

void TDBGrid::SetDataSource(db::TDataSource* source) {
  link_->SetDataSource(source);
  DataSetChanged();
  Sync();
}

db::TDataSource* TDBGrid::DataSource() const { return link_->DataSource(); }

db::TDataSet* TDBGrid::DataSet() const { return link_->DataSet(); }

void TDBGrid::AddColumn(const TColumn& column) {
  model_->beginResetModel();
  columns_.push_back(column);
  model_->cache_.clear();
  model_->endResetModel();
  BindColumns();
  ApplyColumns();
}

void TDBGrid::ClearColumns() {
  model_->beginResetModel();
  columns_.clear();
  model_->cache_.clear();
  model_->endResetModel();
}

void TDBGrid::SetColumnWidth(int index, int width) {
  if (index < 0 || index >= ColumnCount()) return;
  columns_[std::size_t(index)].Width = width;
  if (columns_[std::size_t(index)].Visible) horizontalHeader()->resizeSection(index, std::max(width, 1));
}

int TDBGrid::ColumnWidth(int index) const {
  if (index < 0 || index >= ColumnCount()) return 0;
  const TColumn& c = columns_[std::size_t(index)];
  if (c.Visible) return horizontalHeader()->sectionSize(index);
  return c.Width >= 0 ? c.Width : defaultColumnWidth_;
}

void TDBGrid::ApplyColumns() {
  for (int i = 0; i < ColumnCount(); ++i) {
    const TColumn& c = columns_[std::size_t(i)];
    setColumnHidden(i, !c.Visible);
    if (c.Visible) horizontalHeader()->resizeSection(i, std::max(c.Width >= 0 ? c.Width : defaultColumnWidth_, 1));
  }
}

void TDBGrid::BindColumns() {
  db::TDataSet* ds = DataSet();
  for (TColumn& c : columns_) c.Field = (ds && ds->Active()) ? ds->FindField(c.FieldName) : nullptr;
}

bool TDBGrid::EditableCell(int column) const {
  if (readOnly_ || column < 0 || column >= ColumnCount()) return false;
  const TColumn& c = columns_[std::size_t(column)];
  db::TDataSet* ds = DataSet();
  return !c.ReadOnly && c.Field && ds && ds->Active() && ds->CanModify() && c.Field->CanModify() &&
         !link_->ReadOnly();
}

// ---- rows ----------------------------------------------------------------------------------

void TDBGrid::ScheduleRebuild() {
  dirty_ = true;
  if (scheduled_) return;
  scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    scheduled_ = false;
    // A grid off the screen walks the dataset when it comes into view (or is asked).
    if (isVisible()) Sync();
  });
}

void TDBGrid::Sync() {
  // Runs from event handlers too: a dataset error during the walk ends in the exception box.
  if (dirty_) TApplication::Guard([this] { Rebuild(); });
}

void TDBGrid::Rebuild() {
  dirty_ = false;
  db::TDataSet* ds = DataSet();
  std::vector<db::TBookmark> rows;
  bool inserting = false;
  if (ds && ds->Active()) {
    if (ds->State() == db::dsInsert || ds->State() == db::dsEdit) {
      // The dataset must not move while it edits: keep the rows, show the appended row.
      rows = rows_;
      inserting = ds->State() == db::dsInsert;
    } else {
      ++quiet_;
      ds->DisableControls();
      try {
        const db::TBookmark keep = ds->GetBookmark();
        ds->First();
        while (!ds->Eof()) {
          rows.push_back(ds->GetBookmark());
          ds->Next();
        }
        if (!keep.empty() && ds->BookmarkValid(keep))
          ds->GotoBookmark(keep);
        else
          ds->First();
      } catch (...) {
        ds->EnableControls();
        --quiet_;
        throw;
      }
      ds->EnableControls();
      --quiet_;
    }
  }
  std::vector<db::TField*> fields;
  for (const TColumn& c : columns_) fields.push_back(c.Field);
  BindColumns();
  bool sameFields = true;
  for (std::size_t i = 0; i < columns_.size(); ++i) sameFields = sameFields && fields[i] == columns_[i].Field;
  if (rows == rows_ && inserting == inserting_ && sameFields) {
    // The same rows: repaint them, keeping the view's selection and an open editor.
    model_->cache_.clear();
    if (model_->rowCount() > 0 && ColumnCount() > 0)
      emit model_->dataChanged(model_->index(0, 0), model_->index(model_->rowCount() - 1, ColumnCount() - 1));
    FollowDataSet();
    CheckEditor();
    return;
  }
  DropEditor();
  model_->beginResetModel();
  rows_ = std::move(rows);
  inserting_ = inserting;
  rowOf_.clear();
  for (std::size_t i = 0; i < rows_.size(); ++i) rowOf_.emplace(rows_[i], int(i));
  model_->cache_.clear();
  currentRow_ = -1;
  model_->endResetModel();
  ApplyColumns();
  FollowDataSet();
  // New rows: once they are laid out, the row the dataset stands on is brought into view.
  ScheduleScrollToCurrent();
}

// Scrolled to its end, the view would set the last row flush with the bottom edge and cut
// the top row under the titles; like the class library's grid it keeps the top row whole
// and leaves the part of a row that does not fit empty below the last one.
void TDBGrid::AlignTopRow() {
  if (verticalScrollMode() != QAbstractItemView::ScrollPerItem) return;
  const int value = verticalScrollBar()->value();
  if (value < 0 || value >= verticalHeader()->count()) return;
  const int want = verticalHeader()->sectionPosition(value);
  if (verticalHeader()->offset() == want) return;
  verticalHeader()->setOffset(want);
  viewport()->update();
  updateEditorGeometries();
}

void TDBGrid::updateGeometries() {
  QTableView::updateGeometries();
  AlignTopRow();
}

void TDBGrid::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  AlignTopRow();
}

void TDBGrid::ScheduleScrollToCurrent() {
  if (scrollScheduled_) return;
  scrollScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    scrollScheduled_ = false;
    if (isVisible() && currentIndex().isValid()) scrollTo(currentIndex());
  });
}

bool TDBGrid::viewportEvent(QEvent* event) {
  // Input acts on the rows as the dataset has them now.
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      Sync();
      break;
    default:
      break;
  }
  return QTableView::viewportEvent(event);
}

int TDBGrid::RowCount() {
  Sync();
  return model_->rowCount();
}

int TDBGrid::CurrentRow() {
  Sync();
  return currentRow_;
}

QString TDBGrid::CellText(int row, int column) {
  Sync();
  return model_->CellText(row, column);
}

// The view's current row goes where the dataset stands.
void TDBGrid::FollowDataSet() {
  db::TDataSet* ds = DataSet();
  int row = -1;
  if (ds && ds->Active() && !ds->IsEmpty()) {
    if (ds->State() == db::dsInsert && inserting_) {
      row = int(rows_.size());
    } else {
      auto it = rowOf_.find(ds->GetBookmark());
      if (it != rowOf_.end()) row = it->second;
    }
  }
  const int old = currentRow_;
  currentRow_ = row;
  if (old != row) {
    if (old >= 0) model_->cache_.erase(old);
    if (row >= 0) model_->cache_.erase(row);
  }
  if (row >= 0) {
    int column = currentIndex().isValid() ? currentIndex().column() : -1;
    if (column < 0 || isColumnHidden(column)) {
      column = 0;
      while (column < ColumnCount() && isColumnHidden(column)) ++column;
    }
    if (column < ColumnCount() && (!currentIndex().isValid() || currentIndex().row() != row)) {
      following_ = true;
      selectionModel()->setCurrentIndex(model_->index(row, column), QItemSelectionModel::NoUpdate);
      following_ = false;
    }
  }
  if (old >= 0 && old < model_->rowCount())
    emit model_->dataChanged(model_->index(old, 0), model_->index(old, std::max(0, ColumnCount() - 1)));
  if (row >= 0)
    emit model_->dataChanged(model_->index(row, 0), model_->index(row, std::max(0, ColumnCount() - 1)));
  emit model_->headerDataChanged(Qt::Vertical, 0, std::max(0, model_->rowCount() - 1));
}

bool TDBGrid::MoveDataSetToRow(int row) {
  db::TDataSet* ds = DataSet();
  if (!ds || !ds->Active() || row < 0) return false;
  if (row == currentRow_) return true;
  // Leaving an appended row that holds nothing drops it.
  if (ds->State() == db::dsInsert && !ds->Modified()) {
    ds->Cancel();
    Sync();
    if (row >= int(rows_.size())) return false;
  }
  if (row >= int(rows_.size())) return false;
  // GotoBookmark posts a pending edit of the row being left.
  ds->GotoBookmark(rows_[std::size_t(row)]);
  Sync();
  return currentRow_ == row;
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);  // commits an open editor first
  if (following_ || !current.isValid()) return;
  if (previous.isValid() && previous.column() != current.column() && OnColExit) {
    TApplication::Guard([&] { OnColExit(); });
  }
  if (current.row() == currentRow_) return;
  bool moved = false;
  TApplication::Guard([&] { moved = MoveDataSetToRow(current.row()); });
  if (!moved) FollowDataSet();  // the dataset stayed: the view goes back to its row
}

// Tab and Shift+Tab out of an open editor move to the next or previous cell. Qt's own
// handling selects the row it lands on, which would put a row that the user only edited
// into the list of selected rows (and so under "Удалить строки"); the list changes only
// through Ctrl and Shift clicks and moves.
void TDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  if (editor == editor_) {
    editor_ = nullptr;
    editorColumn_ = -1;
  }
  if (hint != QAbstractItemDelegate::EditNextItem && hint != QAbstractItemDelegate::EditPreviousItem) {
    QTableView::closeEditor(editor, hint);
    return;
  }
  QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
  const QPersistentModelIndex next(
      moveCursor(hint == QAbstractItemDelegate::EditNextItem ? MoveNext : MovePrevious, Qt::NoModifier));
  if (!next.isValid()) return;
  selectionModel()->setCurrentIndex(next, QItemSelectionModel::NoUpdate);
  if (next.isValid() && (next.flags() & Qt::ItemIsEditable) && !(editTriggers() & CurrentChanged)) edit(next);
}

// An editor opens only on the row the dataset stands on.
bool TDBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  if (index.isValid() && index.row() != CurrentRow()) return false;
  return QTableView::edit(index, trigger, event);
}

// Typing into a cell that takes no text does nothing (the view would jump to a row whose
// text starts with the letters).
void TDBGrid::keyboardSearch(const QString&) {}

QItemSelectionModel::SelectionFlags TDBGrid::selectionCommand(const QModelIndex& index,
                                                              const QEvent* event) const {
  // Rows join the list only with Ctrl (toggle) or Shift (range); a plain click or move
  // empties it, as in the class library's multi-select grid.
  Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
  if (event) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
        event->type() == QEvent::MouseMove)
      mods = static_cast<const QMouseEvent*>(event)->modifiers();
    else if (event->type() == QEvent::KeyPress)
      mods = static_cast<const QKeyEvent*>(event)->modifiers();
  }
  if (mods & (Qt::ControlModifier | Qt::ShiftModifier)) return QTableView::selectionCommand(index, event);
  if (event && event->type() == QEvent::MouseMove) return QItemSelectionModel::NoUpdate;
  return QItemSelectionModel::Clear;
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::SelectAll)) {
    event->accept();
    return;
  }
  Sync();
  db::TDataSet* ds = DataSet();
  const bool active = ds && ds->Active();
  if (active && event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
    TApplication::Guard([&] {
      Sync();
      if (ds->IsEmpty() || readOnly_ || !ds->CanModify()) return;
      if (MessageBox("Delete record?", "Confirm", MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL) return;
      if (ds->State() == db::dsInsert)
        ds->Cancel();
      else
        ds->Delete();
      Sync();
    });
    event->accept();
    return;
  }
  if (active && event->key() == Qt::Key_Escape && state() != QAbstractItemView::EditingState &&
      (ds->State() == db::dsEdit || ds->State() == db::dsInsert)) {
    TApplication::Guard([&] {
      ds->Cancel();
      Sync();
    });
    event->accept();
    return;
  }
  if (active && event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Down) {
    Sync();
    // Down from the last row appends a row, which stays provisional until it is changed.
    if (currentRow_ >= 0 && currentRow_ == int(rows_.size()) - 1 && ds->State() == db::dsBrowse &&
        !readOnly_ && ds->CanModify()) {
      TApplication::Guard([&] {
        ds->Append();
        Sync();
      });
      event->accept();
      return;
    }
  }
  if (active && event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Up &&
      ds->State() == db::dsInsert && !ds->Modified()) {
    TApplication::Guard([&] {
      ds->Cancel();
      Sync();
    });
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void TDBGrid::LeaveGrid() {
  db::TDataSet* ds = DataSet();
  if (ds && ds->Active() && ds->State() == db::dsInsert && !ds->Modified())
    TApplication::Guard([&] {
      ds->Cancel();
      Sync();
    });
}

void TDBGrid::showEvent(QShowEvent* event) {
  QTableView::showEvent(event);
  Sync();
  // Rows rebuilt while the grid was out of view leave it scrolled to the top; like the
  // class library's grid, it shows the row the dataset stands on once its size is settled.
  ScheduleScrollToCurrent();
}

std::vector<db::TBookmark> TDBGrid::SelectedRows() {
  Sync();
  std::vector<int> rows;
  for (const QModelIndex& i : selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  std::vector<db::TBookmark> out;
  for (int r : rows)
    if (r >= 0 && r < int(rows_.size())) out.push_back(rows_[std::size_t(r)]);
  return out;
}

void TDBGrid::DeleteSelectedRows() {
  db::TDataSet* ds = DataSet();
  // What was typed into the current row is posted to it first, whether or not rows are
  // deleted after it.
  if (ds && ds->Active()) ds->CheckBrowseMode();
  const std::vector<db::TBookmark> selected = SelectedRows();
  ClearSelectedRows();
  if (!ds || !ds->Active() || selected.empty()) return;
  ds->DisableControls();
  try {
    for (const db::TBookmark& b : selected) {
      if (!ds->BookmarkValid(b)) continue;
      ds->GotoBookmark(b);
      ds->Delete();
    }
  } catch (...) {
    ds->EnableControls();
    throw;
  }
  ds->EnableControls();
  Sync();
}

void TDBGrid::ClearSelectedRows() { selectionModel()->clearSelection(); }

// ---- notifications -------------------------------------------------------------------------

void TDBGrid::DataSetChanged() {
  if (quiet_) return;
  CheckEditor();
  db::TDataSet* ds = DataSet();
  if (ds && ds->Active() && ds->State() == db::dsInsert && !inserting_) {
    // An appended row: shown at once at the end, the dataset stays where it is.
    model_->beginInsertRows(QModelIndex(), int(rows_.size()), int(rows_.size()));
    inserting_ = true;
    model_->endInsertRows();
    FollowDataSet();
    return;
  }
  ScheduleRebuild();
}

void TDBGrid::RecordChanged(db::TField*) {
  if (quiet_) return;
  if (currentRow_ >= 0) {
    model_->cache_.erase(currentRow_);
    emit model_->dataChanged(model_->index(currentRow_, 0),
                             model_->index(currentRow_, std::max(0, ColumnCount() - 1)));
  }
}

void TDBGrid::Scrolled() {
  if (quiet_) return;
  CheckEditor();
  if (dirty_) return;  // the rebuild follows the dataset
  FollowDataSet();
}

void TDBGrid::StateChanged() {
  if (quiet_) return;
  db::TDataSet* ds = DataSet();
  if (inserting_ && !(ds && ds->Active() && ds->State() == db::dsInsert)) {
    ScheduleRebuild();
    return;
  }
  if (ds && ds->Active() && ds->State() == db::dsInsert && !inserting_) {
    DataSetChanged();
    return;
  }
  emit model_->headerDataChanged(Qt::Vertical, 0, std::max(0, model_->rowCount() - 1));
}

// ---- the cell editor in the edit cycle ------------------------------------------------------

void TDBGrid::EditorOpened(QLineEdit* editor, int column) {
  db::TDataSet* ds = DataSet();
  editor_ = editor;
  editorColumn_ = column;
  editorOnInsert_ = ds && ds->State() == db::dsInsert;
  editorBookmark_ = ds && !editorOnInsert_ ? ds->GetBookmark() : db::TBookmark();
  editorLoaded_.clear();
  editorFilled_ = false;
  connect(editor, &QLineEdit::textEdited, this, [this] { EditorTextEdited(); });
}

// The first change of the editor's text puts the row into the edit state, so that the
// indicator shows it and every later post, refresh or move collects the text.
void TDBGrid::EditorTextEdited() {
  db::TDataSet* ds = DataSet();
  if (!editor_ || !ds || !ds->Active()) return;
  if (!EditorOnCurrentRow()) {
    DropEditor();
    return;
  }
  if (ds->State() != db::dsBrowse) return;
  bool editing = false;
  TApplication::Guard([&] { editing = link_->Edit(); });
  if (!editing || !editor_) DropEditor();
}

bool TDBGrid::EditorOnCurrentRow() const {
  db::TDataSet* ds = DataSet();
  if (!ds || !ds->Active() || ds->IsEmpty()) return false;
  if (editorOnInsert_) return ds->State() == db::dsInsert;
  if (ds->State() == db::dsInsert) return false;
  return !editorBookmark_.empty() && ds->GetBookmark() == editorBookmark_;
}

void TDBGrid::UpdateData() {
  if (!editor_ || editorColumn_ < 0 || editorColumn_ >= ColumnCount()) return;
  if (!EditorOnCurrentRow()) return;
  const QString text = editor_->text();
  if (text == editorLoaded_) return;
  db::TField* field = columns_[std::size_t(editorColumn_)].Field;
  if (!field) return;
  const AnsiString value = ToAnsi(text);
  if (value != field->Text()) field->SetText(value);
  editorLoaded_ = text;
}

void TDBGrid::CheckEditor() {
  if (!editor_) return;
  if (!EditorOnCurrentRow()) {
    DropEditor();
    return;
  }
  // Nothing typed since the last load or write: show what the row holds now.
  if (editor_->text() != editorLoaded_) return;
  if (editorColumn_ < 0 || editorColumn_ >= ColumnCount()) return;
  if (db::TField* field = columns_[std::size_t(editorColumn_)].Field) {
    editorLoaded_ = ToQString(field->Text());
    if (editor_->text() != editorLoaded_) editor_->setText(editorLoaded_);
  }
}

void TDBGrid::DropEditor() {
  QLineEdit* editor = editor_;
  editor_ = nullptr;
  editorColumn_ = -1;
  if (editor) closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

int TDBGrid::CachedRowCount() const { return int(model_->cache_.size()); }

void TDBGrid::TrimCache() {
  const int height = viewport()->height();
  const int top = std::max(0, rowAt(0));
  int bottom = rowAt(std::max(0, height - 1));
  if (bottom < 0) bottom = model_->rowCount() - 1;
  const int page = std::max(bottom - top + 1, 16);
  if (int(model_->cache_.size()) < 6 * page) return;
  const int lo = top - 2 * page, hi = bottom + 2 * page;
  for (auto it = model_->cache_.begin(); it != model_->cache_.end();) {
    if (it->first < lo || it->first > hi) it = model_->cache_.erase(it);
    else ++it;
  }
}

}  // namespace ui
