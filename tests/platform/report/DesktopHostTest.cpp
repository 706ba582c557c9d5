// The desktop host: the progress window's cancel button cancels the preparation, and with no
// printer installed printing does nothing and says nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPrinterInfo>
#include <QProgressDialog>

#include "ReportTestSupport.h"
#include "report/ReportHost.h"
#include "ui/ScriptedInteraction.h"

namespace report {
namespace {

// Finds the visible progress window among the application's top-level widgets, or gives null, so
// the tests can press its cancel button or confirm that it is gone. One test drives the desktop
// host's progress sink directly, the other runs a whole prepare and print.
QProgressDialog* OpenProgressWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

TEST(DesktopHost, TheProgressWindowsCancelButtonCancelsThePreparation) {
  DesktopHost host;
  TfrReport report("frReport1", &host);
  {
    std::unique_ptr<ProgressSink> sink = host.BeginPreparation(report);
    EXPECT_TRUE(sink->Step(1, 1, 0));
    QProgressDialog* d = OpenProgressWindow();
    ASSERT_TRUE(d);
    d->cancel();
    // Cancelling is noticed at the next Step, whose false result tells the preparation to stop.
    EXPECT_FALSE(sink->Step(1, 1, 1));
  }
  EXPECT_FALSE(OpenProgressWindow());  // gone with the preparation
}

TEST(DesktopHost, WithNoPrinterInstalledPrintingDoesNothingAndSaysNothing) {
  if (!QPrinterInfo::availablePrinterNames().isEmpty()) GTEST_SKIP() << "this machine has a printer";
  ui::ScriptedInteraction script;
  MemoryDataSet table = test::ArchiveTable();
  test::AddArchiveRow(table, 1, "1");
  TfrDBDataSet link;
  link.DataSet = &table;
  TfrReport report("frReport1", &DesktopReportHost());
  report.SetTemplate(LoadBuiltInTemplate("main_archive"));
  report.AddDataSet(&link);
  // Must succeed first, so that the silence below comes from printing and not from a lack of
  // pages.
  ASSERT_TRUE(report.PrepareReport());
  report.PrintPreparedReportDlg();
  EXPECT_TRUE(script.Log().empty());
  EXPECT_FALSE(OpenProgressWindow());
}

}  // namespace
}  // namespace report
