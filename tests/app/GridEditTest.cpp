// Editing in the grids as the technician does it, after "Считать архив" from the demo press:
// a cell typed into and then left by a tab switch, "Сохранить", "Печать" or "Предварительный
// просмотр"; the edit mark while typing; text left in the editor at a close; Ctrl+A. After
// each, the table file read by python3-dbfread differs from the file before only in the
// edited cell, which holds the text.
#include "GridFixture.h"

#include <QScrollBar>
#include <QWheelEvent>

#include "ArchiveFiles.h"

namespace gridtest {
namespace {

class GridEdit : public GridFixture {
 protected:
  void SetUp() override {
    GridFixture::SetUp();
    if (IsSkipped()) return;
    ReadArchive(Path("arch.db"));
    ASSERT_TRUE(app::TableOpen);
    ASSERT_EQ(Form1->PageControl1->ActivePageIndex(), 0);
    Before = ReadWithDbfread(Snapshot("before.db"));
    ASSERT_TRUE(Before.Ok) << Before.Error.toStdString();
  }
  // The file now, and again after "Закрыть " (answering Yes when asked): both must show the
  // same change, and nothing else.
  void ExpectFile(const std::vector<Cell>& changed) {
    const QString open = Snapshot("open.db");
    if (app::TableModified) Script.AnswerMessage(ui::mrYes);
    C().N6->trigger();
    const std::vector<DbfTable> after = ReadWithDbfread({open, Path("arch.db")});
    EXPECT_EQ(Differences(Before, after[0], changed).toStdString(), "") << "with the table open";
    EXPECT_EQ(Differences(Before, after[1], changed).toStdString(), "") << "after the close";
  }
  // Each grid shows the rows of its archive once, in file order.
  void ExpectGridShowsItsArchive(int tab) {
    ui::TDBGrid& grid = Grid(tab);
    const char* typ = tab == 0 ? "1" : "2";
    int rows = 0;
    for (const QStringList& r : Before.Records) rows += r[Before.Column("TYP")] == QLatin1String(typ);
    ASSERT_EQ(grid.RowCount(), rows);
    for (int row = 0; row < rows; ++row)
      EXPECT_EQ(grid.CellText(row, 1), Before.Records[std::size_t(RecordOf(Before, typ, row))][Before.Column("N")])
          << "tab " << tab << " row " << row;
  }
  DbfTable Before;
};

// A comment typed on one tab and left by a click on the other tab's title.
TEST_F(GridEdit, ACommentTypedAndLeftByATabSwitchStaysInItsRow) {
  const struct {
    const char* name;
    int from;         // the tab edited
    int row, column;  // "Комментарий" of that grid
    Qt::Key after;    // pressed after typing (Key_unknown: nothing)
  } cases[] = {
      {"main, nothing", 0, 2, 13, Qt::Key_unknown},
      {"main, Enter", 0, 2, 13, Qt::Key_Return},
      {"main, Tab", 0, 2, 13, Qt::Key_Tab},
      {"additional, nothing", 1, 1, 14, Qt::Key_unknown},
      {"additional, Enter", 1, 1, 14, Qt::Key_Return},
      {"additional, Tab", 1, 1, 14, Qt::Key_Tab},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases[0]) {
      // A fresh copy of the archive for every case.
      ReadArchive(Path("arch.db"));
      Before = ReadWithDbfread(Snapshot("before.db"));
    }
    if (c.from == 1) ClickTab(1);
    ASSERT_EQ(Form1->PageControl1->ActivePageIndex(), c.from);
    ClickCell(Grid(c.from), c.row, c.column);
    const QString text = QStringLiteral("проба %1").arg(c.after);
    Type(text);
    if (c.after != Qt::Key_unknown) Press(c.after);
    ClickTab(1 - c.from);
    ASSERT_EQ(Form1->PageControl1->ActivePageIndex(), 1 - c.from);
    ExpectGridShowsItsArchive(1 - c.from);
    ClickTab(c.from);
    ExpectGridShowsItsArchive(c.from);
    EXPECT_EQ(Grid(c.from).CellText(c.row, c.column), text);
    ExpectFile({{RecordOf(Before, c.from == 0 ? "1" : "2", c.row), QStringLiteral("COMMENT"), text}});
  }
}

// "Испытание" typed, Tab to "Усилие" (its editor open there), then a command that posts and
// walks or reopens the table.
TEST_F(GridEdit, ATestKindLeftWithTabThenSavedPrintedOrPreviewedStaysInItsRow) {
  const struct {
    const char* name;
    std::function<void()> command;
  } cases[] = {
      {"Сохранить", [this] { C().N5->trigger(); }},
      {"Печать", [this] { ClickTool(C().ToolButton6); }},
      {"Предварительный просмотр",
       [this] {
         Script.OnModal([](QDialog& preview) { preview.reject(); });
         ClickTool(C().ToolButton5);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases[0]) {
      ReadArchive(Path("arch.db"));
      Before = ReadWithDbfread(Snapshot("before.db"));
    }
    ui::TDBGrid& grid = Grid(0);
    ClickCell(grid, 2, 7);
    Type(QStringLiteral("Изгиб"));
    Press(Qt::Key_Tab);
    ASSERT_EQ(grid.currentIndex().column(), 8);
    ASSERT_NE(grid.findChild<QLineEdit*>(), nullptr);  // the editor moved on to "Усилие"
    EXPECT_TRUE(app::TableModified);
    c.command();
    EXPECT_EQ(grid.CellText(2, 7), QStringLiteral("Изгиб"));
    ExpectFile({{RecordOf(Before, "1", 2), QStringLiteral("RO3"), QStringLiteral("Изгиб")}});
  }
}

// The first keystroke puts the row into the edit state, so the indicator shows the edit mark
// and "Сохранить" posts what was typed even though the editor is still open.
TEST_F(GridEdit, TypingMarksTheRowAndSaveKeepsTheText) {
  ui::TDBGrid& grid = Grid(0);
  ClickCell(grid, 0, 13);
  EXPECT_NE(grid.model()->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("I"));
  Type(QStringLiteral("a"));
  EXPECT_EQ(Form1->Dbf1.State(), db::dsEdit);
  EXPECT_EQ(grid.model()->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("I"));
  Type(QStringLiteral("bc"));
  C().N5->trigger();
  EXPECT_EQ(grid.CellText(0, 13), QStringLiteral("abc"));
  ExpectFile({{RecordOf(Before, "1", 0), QStringLiteral("COMMENT"), QStringLiteral("abc")}});
}

// Text left in an open editor makes "Закрыть " ask, as a column exit would: Yes keeps it in
// its row, No drops it; nothing else changes either way.
TEST_F(GridEdit, TextLeftInTheEditorMakesCloseAsk) {
  for (const int answer : {int(ui::mrYes), int(ui::mrNo)}) {
    SCOPED_TRACE(answer == ui::mrYes ? "Yes" : "No");
    if (answer == ui::mrNo) {
      ReadArchive(Path("arch.db"));
      Before = ReadWithDbfread(Snapshot("before.db"));
    }
    ClickCell(Grid(0), 1, 13);
    Type(QStringLiteral("xyz"));
    EXPECT_FALSE(app::TableModified);
    Script.ClearLog();
    Script.AnswerMessage(answer);
    C().N6->trigger();
    ASSERT_EQ(Script.Messages().size(), 1u);
    EXPECT_EQ(Script.Messages()[0].message.text, QStringLiteral("Сохранить изменения в таблицах ?"));
    std::vector<Cell> changed;
    if (answer == ui::mrYes) changed.push_back({RecordOf(Before, "1", 1), QStringLiteral("COMMENT"), QStringLiteral("xyz")});
    EXPECT_EQ(Differences(Before, ReadWithDbfread(Path("arch.db")), changed).toStdString(), "");
  }
}

// "Удалить строки" posts what was typed into the current row before it deletes anything,
// also when no row is selected and nothing is deleted.
TEST_F(GridEdit, DeleteRowsPostsTheTypedTextFirst) {
  ClickCell(Grid(0), 4, 13);
  Type(QStringLiteral("перед удалением"));
  ClickTool(C().ToolButton8);
  EXPECT_EQ(Form1->Dbf1.State(), db::dsBrowse);
  const DbfTable now = ReadWithDbfread(Snapshot("now.db"));
  EXPECT_EQ(Differences(Before, now, {{RecordOf(Before, "1", 4), QStringLiteral("COMMENT"), QStringLiteral("перед удалением")}})
                .toStdString(),
            "");
}

// Ctrl+A selects nothing, so the tool bar's delete button that follows deletes nothing.
TEST_F(GridEdit, CtrlASelectsNoRowAndTheDeleteButtonDeletesNothing) {
  for (int tab : {0, 1}) {
    ClickTab(tab);
    ui::TDBGrid& grid = Grid(tab);
    ClickCell(grid, 1, 1);
    Press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(grid.SelectedRows().empty());
    EXPECT_TRUE(grid.selectionModel()->selectedIndexes().empty());
    ClickTool(C().ToolButton8);
  }
  ExpectFile({});
  // Ctrl and Shift still pick rows: Ctrl+click the first, Shift+click the third.
  ReadArchive(Path("arch.db"));
  ui::TDBGrid& grid = Grid(0);
  ClickCell(grid, 0, 1, Qt::ControlModifier);
  ClickCell(grid, 2, 1, Qt::ShiftModifier);
  EXPECT_EQ(grid.SelectedRows().size(), 3u);
}

// A number that its file field cannot hold ("Серия" is N(4,0), "Усилие" N(18,9)) typed and
// left with Down: one error box names the value, the field and the range, as the small
// integer's own range check does, and the row keeps its old value on screen and in the file.
TEST_F(GridEdit, ANumberTooWideForItsFieldIsRefusedAndTheRowKeepsItsValue) {
  const struct {
    int column;
    const char* field;
    const char* typed;
    const char* message;
  } cases[] = {
      {0, "NB_TYPE", "12345", "12345 is not a valid value for field 'NB_TYPE'. The allowed range is -999 to 9999."},
      {0, "NB_TYPE", "-1234", "-1234 is not a valid value for field 'NB_TYPE'. The allowed range is -999 to 9999."},
      {0, "NB_TYPE", "987654", "Dbf1: 987654 is not a valid value for field 'NB_TYPE'. The allowed range is -32768 to 32767."},
      {8, "S", "12345678901234567890123",
       "1.23456789012346E22 is not a valid value for field 'S'. The allowed range is -9999999.999999999 to "
       "99999999.999999999."},
  };
  ui::TDBGrid& grid = Grid(0);
  const int row = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const QString shown = grid.CellText(row, c.column);
    ClickCell(grid, row, c.column);
    Type(QString::fromLatin1(c.typed));
    Script.ClearLog();
    Script.AnswerMessage(ui::mrOk);
    Press(Qt::Key_Down);
    const auto boxes = Script.Messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message.text.toStdString(), c.message);
    EXPECT_EQ(Form1->Dbf1.State(), db::dsBrowse);
    EXPECT_EQ(grid.CellText(row, c.column), shown);
    EXPECT_EQ(Differences(Before, ReadWithDbfread(Snapshot("now.db")), {}).toStdString(), "");
  }
  ExpectFile({});
}

// "abc" typed into "Усилие" and left in the editor, then "Закрыть ": one error box, and the
// table stays open with nothing written. On the desktop the error box takes the focus from
// the editor; that, like any other window taking the focus, does not write the editor's text
// (which would fail and stack a second box on the first).
TEST_F(GridEdit, TextThatIsNoNumberLeftInTheEditorGivesOneErrorBoxAtClose) {
  ClickCell(Grid(0), 1, 8);
  Type(QStringLiteral("abc"));
  Script.ClearLog();
  Script.AnswerMessage(ui::mrOk);
  Script.AnswerMessage(ui::mrOk);
  QDialog box(Form1.get());
  box.show();
  QApplication::setActiveWindow(&box);
  QApplication::processEvents();
  EXPECT_TRUE(Script.Messages().empty()) << Script.Messages()[0].message.text.toStdString();
  box.hide();
  Form1->activateWindow();
  QApplication::setActiveWindow(Form1.get());
  QApplication::processEvents();
  C().N6->trigger();
  ASSERT_EQ(Script.Messages().size(), 1u);
  EXPECT_EQ(Script.Messages()[0].message.text, QStringLiteral("'abc' is not a valid floating point value for field 'S'"));
  EXPECT_TRUE(app::TableOpen);
  EXPECT_EQ(Differences(Before, ReadWithDbfread(Snapshot("now.db")), {}).toStdString(), "");
}

// The grid keeps the texts of the rows on screen and a margin around them: scrolling page by
// page through a long archive leaves it holding a few pages, not every row scrolled past.
TEST_F(GridFixture, ScrollingThroughAllRowsKeepsOnlyAFewPagesOfTexts) {
  std::vector<testing_archive::Row> rows;
  for (int i = 1; i <= 3000; ++i) rows.push_back({"1", i % 100, double(i)});
  testing_archive::MakeArchive(Path("long.db"), rows);
  Script.PickFile(Path("long.db"));
  C().N4->trigger();
  QApplication::processEvents();
  ui::TDBGrid& grid = Grid(0);
  ASSERT_EQ(grid.RowCount(), 3000);
  QScrollBar* bar = grid.verticalScrollBar();
  const int page = bar->pageStep();
  ASSERT_GT(page, 0);
  for (int value = 0; value <= bar->maximum(); value += page) {
    bar->setValue(value);
    grid.viewport()->repaint();
  }
  EXPECT_LE(grid.CachedRowCount(), 6 * (page + 1));
  EXPECT_EQ(grid.CellText(2999, 1), QStringLiteral("3000"));
}

// After an archive read longer than the grid is high, the grid shows the last row (the one
// the table stands on) and its top row whole, not half under the column titles.
class LongArchive : public GridFixture {
 protected:
  ftdi::TPressArchive PressArchive() const override { return ftdi::GenerateArchive(7, 200, 150); }
};

TEST_F(LongArchive, AfterTheReadTheTopRowIsWholeAndTheCurrentRowInView) {
  ReadArchive(Path("arch.db"));
  for (int tab : {1, 0}) {
    ClickTab(tab);
    ui::TDBGrid& grid = Grid(tab);
    QApplication::processEvents();
    ASSERT_GT(grid.verticalScrollBar()->maximum(), 0) << "the rows must not fit";
    const int top = grid.rowAt(0);
    ASSERT_GE(top, 0);
    EXPECT_EQ(grid.rowViewportPosition(top), 0) << "tab " << tab << ": row " << top << " is cut at the top";
    const QRect current = grid.visualRect(grid.model()->index(grid.CurrentRow(), 0));
    EXPECT_TRUE(grid.viewport()->rect().intersects(current)) << "tab " << tab;
    // Scrolling on by the wheel keeps whole rows at the top too.
    QWheelEvent wheel(QPointF(10, 10), grid.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid.viewport(), &wheel);
    EXPECT_EQ(grid.rowViewportPosition(grid.rowAt(0)), 0) << "tab " << tab << " after the wheel";
  }
}

}  // namespace
}  // namespace gridtest
