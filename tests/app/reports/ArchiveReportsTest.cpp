// The three report commands of the main window, through the same seams the user touches: the
// scripted interaction answers the preview and the save dialogs, the test host scripts the
// progress window and keeps what was printed.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ReportTestSupport.h"
#include "app/ArchiveReports.h"
#include "report/PreviewWindow.h"
#include "report/XlsWriter.h"
#include "rtl/SysUtils.h"
#include "ui/ScriptedInteraction.h"

namespace report {
using namespace ::app;
namespace {

using test::AddArchiveRow;
using test::U;
using Asked = ui::ScriptedInteraction::Asked;

// Sets up both reports over a table of 20 rows and a script that answers the dialogs. Answers are
// queued before the command under test runs and used in the order given; afterwards the script's
// log and the host show what happened.
class ReportCommands : public ::testing::Test {
 protected:
  ReportCommands() : table(test::ArchiveTable()), reports(&host) {
    // Rows 1 to 12 belong to the main archive and 13 to 20 to the additional one, which is where
    // the 12 and 8 rows in the tests come from.
    for (int i = 1; i <= 20; ++i) AddArchiveRow(table, i, i <= 12 ? "1" : "2");
    reports.frDBDataSet1.DataSet = &table;
  }
  // The main window shows tab `tab` (1 main, 2 additional): the filter follows it.
  void ShowTab(int tab) { test::FilterArchive(table, tab); }
  // The next preview: records which report it shows and closes it.
  void ExpectPreview() {
    // The lambda runs later, when the command opens the window, so this must be called before the
    // command. A failed ASSERT in it leaves just the lambda, not the test.
    script.OnModal([this](QDialog& d) {
      auto* w = dynamic_cast<PreviewWindow*>(&d);
      ASSERT_TRUE(w);
      previewed.push_back(w->Report().Name);
      d.accept();
    });
  }
  // Reduces the log to its kinds, so that a test can compare the whole sequence of questions and
  // catch one too many as well as one missing.
  std::vector<Asked::Kind> Kinds() const {
    std::vector<Asked::Kind> k;
    for (const Asked& a : script.Log()) k.push_back(a.kind);
    return k;
  }

  // Declared before reports, which is constructed with its address and so must be destroyed first.
  test::TestHost host;
  MemoryDataSet table;
  ArchiveReports reports;
  ui::ScriptedInteraction script;
  ui::TSaveDialog SaveDialog1;
  std::vector<std::string> previewed;
  int refreshes = 0;
  std::function<void()> refresh = [this] { ++refreshes; };
};

TEST_F(ReportCommands, NoTableOpenDoesNothing) {
  PreviewArchiveReport(reports, false, 0);
  PrintArchiveReport(reports, false, 0, refresh);
  ExportArchiveReports(reports, false, 0, SaveDialog1);
  EXPECT_TRUE(script.Log().empty());
  EXPECT_EQ(host.preparations, 0);
  // Without an open table not even the refresh after printing runs, unlike printing with no active
  // tab.
  EXPECT_EQ(refreshes, 0);
}

TEST_F(ReportCommands, PreviewShowsTheActiveTabsReport) {
  ShowTab(1);
  ExpectPreview();
  PreviewArchiveReport(reports, true, 0);
  ShowTab(2);
  ExpectPreview();
  PreviewArchiveReport(reports, true, 1);
  PreviewArchiveReport(reports, true, -1);  // no active tab: nothing
  EXPECT_EQ(previewed, (std::vector<std::string>{"frReport1", "frReport2"}));
  // Both queued previews were used up, so the third call, with index -1, is the one that opened
  // nothing.
  EXPECT_TRUE(script.Idle());
  EXPECT_EQ(host.preparations, 2);
}

TEST_F(ReportCommands, PrintWithTheMainTabActivePrintsOnlyMainRowsThenRefreshes) {
  ShowTab(1);
  PrintArchiveReport(reports, true, 0, refresh);
  ASSERT_EQ(host.printed.size(), 1u);
  const PreparedReport& r = host.printed[0].report;
  EXPECT_EQ(host.printed[0].copies, 1);
  EXPECT_TRUE(test::Texts(r.pages[0]).contains(QStringLiteral("Основной Архив")));
  // Collects the number column over all pages: the boxes at x 86 with a height of 36 are the ones
  // in the data rows.
  QStringList ns;
  for (const PreparedPage& p : r.pages)
    for (const Box& b : p.boxes)
      if (b.x == 86 && b.height == 36) ns << U(b.text);
  EXPECT_EQ(ns.size(), 12);
  EXPECT_EQ(ns.first(), "1");
  EXPECT_EQ(ns.last(), "12");
  EXPECT_EQ(refreshes, 1);
  // Rows count from 0, so 11 is the twelfth row; the filter keeps 13 to 20 out of reach.
  EXPECT_EQ(table.CurrentRow(), 11);  // the last row of the main archive
  EXPECT_TRUE(script.Log().empty());  // no print dialog, no message
}

TEST_F(ReportCommands, PrintRefreshesAlsoWhenCancelledOrWithNoActiveTab) {
  ShowTab(2);
  // The number of the preparation to cancel, counted from 1.
  host.cancelPreparation = 1;
  PrintArchiveReport(reports, true, 1, refresh);
  EXPECT_TRUE(host.printed.empty());
  EXPECT_FALSE(reports.frReport2.Prepared());  // a cancelled preparation keeps no pages
  PrintArchiveReport(reports, true, -1, refresh);
  EXPECT_TRUE(host.printed.empty());
  // One refresh for the cancelled report and one for the call without an active tab.
  EXPECT_EQ(refreshes, 2);
}

TEST_F(ReportCommands, ExportWithTheAdditionalTabWritesBothLayoutsOfTheAdditionalRows) {
  ShowTab(2);
  QTemporaryDir dir;
  // The second name has no extension on purpose, to see the default one added.
  const QString first = dir.filePath("first.xls"), second = dir.filePath("second");
  ExpectPreview();
  script.PickFile(first);
  script.PickFile(second);  // the dialog's default extension makes it second.xls
  ExportArchiveReports(reports, true, 1, SaveDialog1);
  EXPECT_TRUE(script.Idle());
  EXPECT_EQ(previewed, std::vector<std::string>{"frReport2"});
  EXPECT_EQ(Kinds(), (std::vector<Asked::Kind>{Asked::Modal, Asked::File, Asked::Document, Asked::File, Asked::Document}));
  for (const Asked& a : script.Log())
    if (a.kind == Asked::File) {
      EXPECT_EQ(a.file.kind, ui::FileDialogKind::Save);
      EXPECT_EQ(a.file.filter, QStringLiteral("Книга Excel|*.xls"));
      EXPECT_EQ(a.file.filterIndex, 1);
      EXPECT_EQ(a.file.defaultExt, ".xls");
      // This holds for the second dialog too: the name picked in the first, on the same
      // SaveDialog1, is not offered again.
      EXPECT_TRUE(a.file.fileName.isEmpty());
    }
  // The log runs preview, file, document, file, document, so the opened documents are entries 2
  // and 4.
  EXPECT_EQ(script.Log()[2].document, first);  // opened after export
  EXPECT_EQ(script.Log()[4].document, second + ".xls");
  // the first workbook: main layout and title, additional rows (8); the second: additional
  // layout with its "A, Дж" column
  const PreparedReport* main = reports.frReport1.Prepared();
  ASSERT_TRUE(main);
  QStringList texts = test::Texts(main->pages[0]);
  EXPECT_TRUE(texts.contains(QStringLiteral("Основной Архив")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Форма образца")));
  // The first additional row is there and the last main row is not. QStringList::contains compares
  // whole texts, so a 12 inside a longer number would not count.
  EXPECT_TRUE(texts.contains("13"));
  EXPECT_FALSE(texts.contains("12"));
  EXPECT_TRUE(QFile::exists(first));
  EXPECT_TRUE(QFile::exists(second + ".xls"));
  EXPECT_TRUE(test::Texts(reports.frReport2.Prepared()->pages[0]).contains(QStringLiteral("A, Дж")));
}

TEST_F(ReportCommands, ExportWithTheMainTabPrintsZeroWorkForEveryMainRow) {
  ShowTab(1);
  QTemporaryDir dir;
  ExpectPreview();
  // Refuses the first workbook, so the pages looked at below belong to the second, the additional
  // layout filled with main rows.
  script.CancelFile();
  script.PickFile(dir.filePath("add.xls"));
  ExportArchiveReports(reports, true, 0, SaveDialog1);
  EXPECT_TRUE(QFile::exists(dir.filePath("add.xls")));
  int zeros = 0;
  // The boxes at x 818 with the height of a data row are the work column. Twelve of them on the
  // first page means that every main row is there and none of the additional ones.
  for (const Box& b : reports.frReport2.Prepared()->pages[0].boxes)
    if (b.x == 818 && b.height == 36) {
      EXPECT_EQ(U(b.text), "0,000");
      ++zeros;
    }
  EXPECT_EQ(zeros, 12);
}

TEST_F(ReportCommands, CancellingBothSaveDialogsWritesNothingAfterThePreview) {
  ShowTab(1);
  ExpectPreview();
  script.CancelFile();
  script.CancelFile();
  QTemporaryDir dir;
  // A file written under a relative name would land in the current folder, so that is made an
  // empty one whose contents can be checked.
  QDir::setCurrent(dir.path());
  ExportArchiveReports(reports, true, 0, SaveDialog1);
  EXPECT_EQ(Kinds(), (std::vector<Asked::Kind>{Asked::Modal, Asked::File, Asked::File}));
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// The preview depends on the active tab, the two exports do not. No preview is queued here, and
// the log must show just the two file dialogs.
TEST_F(ReportCommands, ExportWithNoActiveTabOffersBothDialogsWithoutPreview) {
  script.CancelFile();
  script.CancelFile();
  ExportArchiveReports(reports, true, -1, SaveDialog1);
  EXPECT_EQ(Kinds(), (std::vector<Asked::Kind>{Asked::File, Asked::File}));
}

TEST_F(ReportCommands, ACancelledPreparationSkipsOnlyThatReportsDialog) {
  ShowTab(1);
  host.cancelPreparation = 2;  // 1: the preview, 2: frReport1 for the export, 3: frReport2
  ExpectPreview();
  // One answer is enough: the cancelled frReport1 asks for no file, so this goes to the dialog of
  // frReport2.
  script.CancelFile();
  ExportArchiveReports(reports, true, 0, SaveDialog1);
  EXPECT_EQ(Kinds(), (std::vector<Asked::Kind>{Asked::Modal, Asked::File}));
  // The cancelled preparation is counted as well.
  EXPECT_EQ(host.preparations, 3);
}

TEST_F(ReportCommands, APreparationErrorIsShownAndKeepsNoPages) {
  // A table with the column N alone, so that the report fails on the first other field it looks
  // up.
  MemoryDataSet broken({{"N", true}});
  broken.AddRow({FieldValue::Number(1)});
  reports.frDBDataSet1.DataSet = &broken;
  PrintArchiveReport(reports, true, 0, refresh);
  EXPECT_TRUE(host.printed.empty());
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].message.caption, QStringLiteral("Ошибка"));
  EXPECT_EQ(script.Messages()[0].message.icon, ui::MessageIcon::Error);
  EXPECT_TRUE(script.Messages()[0].message.text.contains("not found"));
  EXPECT_FALSE(reports.frReport1.Prepared());
  // The error ends in a message and does not leave the command as an exception, so the refresh
  // still runs.
  EXPECT_EQ(refreshes, 1);
}

TEST_F(ReportCommands, ASilentAbortOfTheDataSetShowsNothing) {
  // The archive table with all its rows, except that moving to the first one throws EAbort, the
  // exception that by convention ends an operation without a message. PrepareReport reports it by
  // returning false.
  struct Aborting : MemoryDataSet {
    Aborting() : MemoryDataSet(test::ArchiveTable()) {}
    void First() override { throw rtl::EAbort(""); }
  } aborting;
  reports.frDBDataSet1.DataSet = &aborting;
  EXPECT_FALSE(reports.frReport1.PrepareReport());
  EXPECT_TRUE(script.Log().empty());
  EXPECT_FALSE(reports.frReport1.Prepared());
}

TEST_F(ReportCommands, AnExportThatCannotWriteSaysSoAndGoesOn) {
  ShowTab(1);
  QTemporaryDir dir;
  ExpectPreview();
  // The folder does not exist, so writing fails after the name was accepted. The log then has a
  // message where the opened document would be, and the second export goes on as usual.
  script.PickFile(dir.filePath("no/such/folder/a.xls"));
  script.PickFile(dir.filePath("b.xls"));
  ExportArchiveReports(reports, true, 0, SaveDialog1);
  EXPECT_EQ(Kinds(), (std::vector<Asked::Kind>{Asked::Modal, Asked::File, Asked::Message, Asked::File, Asked::Document}));
  EXPECT_TRUE(script.Log()[2].message.text.contains("a.xls"));
  EXPECT_TRUE(QFile::exists(dir.filePath("b.xls")));
}

TEST_F(ReportCommands, PreparedPagesStayUntilTheNextPreparation) {
  ShowTab(1);
  ASSERT_TRUE(reports.frReport1.PrepareReport());
  const std::size_t pages = reports.frReport1.Prepared()->pages.size();
  // Main rows, so the filter lets them through and just the missing preparation keeps them out of
  // the print.
  for (int i = 0; i < 3; ++i) AddArchiveRow(table, 100 + i, "1");
  reports.frReport1.PrintPreparedReportDlg();  // prints what was prepared
  ASSERT_EQ(host.printed.size(), 1u);
  EXPECT_EQ(host.printed[0].report.pages.size(), pages);
  // Looks through all pages, as the added rows come last and may fall on a later page than the
  // first.
  auto allTexts = [](const PreparedReport& r) {
    QStringList t;
    for (const PreparedPage& p : r.pages) t << test::Texts(p);
    return t;
  };
  EXPECT_FALSE(allTexts(host.printed[0].report).contains("100"));
  // A new preparation replaces the kept pages, and now row 100 shows up.
  ASSERT_TRUE(reports.frReport1.PrepareReport());
  EXPECT_TRUE(allTexts(*reports.frReport1.Prepared()).contains("100"));
}

}  // namespace
}  // namespace report
