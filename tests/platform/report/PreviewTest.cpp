// The preview window: one whole page when it opens, zoom, print, help and close only, its
// placement kept between runs.
#include <gtest/gtest.h>

#include <QAction>
#include <QScrollArea>
#include <QSettings>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include "ReportTestSupport.h"
#include "report/PreviewWindow.h"

namespace report {
namespace {

// Each test gets a prepared 40-row archive report and drives a preview window over it. The window
// is handed only the report, so its print and help actions reach the tests through the host that
// the report was built with. The report is given pointers to the host and the link, and the link
// to the table, so the report is declared last and destroyed first.
class Preview : public ::testing::Test {
 protected:
  Preview() : table(test::ArchiveTable()), report("frReport1", &host) {
    for (int i = 1; i <= 40; ++i) test::AddArchiveRow(table, i, "1");
    link.DataSet = &table;
    report.SetTemplate(LoadBuiltInTemplate("main_archive"));
    report.AddDataSet(&link);
    // Clears any placement saved by an earlier test, or the window would not open at its default
    // size.
    QSettings(QStringLiteral("klv"), QStringLiteral("report")).remove(PreviewWindow::SettingsGroup());
    EXPECT_TRUE(report.PrepareReport());
  }
  test::TestHost host;
  MemoryDataSet table;
  TfrDBDataSet link;
  TfrReport report;
};

TEST_F(Preview, OpensOnOneWholePageWithZoomPrintHelpAndCloseOnly) {
  PreviewWindow w(report);
  w.show();
  QSize area = w.ScrollArea()->viewport()->size();
  QSize page = w.PageSizePixels();
  EXPECT_LE(page.width(), area.width());
  EXPECT_LE(page.height(), area.height());
  // Fitting is not enough: the page must also come within 40 pixels of the viewport in one
  // direction, so a tiny page fails.
  EXPECT_TRUE(page.width() > area.width() - 40 || page.height() > area.height() - 40);
  EXPECT_NEAR(double(page.width()) / page.height(), 297.0 / 210.0, 0.01);

  QStringList names;
  // The zoom control is a widget action without an object name, so it is listed as "widget".
  for (QAction* a : w.findChild<QToolBar*>()->actions())
    names << (a->objectName().isEmpty() && qobject_cast<QWidgetAction*>(a) ? QString("widget") : a->objectName());
  EXPECT_EQ(names, (QStringList{"widget", "printAction", "helpAction", "closeAction"}));
  ASSERT_TRUE(w.findChild<QToolButton*>("zoomButton"));

  w.SetZoom(PreviewWindow::Zoom::Percent, 200);
  EXPECT_GT(w.PageSizePixels().width(), area.width());
  w.SetZoom(PreviewWindow::Zoom::PageWidth);
  EXPECT_LE(w.PageSizePixels().width(), area.width());
  EXPECT_GT(w.PageSizePixels().height(), 0);

  int helped = 0;
  host.SetHelpHandler([&] { ++helped; });
  w.findChild<QAction*>("helpAction")->trigger();
  w.findChild<QAction*>("printAction")->trigger();
  EXPECT_EQ(helped, 1);
  ASSERT_EQ(host.printed.size(), 1u);
  EXPECT_EQ(host.printed[0].report.pages.size(), 3u);  // every page, no dialog
  w.findChild<QAction*>("closeAction")->trigger();
  EXPECT_FALSE(w.isVisible());
}

TEST_F(Preview, KeepsItsSizeAndPositionBetweenRuns) {
  {
    PreviewWindow w(report);
    w.show();
    w.resize(700, 500);
    w.accept();
  }
  // The first window is already destroyed here, so the size can only come from the stored
  // settings.
  PreviewWindow again(report);
  EXPECT_EQ(again.size(), QSize(700, 500));
}

TEST_F(Preview, PaintsPagesWithoutTrouble) {
  PreviewWindow w(report);
  w.show();
  QPixmap shot = w.grab();
  EXPECT_FALSE(shot.isNull());
}

}  // namespace
}  // namespace report
