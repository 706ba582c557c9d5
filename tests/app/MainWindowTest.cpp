// The main window as the technician meets it: the three table states, opening good,
// damaged and missing files, the archive tabs and their filter, editing in the grids with
// the save question, deleting rows (the pack only on the additional tab), levelling the
// columns, the "_db1.mdx" deletion, "Выход", the report commands through the menu and the tool
// bar, the columns of both grids as they show, help and the about box. Dialogs are scripted.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "ArchiveFiles.h"
#include "WindowTestSupport.h"
#include "app/MainWindow.h"
#include "app/AboutBox.h"
#include "dbf/Dbf.h"
#include "press/Usbbus.h"
#include "report/PreviewWindow.h"
#include "rtl/SysUtils.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/PageControl.h"
#include "ui/ScriptedInteraction.h"
#include "ui/StatusBar.h"
#include "ui_MainWindow.h"
#include "ui_AboutBox.h"

using testing_archive::CountRecords;
using testing_archive::kBothArchives;
using testing_archive::MakeArchive;
using testing_archive::ReadField;
using testing_archive::Row;
using ui::ScriptedInteraction;
using apptest::EditCell;
using apptest::SelectCell;
using apptest::Type;

namespace {


class MainWindow : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  ui::TApplication application;
  ScriptedInteraction script;
  std::unique_ptr<app::TForm1> form;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    apptest::StartWindows(application, form);
  }
  void TearDown() override { apptest::CloseWindows(form); }

  QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
  Ui::TForm1& C() { return form->Controls(); }
  void Open(const QString& path) {
    script.PickFile(path);
    C().N4->trigger();
  }
  void Close() { C().N6->trigger(); }
  bool CommandsEnabled(bool enabled) {
    const bool all[] = {C().N5->isEnabled(), C().N6->isEnabled(), C().N8->isEnabled(), C().N9->isEnabled(),
                        C().Excel1->isEnabled(), C().N13->menuAction()->isEnabled(),
                        C().ToolButton8->isEnabled()};
    for (bool b : all)
      if (b != enabled) return false;
    return true;
  }
  std::vector<QString> MessageTexts() const {
    std::vector<QString> out;
    for (const auto& a : script.Messages()) out.push_back(a.message.text);
    return out;
  }
  // The archive table of kBothArchives in a.db, opened in the window.
  void OpenBothArchives() {
    MakeArchive(Path("a.db"), kBothArchives);
    Open(Path("a.db"));
  }
};

}  // namespace

TEST_F(MainWindow, StartsWithNoTable) {
  EXPECT_FALSE(app::TableOpen);
  EXPECT_FALSE(form->Dbf1.Active());
  EXPECT_FALSE(form->PageControl1->isVisible());
  EXPECT_TRUE(CommandsEnabled(false));
  EXPECT_TRUE(form->isMaximized());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("КЛВ-ВР7"));
  EXPECT_EQ(form->StatusBar1->PanelWidth(0), 450);
  EXPECT_EQ(form->StatusBar1->PanelWidth(1), 50);
  // Items the user never reaches, and the always-enabled ones.
  EXPECT_FALSE(C().N3->isVisible());
  EXPECT_FALSE(C().N16->isVisible());
  EXPECT_FALSE(C().N18->isVisible());
  EXPECT_FALSE(C().N24->isVisible());
  EXPECT_TRUE(C().ToolButton5->isEnabled());
  EXPECT_TRUE(C().ToolButton6->isEnabled());
  // The space at the end belongs to the caption.
  EXPECT_EQ(C().N6->text(), QStringLiteral("Закрыть "));
}

// The four files are opened one after another in the same form without a close between them, so
// each case after the first also checks that the tabs and grids of the previous table are
// replaced.
TEST_F(MainWindow, OpenShowsTheTabsOfTheArchivesPresent) {
  const struct {
    const char* name;
    std::vector<Row> rows;
    bool main, additional;
    int active;
    int shownRows;  // rows of the active tab's grid
  } cases[] = {
      {"both.db", kBothArchives, true, true, 0, 3},
      {"main.db", {{"1", 1, 1}, {"1", 2, 2}}, true, false, 0, 2},
      {"additional.db", {{"2", 1, 1}}, false, true, 1, 1},
      {"empty.db", {}, false, false, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeArchive(Path(c.name), c.rows);
    Open(Path(c.name));
    // Nothing was edited, so opening over the previous table must not raise the save question.
    EXPECT_TRUE(script.Messages().empty());
    EXPECT_TRUE(app::TableOpen);
    EXPECT_TRUE(form->Dbf1.Active());
    EXPECT_TRUE(CommandsEnabled(true));
    EXPECT_TRUE(form->PageControl1->isVisible());
    EXPECT_EQ(form->PageControl1->TabVisible(0), c.main);
    EXPECT_EQ(form->PageControl1->TabVisible(1), c.additional);
    ASSERT_EQ(form->PageControl1->ActivePageIndex(), c.active);
    // The empty table has no active page and so no grid to look at. For the others the page index
    // counts from 0 and CurrentArchiveTab from 1, with 0 standing for no tab yet: page 1 goes with
    // the value 2.
    if (c.active >= 0) {
      EXPECT_EQ(app::CurrentArchiveTab, c.active + 1);
      ui::TDBGrid* grid = c.active == 0 ? form->DBGrid1 : form->DBGrid2;
      EXPECT_EQ(grid->RowCount(), c.shownRows);
    }
    // The open dialog as the command sets it.
    const auto& asked = script.Log().back().file;
    EXPECT_EQ(asked.kind, ui::FileDialogKind::Open);
    EXPECT_EQ(asked.filter, QStringLiteral("Базы данных|*.db"));
    EXPECT_EQ(asked.filterIndex, 1);
    EXPECT_EQ(asked.defaultExt, QStringLiteral(".db"));
    EXPECT_EQ(asked.fileName, QString());
  }
}

TEST_F(MainWindow, AFailedOpenSaysTheDatabaseIsDamaged) {
  QFile garbage(Path("garbage.db"));
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  // An existing file with the wrong content and a file that does not exist must end in the same
  // message and the same state.
  garbage.write("this is not a dBase table at all");
  garbage.close();
  for (const char* name : {"garbage.db", "missing.db"}) {
    SCOPED_TRACE(name);
    script.ClearLog();
    Open(Path(name));
    const auto asked = script.Messages();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message.text, QStringLiteral("База данных повреждена !"));
    EXPECT_EQ(asked[0].message.caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(asked[0].message.icon, ui::MessageIcon::Error);
    // The state "failed open".
    EXPECT_FALSE(app::TableOpen);
    EXPECT_FALSE(form->Dbf1.Active());
    // This is what sets a failed open apart from having no table: the commands are enabled and the
    // page control is shown, but no page is active and the table is closed.
    EXPECT_TRUE(CommandsEnabled(true));
    EXPECT_TRUE(form->PageControl1->isVisible());
    EXPECT_EQ(form->PageControl1->ActivePageIndex(), -1);
  }
  // Trying to open a missing file must not create it.
  EXPECT_FALSE(QFile::exists(Path("missing.db")));
  // "Выровнить столбцы", "Удалить строки" and "Сохранить" find nothing to act on.
  C().N14->trigger();
  C().N15->trigger();
  C().N5->trigger();
  // The log was last cleared before missing.db was opened, so the one message is that failure and
  // the three commands added none.
  EXPECT_EQ(script.Messages().size(), 1u);
  // Close leaves it for the state "no table" (the deletion above made the close ask).
  script.AnswerMessage(ui::mrNo);
  Close();
  EXPECT_FALSE(form->PageControl1->isVisible());
  EXPECT_TRUE(CommandsEnabled(false));
}

TEST_F(MainWindow, EachTabFiltersItsArchive) {
  MakeArchive(Path("both.db"), kBothArchives);
  Open(Path("both.db"));
  ASSERT_EQ(form->PageControl1->ActivePageIndex(), 0);
  // Opening leaves tab 0 active, so the list starts with tab 1: both clicks then change the tab,
  // first away from the main archive and then back to it.
  const struct {
    int tab;
    std::vector<QString> series;
  } cases[] = {{1, {"21", "22"}}, {0, {"11", "12", "13"}}};
  for (const auto& c : cases) {
    // The user clicks the tab.
    QTabBar* bar = form->PageControl1->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(c.tab).center());
    EXPECT_EQ(form->PageControl1->ActivePageIndex(), c.tab);
    EXPECT_EQ(app::CurrentArchiveTab, c.tab + 1);
    ui::TDBGrid* grid = c.tab == 0 ? form->DBGrid1 : form->DBGrid2;
    ASSERT_EQ(grid->RowCount(), int(c.series.size()));
    // Column 0 shows the series, so this checks both which rows pass the filter and that they keep
    // their file order. Series 99 is in neither list.
    for (int r = 0; r < grid->RowCount(); ++r) EXPECT_EQ(grid->CellText(r, 0), c.series[std::size_t(r)]);
  }
  // With no tab shown yet every row passes, the one without a mark too.
  bool accept = true;
  app::CurrentArchiveTab = 0;
  // The filter is called directly, with the tab number set to 0 by hand, because an open table
  // with visible tabs no longer has that value. accept starts as true, so the check is that the
  // handler does not clear it.
  form->Dbf1FilterRecord(form->Dbf1, accept);
  EXPECT_TRUE(accept);
}

TEST_F(MainWindow, TabAfterTypingMakesCloseAskAndNoDropsTheUnpostedEdit) {
  OpenBothArchives();
  ui::TDBGrid& grid = *form->DBGrid1;
  // A change posted earlier by a move to another row.
  QLineEdit* editor = EditCell(grid, 0, 0, QStringLiteral("41"));
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Down);
  // Moving to another row posts the edit at once and does not raise the flag; leaving the cell
  // with Tab, below, does raise it. The two ways out are treated differently by the save question.
  EXPECT_FALSE(app::TableModified);
  EXPECT_EQ(grid.CurrentRow(), 1);
  // Then a change left with Tab.
  editor = Type(grid, QStringLiteral("42"));
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Tab);
  EXPECT_TRUE(app::TableModified);
  script.AnswerMessage(ui::mrNo);
  Close();
  const auto asked = script.Messages();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].message.text, QStringLiteral("Сохранить изменения в таблицах ?"));
  EXPECT_EQ(asked[0].message.caption, QString());
  EXPECT_EQ(asked[0].message.buttons, ui::MessageButtons::YesNo);
  EXPECT_EQ(asked[0].message.icon, ui::MessageIcon::Question);
  // The posted 41 is in the file, while the second record still reads 12: No drops the pending
  // edit and does not undo what was posted before it.
  EXPECT_EQ(ReadField(Path("a.db"), "NB_TYPE"), (std::vector<AnsiString>{"41", "12", "21", "13", "22", "99"}));
}

TEST_F(MainWindow, YesToTheSaveQuestionPostsTheEdit) {
  OpenBothArchives();
  ui::TDBGrid& grid = *form->DBGrid1;
  // Grid row 2 is the third row of the main archive, series 13, which is the fourth record of the
  // file. The 7 is therefore expected at index 3 below.
  QLineEdit* editor = EditCell(grid, 2, 0, QStringLiteral("7"));
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Tab);
  ASSERT_TRUE(app::TableModified);
  script.AnswerMessage(ui::mrYes);
  Close();
  EXPECT_FALSE(app::TableModified);
  EXPECT_EQ(ReadField(Path("a.db"), "NB_TYPE"), (std::vector<AnsiString>{"11", "12", "21", "7", "22", "99"}));
}

TEST_F(MainWindow, AMoveToAnotherRowPostsWithoutTheQuestion) {
  OpenBothArchives();
  ui::TDBGrid& grid = *form->DBGrid1;
  QLineEdit* editor = EditCell(grid, 1, 0, QStringLiteral("5"));
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Up);
  EXPECT_FALSE(app::TableModified);
  Close();
  // Reports the text of each unexpected dialog, which says more on a failure than a bare count
  // would.
  for (const QString& m : MessageTexts()) ADD_FAILURE() << m.toStdString();
  // Here the grid row and the record have the same number, since the first two records both belong
  // to the main archive.
  EXPECT_EQ(ReadField(Path("a.db"), "NB_TYPE")[1], "5");
}

TEST_F(MainWindow, OnlyTheEditableColumnsTakeText) {
  OpenBothArchives();
  const struct {
    ui::TDBGrid* grid;
    std::vector<int> editable;
  } cases[] = {{form->DBGrid1, {0, 7, 8, 9, 10, 11, 12, 13}}, {form->DBGrid2, {14}}};
  for (const auto& c : cases) {
    // The whole list is gathered and compared, so a column that became editable fails the test
    // just as one that stopped being so.
    std::vector<int> editable;
    for (int col = 0; col < c.grid->ColumnCount(); ++col)
      if (c.grid->model()->flags(c.grid->model()->index(0, col)) & Qt::ItemIsEditable) editable.push_back(col);
    EXPECT_EQ(editable, c.editable);
  }
  // A text field takes at most its field object's size: RO3 ("Испытание") 10.
  QTabBar* bar = form->PageControl1->tabBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
  QLineEdit* editor = EditCell(*form->DBGrid1, 0, 7, QStringLiteral("Одноосное сжатие"));
  ASSERT_NE(editor, nullptr);
  // The typed text has 16 characters; the first 10 are the nine letters of the first word and the
  // space after it.
  EXPECT_EQ(editor->text(), QStringLiteral("Одноосное "));
  QTest::keyClick(editor, Qt::Key_Escape);
}

TEST_F(MainWindow, DeleteRowsMarksOnTheMainTabAndPacksOnTheAdditional) {
  OpenBothArchives();
  ui::TDBGrid& main = *form->DBGrid1;
  // No row selected: nothing is deleted, but the close will ask.
  C().N15->trigger();
  EXPECT_TRUE(app::TableModified);
  // The file is checked as well as the grid: raising the flag must not have marked a record.
  EXPECT_EQ(CountRecords(Path("a.db")).Deleted, 0u);
  // Two rows selected with Ctrl+click on the main tab.
  SelectCell(main, 0, 1, Qt::ControlModifier);
  SelectCell(main, 2, 1, Qt::ControlModifier);
  ASSERT_EQ(main.SelectedRows().size(), 2u);
  // The deletion is started here from the tool button and elsewhere in this test from the menu
  // item, so both ways in are covered.
  C().ToolButton8->trigger();
  EXPECT_EQ(main.RowCount(), 1);
  EXPECT_TRUE(main.SelectedRows().empty());
  auto counts = CountRecords(Path("a.db"));
  // Series 11 and 13 have left the grid, but their records are still in the file with the deletion
  // mark, so the header count stays at 6.
  EXPECT_EQ(counts.Records, 6u);
  EXPECT_EQ(counts.Deleted, 2u);
  // One row on the additional tab: the pack takes every marked row out of the file.
  QTabBar* bar = form->PageControl1->tabBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  ui::TDBGrid& additional = *form->DBGrid2;
  ASSERT_EQ(additional.RowCount(), 2);
  SelectCell(additional, 1, 1, Qt::ControlModifier);
  C().N15->trigger();
  EXPECT_EQ(additional.RowCount(), 1);
  // The pack removes 11 and 13, marked on the main tab, together with 22 from this tab: 6 - 3 = 3.
  // The count covers the whole table, while the filtered grid shows a single row.
  EXPECT_EQ(form->Dbf1.RecordCount(), 3);
  script.AnswerMessage(ui::mrNo);
  Close();
  counts = CountRecords(Path("a.db"));
  EXPECT_EQ(counts.Records, 3u);
  EXPECT_EQ(counts.Deleted, 0u);
  // Answering No does not bring the deleted rows back, because the pack had already changed the
  // file. The row without a mark survives.
  EXPECT_EQ(ReadField(Path("a.db"), "NB_TYPE"), (std::vector<AnsiString>{"12", "21", "99"}));
}

TEST_F(MainWindow, CtrlDeleteAsksDeleteRecordAndLeavesTheFlag) {
  OpenBothArchives();
  ui::TDBGrid& grid = *form->DBGrid1;
  SelectCell(grid, 1, 2);
  // Cancel comes first, so the same row is still there for the second attempt, which is confirmed
  // with OK.
  script.AnswerMessage(ui::mrCancel);
  QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(grid.RowCount(), 3);
  script.AnswerMessage(ui::mrOk);
  QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(grid.RowCount(), 2);
  // Unlike the delete command of the menu, which raises the flag even with nothing selected, this
  // way of deleting leaves it alone.
  EXPECT_FALSE(app::TableModified);
  const auto asked = script.Messages();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].message.text, QStringLiteral("Delete record?"));
  // The record of series 12 is marked and stays in the file; there is no pack here.
  EXPECT_EQ(CountRecords(Path("a.db")).Deleted, 1u);
}

TEST_F(MainWindow, AnAppendedRowLeftEmptyIsDropped) {
  OpenBothArchives();
  ui::TDBGrid& grid = *form->DBGrid1;
  SelectCell(grid, 2, 0);
  QTest::keyClick(&grid, Qt::Key_Down);  // from the last row: a new row
  EXPECT_EQ(form->Dbf1.State(), db::dsInsert);
  // The fourth row exists in the grid and the table's insert state, not yet as a record in the
  // file.
  EXPECT_EQ(grid.RowCount(), 4);
  QTest::keyClick(&grid, Qt::Key_Up);
  EXPECT_EQ(form->Dbf1.State(), db::dsBrowse);
  EXPECT_EQ(grid.RowCount(), 3);
  // Still the six records of kBothArchives: leaving the untouched row cancelled the insert, so no
  // blank record was written.
  EXPECT_EQ(CountRecords(Path("a.db")).Records, 6u);
}

// The division is a whole-number one: 846 / 13 = 65, less 5 is 60, and 1000 / 13 = 76, less 5 is
// 71. The result goes to 14 columns, 0 to 13, on both tabs.
TEST_F(MainWindow, LevelColumnsGivesTheWidthOverThirteenLessFive) {
  OpenBothArchives();
  QTabBar* bar = form->PageControl1->tabBar();
  const struct {
    int tab, width, column;
  } cases[] = {{0, 846, 60}, {0, 1000, 71}, {1, 846, 60}, {1, 1000, 71}};
  for (const auto& c : cases) {
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(c.tab).center());
    ui::TDBGrid* grid = c.tab == 0 ? form->DBGrid1 : form->DBGrid2;
    // The width is set before the command runs, since the column width is worked out from it.
    grid->setFixedWidth(c.width);
    C().N14->trigger();
    for (int i = 0; i < 14; ++i) EXPECT_EQ(grid->ColumnWidth(i), c.column) << c.tab << " column " << i;
    if (c.tab == 1) {
      EXPECT_EQ(grid->ColumnWidth(14), 176);  // "Комментарий" keeps its width
    }
  }
}

// The file to delete is the table's name without its last extension plus "_db1.mdx", here
// arch.old_db1.mdx. The others are near misses: arch_db1.mdx would go if the name were cut at its
// first dot, arch.old.mdx if the suffix were forgotten, and the .bak file if only the beginning of
// the name were compared.
TEST_F(MainWindow, CloseDeletesOnlyTheMdxFileBesideTheTable) {
  const QString table = Path("arch.old.db");
  MakeArchive(table, kBothArchives);
  for (const char* other : {"arch.old_db1.mdx", "arch_db1.mdx", "arch.old.mdx", "arch.old_db1.MDX.bak"}) {
    QFile f(Path(other));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  Open(table);
  Close();
  QStringList left = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
  // Sorted by name, with '.' before '_', which puts arch_db1.mdx last.
  EXPECT_EQ(left, (QStringList{"arch.old.db", "arch.old.mdx", "arch.old_db1.MDX.bak", "arch_db1.mdx"}));
  EXPECT_FALSE(form->DBGrid1->isVisible());
  EXPECT_FALSE(form->PageControl1->isVisible());
}

TEST_F(MainWindow, RemoveSortingLeavesEveryFileOnDiskAsItWas) {
  const QString table = Path("arch.db");
  MakeArchive(table, kBothArchives);
  QFile mdx(Path("arch_db1.mdx"));
  ASSERT_TRUE(mdx.open(QIODevice::WriteOnly));
  mdx.write("not ours");
  mdx.close();
  Open(table);
  // Takes name, modification time and content of each file, so a file rewritten with the same
  // bytes shows up through its time, and a created or deleted one through the list itself.
  const auto snapshot = [&] {
    QStringList files;
    for (const QFileInfo& f : QDir(dir.path()).entryInfoList(QDir::Files, QDir::Name)) {
      QFile in(f.filePath());
      // An ASSERT cannot stand here, because it returns without a value and this lambda returns a
      // list.
      EXPECT_TRUE(in.open(QIODevice::ReadOnly));
      files << f.fileName() + ":" + QString::number(f.lastModified().toMSecsSinceEpoch()) + ":" +
                   QString::fromLatin1(in.readAll().toHex());
    }
    return files;
  };
  // Taken after the open, so whatever opening does to the files is not held against the command.
  const QStringList before = snapshot();
  for (int tab : {0, 1}) {
    form->PageControl1->SetActivePageIndex(tab);
    C().N16->trigger();
    EXPECT_TRUE(script.Messages().empty());
    EXPECT_TRUE(form->Dbf1.Active());
    EXPECT_EQ(form->Dbf1.IndexName(), "");
  }
  EXPECT_EQ(snapshot(), before);
}

TEST_F(MainWindow, TheCloseBoxAsksNothingAndDeletesNothing) {
  const QString table = Path("a.db");
  MakeArchive(table, kBothArchives);
  QFile mdx(Path("a_db1.mdx"));
  ASSERT_TRUE(mdx.open(QIODevice::WriteOnly));
  mdx.close();
  Open(table);
  // Set by hand, so the save question would be due if the window were closed the way the Close
  // command closes a table.
  app::TableModified = true;
  form->close();
  EXPECT_TRUE(script.Messages().empty());
  // This is the name the Close command deletes for a.db; closing the window leaves the file in
  // place.
  EXPECT_TRUE(QFile::exists(Path("a_db1.mdx")));
}

TEST_F(MainWindow, SaveKeepsTheTableOpenOnItsTab) {
  OpenBothArchives();
  ui::TDBGrid& grid = *form->DBGrid1;
  QLineEdit* editor = EditCell(grid, 0, 0, QStringLiteral("3"));
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Tab);
  ASSERT_TRUE(app::TableModified);
  C().N5->trigger();
  // Save posts the pending edit and clears the flag while the table stays open, so the Close
  // further down has nothing left to ask about.
  EXPECT_FALSE(app::TableModified);
  EXPECT_TRUE(app::TableOpen);
  EXPECT_EQ(grid.RowCount(), 3);
  EXPECT_EQ(grid.CellText(0, 0), QStringLiteral("3"));
  Close();
  EXPECT_TRUE(script.Messages().empty());
}

TEST_F(MainWindow, PressLinkSpeaksThroughPanelZeroAndTheMessageDialog) {
  form->SetStatusText(AnsiString("Ищу устройства..."_a));
  EXPECT_EQ(form->StatusBar1->PanelText(0), AnsiString("Ищу устройства..."_a));
  form->ConnectionLost();
  EXPECT_EQ(form->StatusBar1->PanelText(0), AnsiString("Соединение было разорвано"_a));
  const auto asked = script.Messages();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].message.text, QStringLiteral("Соединение было разорвано"));
  EXPECT_EQ(asked[0].message.caption, QStringLiteral("КЛВ-ВР7"));
  C().N19->trigger();
  // No press is connected in this test, yet the text appears. That agrees with DisconnectPress,
  // which sets it whether or not there was something to close.
  EXPECT_EQ(form->StatusBar1->PanelText(0), AnsiString("Устройство отключено"_a));
}

TEST_F(MainWindow, AboutBoxClosesWithOk) {
  app::TForm4 about;
  app::Form4 = &about;
  // The handler runs inside the trigger below, while the box is shown as modal, so the checks see
  // it as the user would. It has to end by clicking the button, which gives the mrOk checked
  // afterwards.
  script.OnModal([](QDialog& d) {
    auto& box = static_cast<app::TForm4&>(d);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("О программе"));
    EXPECT_EQ(box.Controls().StaticText1->text(), QStringLiteral("КЛВ-ВР7"));
    EXPECT_EQ(box.font().pixelSize(), 11);
    EXPECT_EQ(box.Controls().StaticText1->font().pixelSize(), 16);
    EXPECT_TRUE(box.Controls().StaticText1->font().bold());
    EXPECT_EQ(box.Controls().StaticText2->font().pixelSize(), 11);
    const QString version = box.Controls().StaticText2->text();
    EXPECT_TRUE(version.startsWith(QStringLiteral("Версия 1.0.1  MD5 ")));
    // The beginning checked above is 18 characters long, two spaces before MD5 included, so this
    // starts at the first digit.
    const QString digits = version.mid(18);
    EXPECT_EQ(digits.size(), 33);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{33}$")).match(digits).hasMatch());
    EXPECT_EQ(box.Controls().StaticText3->text(), QStringLiteral("Программа для передачи данных с приборов \"КЛВ-ВР7\""));
    EXPECT_EQ(box.Controls().Button1->text(), QStringLiteral("ОК"));
    box.Controls().Button1->click();
  });
  C().N23->trigger();
  ASSERT_EQ(script.Log().size(), 1u);
  EXPECT_EQ(script.Log()[0].form, QStringLiteral("TForm4"));
  EXPECT_EQ(about.ModalResult(), ui::mrOk);
  // about is a local object, so the global pointer is cleared before it goes out of scope.
  app::Form4 = nullptr;
}

TEST_F(MainWindow, CellsShowTheDisplayFormatsWithTheLocaleSeparator) {
  // 25.7314 has one digit more than the column shows and comes out as 25,731. The second row has
  // no V, which must show as an empty cell and not as a formatted zero.
  MakeArchive(Path("f.db"), {{"1", 3, 12.5, 1.0, 25.7314}, {"1", 4, 2, 0, 0}});
  const struct {
    char separator;
    QString n, v, r1;
  } cases[] = {{',', "12,5", "1,00", "25,731"}, {'.', "12.5", "1.00", "25.731"}};
  for (const auto& c : cases) {
    // The separator is in force before the file is opened and stays so until the end of the pass,
    // so the whole life of the open table falls under one setting.
    rtl::DecimalSeparatorScope scope(c.separator);
    Open(Path("f.db"));
    ui::TDBGrid& grid = *form->DBGrid1;
    ASSERT_EQ(grid.RowCount(), 2);
    // Columns: 0 "Серия", 1 "№" (N), 9 R1, 10 "K" (the field V), 12 "L, мм." (T, empty).
    EXPECT_EQ(grid.CellText(0, 0), QStringLiteral("3"));
    EXPECT_EQ(grid.CellText(0, 1), c.n);
    EXPECT_EQ(grid.CellText(0, 9), c.r1);
    EXPECT_EQ(grid.CellText(0, 10), c.v);
    EXPECT_EQ(grid.CellText(0, 12), QString());
    EXPECT_EQ(grid.CellText(1, 10), QString());
    EXPECT_EQ(grid.model()->headerData(10, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("K"));
    EXPECT_EQ(grid.model()->data(grid.model()->index(0, 9), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    Close();
  }
}

TEST_F(MainWindow, HelpMenuAndButtonAskForTheHelpFile) {
  QTemporaryDir programFolder;
  application.SetHelpFile("klv.HLP");
  application.SetProgramFolder(programFolder.path());
  C().N22->trigger();
  ASSERT_EQ(script.Messages().size(), 1u);  // no help file: a message says so
  QFile help(QDir(programFolder.path()).filePath(QStringLiteral("klv.HLP")));
  ASSERT_TRUE(help.open(QIODevice::WriteOnly));
  // An empty file is enough, because the test needs only its presence; the request to open it is
  // recorded by the script.
  help.close();
  C().ToolButton3->trigger();
  ASSERT_EQ(script.Log().back().kind, ScriptedInteraction::Asked::Document);
  // Only the end is compared, since the folder is a temporary one with a different name on each
  // run.
  EXPECT_TRUE(script.Log().back().document.endsWith(QStringLiteral("/klv.HLP")));
}

TEST_F(MainWindow, RowsJoinTheSelectionOnlyWithCtrlOrShift) {
  OpenBothArchives();
  ui::TDBGrid& grid = *form->DBGrid1;
  SelectCell(grid, 0, 1);
  EXPECT_TRUE(grid.SelectedRows().empty());  // a plain click only moves
  SelectCell(grid, 1, 1, Qt::ControlModifier);
  SelectCell(grid, 2, 1, Qt::ControlModifier);
  EXPECT_EQ(grid.SelectedRows().size(), 2u);
  SelectCell(grid, 2, 1, Qt::ControlModifier);  // Ctrl+click again takes it out
  EXPECT_EQ(grid.SelectedRows().size(), 1u);
  // A plain click also clears a selection made earlier, besides moving the current row.
  SelectCell(grid, 0, 2);
  EXPECT_TRUE(grid.SelectedRows().empty());
  EXPECT_EQ(grid.CurrentRow(), 0);
}

// Tab and Shift+Tab out of a cell being edited move the cell (Tab from the last column to the
// first of the next row), not the list of selected rows: "Удалить строки" afterwards deletes
// nothing the user did not pick.
TEST_F(MainWindow, LeavingAnEditedCellWithTabSelectsNoRow) {
  // Tab from column 0 goes to 1, Shift+Tab from 7 goes back to 6, and Tab from 13, the last column
  // of this grid, wraps to column 0 of row 2. The starting columns are all editable ones, as an
  // editor has to open first.
  const struct {
    Qt::KeyboardModifiers mods;
    int column;  // where the editing starts, in row 1
    int landsOnRow, landsOnColumn;
  } cases[] = {{Qt::NoModifier, 0, 1, 1}, {Qt::ShiftModifier, 7, 1, 6}, {Qt::NoModifier, 13, 2, 0}};
  for (const auto& c : cases) {
    // The file is made anew on each pass, so edits of the pass before do not carry over.
    OpenBothArchives();
    ui::TDBGrid& grid = *form->DBGrid1;
    QLineEdit* editor = EditCell(grid, 1, c.column, QStringLiteral("5"));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Tab, c.mods);
    EXPECT_TRUE(grid.SelectedRows().empty()) << c.column;
    EXPECT_EQ(grid.currentIndex().column(), c.landsOnColumn);
    EXPECT_EQ(grid.CurrentRow(), c.landsOnRow);
    // With nothing selected this deletes nothing but raises the flag, so the Close below asks and
    // needs the queued answer.
    C().N15->trigger();
    script.AnswerMessage(ui::mrNo);
    Close();
    EXPECT_EQ(CountRecords(Path("a.db")).Deleted, 0u) << c.column;
  }
}

// The grid always shows the row the table stands on, also when its rows were appended while
// it was out of view (as at the end of an archive read: create, append, show the tabs).
TEST_F(MainWindow, TheCurrentRowIsInViewWhenTheTabsComeUp) {
  form->CreateArchiveTable(Path("new.db").toStdString());
  // Each Append posts the row before it, so only the last row needs the Post after the loop.
  for (int i = 1; i <= 80; ++i) {
    form->Dbf1.Append();
    form->Dbf1.FieldByName("TYP")->SetAsString("1");
    form->Dbf1.FieldByName("N")->SetAsInteger(i);
  }
  form->Dbf1.Post();
  form->PageControl1->SetTabVisible(0, true);
  form->DBGrid1->show();
  form->PageControl1->show();
  form->ShowArchiveTabs();
  // Layout and scrolling may still be pending as events; handling them first makes the positions
  // read below the final ones.
  QApplication::processEvents();
  ui::TDBGrid& grid = *form->DBGrid1;
  ASSERT_EQ(grid.RowCount(), 80);
  const int row = grid.CurrentRow();
  // Without a current row there would be no valid cell to measure.
  ASSERT_GE(row, 0);
  const QRect cell = grid.visualRect(grid.model()->index(row, 0));
  // The middle of the cell is tested, so a row cut off slightly at the edge still counts as in
  // view.
  EXPECT_TRUE(grid.viewport()->rect().contains(cell.center()))
      << "row " << row << " at y " << cell.y() << ", viewport height " << grid.viewport()->height();
}

namespace {

// Watches the application for the request to end its message loop.
class QuitProbe : public QObject {
 public:
  bool Asked = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) Asked = true;
    return false;
  }
};

}  // namespace

// "Выход" inside the running message loop: the save question when the table was changed,
// then the loop ends and the window closes. Yes posts the edit, No drops it; unchanged, no
// question. The table is closed as by "Закрыть " (the "_db1.mdx" beside it goes), and the
// press port is left as it is.
TEST_F(MainWindow, ExitAsksToSaveAChangedTableThenEndsTheProgram) {
  const struct {
    const char* name;
    bool edit;
    int answer;  // mrNone: no question expected
    const char* series;
  } cases[] = {
      {"changed, Yes", true, ui::mrYes, "47"},
      {"changed, No", true, ui::mrNo, "11"},
      {"unchanged", false, ui::mrNone, "11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    script.ClearLog();
    OpenBothArchives();
    QFile mdx(Path("a_db1.mdx"));
    ASSERT_TRUE(mdx.open(QIODevice::WriteOnly));
    mdx.close();
    if (c.edit) {
      QLineEdit* editor = EditCell(*form->DBGrid1, 0, 0, QStringLiteral("47"));
      ASSERT_NE(editor, nullptr);
      QTest::keyClick(editor, Qt::Key_Tab);
      ASSERT_TRUE(app::TableModified);
    }
    if (c.answer != ui::mrNone) script.AnswerMessage(c.answer);
    press::UsbBus.Connected = true;  // a press still connected: "Выход" leaves its port alone
    form->StatusBar1->SetPanelText(0, AnsiString("Устройство КЛВ-ВР7 подключено!"_a));

    QuitProbe quit;
    QCoreApplication::instance()->installEventFilter(&quit);
    bool endedAtOnce = false;
    QTimer::singleShot(0, [&] {
      C().N12->trigger();
      endedAtOnce = quit.Asked;
      if (!quit.Asked) QCoreApplication::exit(1);  // ends the loop the command left running
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    QCoreApplication::instance()->removeEventFilter(&quit);
    EXPECT_TRUE(endedAtOnce) << "the message loop goes on after \"Выход\"";
    EXPECT_FALSE(form->isVisible());

    const auto asked = script.Messages();
    if (c.answer == ui::mrNone) {
      EXPECT_TRUE(asked.empty());
    } else {
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].message.text, QStringLiteral("Сохранить изменения в таблицах ?"));
      EXPECT_EQ(asked[0].message.caption, QString());
      EXPECT_EQ(asked[0].message.buttons, ui::MessageButtons::YesNo);
    }
    EXPECT_TRUE(script.Idle());
    EXPECT_FALSE(app::TableOpen);
    EXPECT_FALSE(form->Dbf1.Active());
    EXPECT_EQ(ReadField(Path("a.db"), "NB_TYPE"), (std::vector<AnsiString>{c.series, "12", "21", "13", "22", "99"}));
    EXPECT_FALSE(QFile::exists(Path("a_db1.mdx")));
    EXPECT_TRUE(press::UsbBus.Connected);
    EXPECT_EQ(form->StatusBar1->PanelText(0), AnsiString("Устройство КЛВ-ВР7 подключено!"_a));
    press::UsbBus.Connected = false;
  }
}

namespace {

// The texts of a prepared report's boxes, in page order.
std::vector<AnsiString> ReportTexts(const report::TfrReport& r) {
  std::vector<AnsiString> texts;
  if (const report::PreparedReport* p = r.Prepared())
    for (const auto& page : p->pages)
      for (const auto& box : page.boxes) texts.push_back(box.text);
  return texts;
}
bool Holds(const std::vector<AnsiString>& texts, const AnsiString& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace

// The report commands as the user reaches them: "Предварительный просмотр" from the menu and
// the magnifier button, "Печать" from the menu and the printer button, "Экспорт в Excel" from
// the menu; each on the report of the tab in front, whose rows it holds. Without a table the
// two tool buttons, which stay enabled, do nothing.
TEST_F(MainWindow, ReportCommandsFromTheMenuAndTheToolBarActOnTheTabInFront) {
  auto toolButton = [this](QAction* action) {
    auto* button = qobject_cast<QToolButton*>(C().ToolBar1->widgetForAction(action));
    EXPECT_NE(button, nullptr) << action->objectName().toStdString();
    return button;
  };
  auto previewOf = [this](std::vector<std::string>& shown) {
    script.OnModal([&shown](QDialog& d) {
      auto* preview = dynamic_cast<report::PreviewWindow*>(&d);
      shown.push_back(preview ? preview->Report().Name : "not the preview");
      d.accept();
    });
  };

  // No table: the tool buttons are enabled and ask nothing.
  for (QAction* a : {C().ToolButton5, C().ToolButton6}) {
    QToolButton* b = toolButton(a);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton);
  }
  EXPECT_TRUE(script.Log().empty());
  EXPECT_EQ(form->Reports.frReport1.Prepared(), nullptr);
  EXPECT_EQ(form->Reports.frReport2.Prepared(), nullptr);

  OpenBothArchives();
  script.ClearLog();
  QTabBar* bar = form->PageControl1->tabBar();
  const struct {
    int tab;
    const char* report;
    const char* present;  // a series of that archive
    const char* absent;   // a series of the other one
  } tabs[] = {{1, "frReport2", "21", "11"}, {0, "frReport1", "11", "21"}};
  for (const auto& t : tabs) {
    SCOPED_TRACE(t.report);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(t.tab).center());
    ASSERT_EQ(form->PageControl1->ActivePageIndex(), t.tab);
    report::TfrReport& r = t.tab == 0 ? form->Reports.frReport1 : form->Reports.frReport2;

    std::vector<std::string> shown;
    previewOf(shown);
    C().N8->trigger();
    previewOf(shown);
    QTest::mouseClick(toolButton(C().ToolButton5), Qt::LeftButton);
    EXPECT_EQ(shown, (std::vector<std::string>{t.report, t.report}));
    EXPECT_TRUE(Holds(ReportTexts(r), t.present));
    EXPECT_FALSE(Holds(ReportTexts(r), t.absent));

  }

  // "Экспорт в Excel": the preview of the tab in front, then a workbook of each report.
  std::vector<std::string> shown;
  previewOf(shown);
  script.PickFile(Path("main.xls"));
  script.PickFile(Path("additional.xls"));
  C().Excel1->trigger();
  EXPECT_EQ(shown, (std::vector<std::string>{"frReport1"}));
  EXPECT_TRUE(script.Idle());
  for (const char* book : {"main.xls", "additional.xls"}) {
    QFile f(Path(book));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << book;
    EXPECT_TRUE(f.read(8) == QByteArray::fromHex("D0CF11E0A1B11AE1")) << book << " is no workbook";
  }
}

// "Печать" from the menu and from the printer button prints the report of the tab in front
// without a dialog: that report is prepared with the rows of its archive, the other is not.
TEST_F(MainWindow, PrintFromTheMenuAndThePrinterButtonPrintsTheTabInFront) {
  const struct {
    const char* via;
    int tab;
    const char* present;  // a series of that archive
    const char* absent;   // a series of the other one
  } cases[] = {{"menu", 1, "21", "11"}, {"menu", 0, "11", "21"}, {"button", 1, "21", "11"}, {"button", 0, "11", "21"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.via) + " on tab " + std::to_string(c.tab));
    TearDown();
    SetUp();
    OpenBothArchives();
    QTabBar* bar = form->PageControl1->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(c.tab).center());
    script.ClearLog();
    if (std::string(c.via) == "menu") {
      C().N9->trigger();
    } else {
      auto* button = qobject_cast<QToolButton*>(C().ToolBar1->widgetForAction(C().ToolButton6));
      ASSERT_NE(button, nullptr);
      QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_TRUE(script.Log().empty()) << "printing asks nothing";
    const report::TfrReport& printed = c.tab == 0 ? form->Reports.frReport1 : form->Reports.frReport2;
    const report::TfrReport& other = c.tab == 0 ? form->Reports.frReport2 : form->Reports.frReport1;
    EXPECT_TRUE(Holds(ReportTexts(printed), c.present));
    EXPECT_FALSE(Holds(ReportTexts(printed), c.absent));
    EXPECT_EQ(other.Prepared(), nullptr);
    EXPECT_TRUE(app::TableOpen);
  }
}

// Both grids as they show a row of each archive: the columns left to right with their titles,
// the field each shows (the field V under the title "K" and K under "V"), their widths in
// pixels where they have one of their own, the hidden ones, and every cell and title centred.
TEST(ArchiveGrids, ColumnsOfBothGrids) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("grids.db"));
  {
    dbf::TDbf table;
    testing_archive::CreateArchiveTable(table, path);
    for (const char* typ : {"1", "2"}) {
      table.Append();
      table.FieldByName("TYP")->SetAsString(typ);
      table.FieldByName("NB_TYPE")->SetAsInteger(7);
      table.FieldByName("N")->SetAsFloat(3);
      table.FieldByName("DATE")->SetAsString("05.03.2026 10:15");
      table.FieldByName("RO1")->SetAsString(AnsiString("Бетон"_a));
      table.FieldByName("RO2")->SetAsString(AnsiString("Куб"_a));
      table.FieldByName("RO4")->SetAsString("100x100x100");
      table.FieldByName("RO3")->SetAsString(AnsiString("Сжатие"_a));
      table.FieldByName("S")->SetAsFloat(123.5);
      table.FieldByName("R1")->SetAsFloat(12.345);
      table.FieldByName("V")->SetAsFloat(0.95);
      table.FieldByName("K")->SetAsString(AnsiString("0,6 МПа/с"_a));
      table.FieldByName("T")->SetAsFloat(150);
      table.FieldByName("W1")->SetAsFloat(15.5);
      table.FieldByName("COMMENT")->SetAsString(AnsiString("проба"_a));
      table.Post();
    }
    table.Close();
  }
  rtl::DecimalSeparatorScope comma(',');
  ui::TApplication application;
  ScriptedInteraction script;
  app::TForm1 form;
  app::Form1 = &form;
  form.show();
  script.PickFile(path);
  form.Controls().N4->trigger();
  ASSERT_TRUE(app::TableOpen);

  constexpr int kDefault = -1;  // no width of its own
  struct Column {
    const char* title;
    const char* shows;  // the row's value of the field under it
    int width;
    bool hidden;
  };
  const std::vector<Column> main = {
      {"Серия", "7", 57, false},
      {"№", "3", 50, false},
      {"Дата / Время", "05.03.2026 10:15", 117, false},
      {"Материал", "Бетон", 143, false},
      {"Форма образца", "Куб", 95, false},
      {"Тип измерения", "1", kDefault, true},
      {"Размеры,мм.", "100x100x100", 147, false},
      {"Испытание", "Сжатие", 119, false},
      {"Усилие, P, кН.", "123,5", 83, false},
      {"Прочность, R, МПа.", "12,345", 110, false},
      {"K", "0,95", 50, false},
      {"V", "0,6 МПа/с", 73, false},
      {"L, мм.", "150", kDefault, false},
      {"Комментарий", "проба", 209, false},
  };
  const std::vector<Column> additional = {
      {"Серия", "7", 57, false},
      {"№", "3", 50, false},
      {"Дата / Время", "05.03.2026 10:15", 117, false},
      {"Материал", "Бетон", 143, false},
      {"Форма образца", "Куб", kDefault, true},
      {"Тип измерения", "2", kDefault, true},
      {"Размеры,мм.", "100x100x100", 147, false},
      {"Испытание", "Сжатие", 119, false},
      {"Усилие, P, кН.", "123,5", 83, false},
      {"Прочность, R, МПа.", "12,345", 110, false},
      {"K", "0,95", 50, false},
      {"V", "0,6 МПа/с", 132, false},
      {"L, мм.", "150", kDefault, false},
      {"A, Дж.", "15,5", 79, false},
      {"Комментарий", "проба", 176, false},
  };
  QTabBar* bar = form.PageControl1->tabBar();
  const struct {
    int tab;
    ui::TDBGrid* grid;
    const std::vector<Column>& columns;
  } grids[] = {{0, form.DBGrid1, main}, {1, form.DBGrid2, additional}};
  for (const auto& g : grids) {
    SCOPED_TRACE(g.grid->objectName().toStdString());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(g.tab).center());
    QAbstractItemModel& model = *g.grid->model();
    ASSERT_EQ(model.columnCount(), int(g.columns.size()));
    ASSERT_EQ(model.rowCount(), 1);
    for (int i = 0; i < model.columnCount(); ++i) {
      const Column& c = g.columns[std::size_t(i)];
      SCOPED_TRACE(c.title);
      EXPECT_EQ(model.headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8(c.title));
      EXPECT_EQ(model.data(model.index(0, i), Qt::DisplayRole).toString(), QString::fromUtf8(c.shows));
      EXPECT_EQ(g.grid->isColumnHidden(i), c.hidden);
      if (c.width != kDefault) {
        EXPECT_EQ(g.grid->columnWidth(i), c.width);
      }
      EXPECT_EQ(model.data(model.index(0, i), Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
                int(Qt::AlignHCenter));
      EXPECT_EQ(model.headerData(i, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
                int(Qt::AlignHCenter));
    }
  }
  form.Controls().N6->trigger();
  app::Form1 = nullptr;
}
