// End to end over a real archive table file: the table engine's dataset set up as the main
// window's Dbf1, walked by the reports under its record filter, exported to workbooks that
// python3-xlrd reads back.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "ReportTestSupport.h"
#include "app/core/ArchiveImport.h"
#include "app/core/ArchiveTable.h"
#include "db/Fields.h"
#include "dbf/Dbf.h"
#include "app/ArchiveReports.h"
#include "report/DbDataSet.h"
#include "ui/ScriptedInteraction.h"

namespace report {
using namespace ::app;
namespace {

// Builds a 30-row archive table in a temporary directory and runs the print and export code over
// it through a dataset adapter. The filter callback reads the current tab number from the fixture,
// so changing the tab and refiltering through ShowTab decides which rows both reports see. Printed
// pages are captured by the test host and inspected box by box, while exported workbooks go to
// files chosen by scripted dialogs and are dumped back as text.
class DbfReports : public ::testing::Test {
 protected:
  void SetUp() override {
    app::SetupDbf1(Dbf1, [this](db::TDataSet& ds, bool& accept) {
      accept = app::ArchiveFilterAccept(currentArchiveTab, ds.FieldByName("TYP")->AsVariant());
    });
    Dbf1.SetFilePath(rtl::Utf8ToCp1251(dir.path().toStdString() + "/"));
    Dbf1.SetTableName("arch.db");
    Dbf1.CreateTable();
    Dbf1.Open();
    // Rows 1 to 18 get TYP "1" and rows 19 to 30 get TYP "2", which leaves 12 additional rows.
    for (int i = 1; i <= 30; ++i) {
      bool main = i <= 18;
      Dbf1.Append();
      Dbf1.FieldByName("N")->SetAsFloat(i);
      // The minute is 10 + i, always two digits and different in each row, so the time identifies
      // the row: row 1 has 12:11, row 19 has 12:29, row 30 has 12:40.
      Dbf1.FieldByName("Date")->SetAsString("05.03.2024 12:" + std::to_string(10 + i));
      Dbf1.FieldByName("NB_Type")->SetAsInteger(4);
      Dbf1.FieldByName("T")->SetAsFloat(150.5);
      Dbf1.FieldByName("V")->SetAsFloat(0.95);
      Dbf1.FieldByName("K")->SetAsString(AnsiString("0,6 МПа/с"_a));
      Dbf1.FieldByName("S")->SetAsFloat(250.75);
      Dbf1.FieldByName("TYP")->SetAsString(main ? "1" : "2");
      Dbf1.FieldByName("RO1")->SetAsString(AnsiString("Бетон"_a));
      Dbf1.FieldByName("RO2")->SetAsString(AnsiString("Куб"_a));
      Dbf1.FieldByName("RO3")->SetAsString(AnsiString("Одноосное сжатие"_a));  // cut to 10 by the field
      Dbf1.FieldByName("RO4")->SetAsString("100x100x100");
      Dbf1.FieldByName("R1")->SetAsFloat(12.3456);
      if (!main) Dbf1.FieldByName("w1")->SetAsFloat(31.25);
      Dbf1.Post();
    }
    ShowTab(1);
    reports.frDBDataSet1.DataSet = &adapter;
  }
  void TearDown() override { Dbf1.Close(); }
  void ShowTab(int tab) {
    // Set before the filter is switched on again, since the filter callback reads this member
    // whenever it judges a row.
    currentArchiveTab = tab;
    Dbf1.SetFiltered(false);
    Dbf1.SetFiltered(true);
    Dbf1.Refresh();
  }
  QTemporaryDir dir;
  dbf::TDbf Dbf1;
  int currentArchiveTab = 0;
  // Declared after the table it wraps, and reports after host, because members are constructed in
  // declaration order and destroyed in reverse.
  DbDataSet adapter{Dbf1};
  test::TestHost host;
  ArchiveReports reports{&host};
  ui::ScriptedInteraction script;
  ui::TSaveDialog SaveDialog1;
};

TEST_F(DbfReports, PrintWithTheMainTabWalksOnlyMainRowsAndEndsOnTheLast) {
  int refreshes = 0;
  PrintArchiveReport(reports, true, 0, [&] {
    ++refreshes;
    Dbf1.Refresh();
  });
  ASSERT_EQ(host.printed.size(), 1u);
  QStringList n, ro3, r1;
  for (const PreparedPage& p : host.printed[0].report.pages)
    for (const Box& b : p.boxes) {
      // Boxes 36 high are taken as data rows, and x then picks the column: 86 for N, 337 for RO3,
      // 646 for R1. Pages are visited in order, so the last entry collected is the last row
      // printed.
      if (b.height != 36) continue;
      if (b.x == 86) n << test::U(b.text);
      if (b.x == 337) ro3 << test::U(b.text);
      if (b.x == 646) r1 << test::U(b.text);
    }
  ASSERT_EQ(n.size(), 18);
  EXPECT_EQ(n.first(), "1");
  EXPECT_EQ(n.last(), "18");
  EXPECT_EQ(ro3.first(), QStringLiteral("Одноосное"));
  // 12.3456 comes out rounded to three decimals with a decimal comma.
  EXPECT_EQ(r1.first(), "12,346");
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(Dbf1.FieldByName("N")->AsInteger(), 18);  // the grid's cursor on the last main row
}

TEST_F(DbfReports, ExportWithTheAdditionalTabWritesTwoWorkbooksOfItsRows) {
  ShowTab(2);
  const QString first = dir.filePath("main.xls"), second = dir.filePath("add.xls");
  // The answers are queued before the export starts, because its dialogs open while the call runs;
  // the main workbook's name is picked first.
  script.OnModal([](QDialog& d) { d.accept(); });
  script.PickFile(first);
  script.PickFile(second);
  ExportArchiveReports(reports, true, 1, SaveDialog1);
  ASSERT_TRUE(script.Idle());
  // Cells are joined with bars, so a search text that includes a bar also pins the edge of a cell.
  static const char* dump = R"py(
import sys, xlrd
sh = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
for r in range(sh.nrows):
    print("|".join(str(v) for v in sh.row_values(r)))
)py";
  QString a, b, err;
  ASSERT_EQ(test::RunTool(KLV_PYTHON3, {"-c", dump, first}, &a, &err), 0) << err.toStdString();
  ASSERT_EQ(test::RunTool(KLV_PYTHON3, {"-c", dump, second}, &b, &err), 0) << err.toStdString();
  EXPECT_TRUE(a.contains(QStringLiteral("Основной Архив")));
  EXPECT_TRUE(a.contains(QStringLiteral("Форма образца")));
  EXPECT_TRUE(b.contains(QStringLiteral("Дополнительный Архив")));
  EXPECT_TRUE(b.contains(QStringLiteral("A, Дж")));
  for (const QString* book : {&a, &b}) {
    EXPECT_EQ(book->count(QStringLiteral("05.03.2024 12:")), 12);  // the 12 additional rows
    EXPECT_TRUE(book->contains(QStringLiteral("05.03.2024 12:29")));
    EXPECT_FALSE(book->contains(QStringLiteral("05.03.2024 12:28|")));  // row 18, main archive
  }
  EXPECT_TRUE(b.contains("|31.25|"));
}

}  // namespace
}  // namespace report
