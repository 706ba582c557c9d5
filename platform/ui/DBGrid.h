// TDBGrid: the class library's data grid over a data source, as a QTableView over a model
// of the dataset. The model's rows are the bookmarks of the rows the dataset shows (walked
// with the controls disabled whenever the dataset changes); the view asks only for the
// visible cells, which are read through the field objects (display formats, the locale's
// decimal separator). The current row follows the dataset: moving to another row moves the
// dataset there, which posts a pending edit; leaving a column runs OnColExit.
//
// Invariants: rows_ holds the bookmarks in dataset order, plus one provisional row at the
// end while the dataset appends (dsInsert); currentRow_ is the row the dataset stands on.
// The dataset is moved to read other rows only in browse state, with the controls disabled,
// and put back on its row; while it edits, other rows come from the row cache. The cache
// holds the rows on screen and a page or two around them, not every row scrolled past.
//
// The edit cycle. The cell editor belongs to the grid's data link and to the row the dataset
// stood on when it opened (editorBookmark_). The first keystroke that changes its text puts
// the row into the edit state through the link. Before every post, refresh, filter change or
// move the dataset sends its update-record event, and the link writes the editor's text into
// the field of that row. When the dataset's rows change under an open editor, it is reloaded
// from the field if it still stands on its own row, and closed otherwise: its text never
// reaches another row.
#pragma once

#include <QAbstractTableModel>
#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "db/DataSource.h"
#include "rtl/AnsiString.h"

namespace ui {

class TDBGrid;

// One column: the field it shows, its title, its width (-1: the grid's default), whether
// it can be edited, whether it is shown.
struct TColumn {
  AnsiString FieldName;
  AnsiString Title;
  int Width = -1;
  bool ReadOnly = false;
  bool Visible = true;
  db::TField* Field = nullptr;  // bound while the dataset is open
};

class TDBGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TDBGridModel(TDBGrid& grid);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  friend class TDBGrid;
  QString CellText(int row, int column) const;
  const std::vector<QString>& RowTexts(int row) const;
  TDBGrid& grid_;
  mutable std::unordered_map<int, std::vector<QString>> cache_;
};

class TDBGridDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit TDBGridDelegate(TDBGrid& grid);
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  TDBGrid& grid_;
};

class TDBGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  void SetDataSource(db::TDataSource* source);
  db::TDataSource* DataSource() const;
  db::TDataSet* DataSet() const;

  // ---- columns
  void AddColumn(const TColumn& column);
  void ClearColumns();
  int ColumnCount() const { return int(columns_.size()); }
  const TColumn& Column(int index) const { return columns_.at(std::size_t(index)); }
  // The stored width (also of a hidden column) and what the view shows.
  void SetColumnWidth(int index, int width);
  int ColumnWidth(int index) const;
  void SetDefaultColumnWidth(int width) { defaultColumnWidth_ = width; }
  // The grid as a whole is editable (the class library's dgEditing and ReadOnly).
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }

  // ---- rows
  // Brings the rows up to date with the dataset now (otherwise done on the next event turn).
  void Sync();
  int RowCount();
  // The row the dataset stands on, -1 when none.
  int CurrentRow();
  // The text a cell shows.
  QString CellText(int row, int column);

  // Rows whose texts the grid holds (the rows on screen and a margin around them).
  int CachedRowCount() const;

  // ---- the list of selected rows (bookmarks)
  std::vector<db::TBookmark> SelectedRows();
  // Deletes every selected row from the dataset, asking nothing, and empties the list.
  void DeleteSelectedRows();
  void ClearSelectedRows();

  // Leaving a column (Tab, arrows, a click into another column).
  std::function<void()> OnColExit;

  // Typing into a cell that takes no text does nothing (no jump to a row by its letters).
  void keyboardSearch(const QString& search) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  using QTableView::edit;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;
  void showEvent(QShowEvent* event) override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;

 private:
  friend class TDBGridModel;
  friend class TDBGridDelegate;
  class Link;

  void ScheduleRebuild();
  void ScheduleScrollToCurrent();
  void AlignTopRow();
  void Rebuild();
  void BindColumns();
  void ApplyColumns();
  void FollowDataSet();
  bool EditableCell(int column) const;
  bool MoveDataSetToRow(int row);
  void FieldText(int row, int column, QString& out);
  void LeaveGrid();
  void DataSetChanged();
  void RecordChanged(db::TField* field);
  void Scrolled();
  void StateChanged();
  // ---- the cell editor in the edit cycle
  void EditorOpened(QLineEdit* editor, int column);
  void EditorTextEdited();
  bool EditorOnCurrentRow() const;
  // The link's update-record event: the editor's text into the current row's field.
  void UpdateData();
  // After the rows changed: reload the editor on its own row, close it on any other.
  void CheckEditor();
  void DropEditor();
  // Keeps the row cache to the rows on screen and a margin around them.
  void TrimCache();

  std::unique_ptr<Link> link_;
  std::unique_ptr<TDBGridModel> model_;
  std::vector<TColumn> columns_;
  std::vector<db::TBookmark> rows_;
  std::unordered_map<db::TBookmark, int> rowOf_;
  bool inserting_ = false;    // the provisional appended row is shown
  int currentRow_ = -1;
  bool dirty_ = false;
  bool scheduled_ = false;
  bool scrollScheduled_ = false;
  int quiet_ = 0;             // >0: the grid itself moves the dataset; ignore its events
  bool following_ = false;    // the view follows the dataset; do not move it back
  bool readOnly_ = false;
  int defaultColumnWidth_ = 64;
  QPointer<QLineEdit> editor_;
  db::TBookmark editorBookmark_;  // the row the editor was opened on
  bool editorOnInsert_ = false;   // ... or the appended row
  int editorColumn_ = -1;
  QString editorLoaded_;          // the text the editor held when last loaded or written
  bool editorFilled_ = false;     // the editor took the field's text when it opened
};

}  // namespace ui
