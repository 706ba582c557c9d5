// The chart pack: what Qt Charts is given for the series' points (one full-width bar per
// point in its own colour, the series colour for clTeeColor, line point i over bar i, the
// legend entries), the series' life apart from the chart's, and the chart on a printed
// page within its margins, stretched or in proportion.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBarSet>
#include <QChart>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QStackedBarSeries>
#include <QValueAxis>

#include "chart/Chart.h"

using namespace chart;

namespace {

QStackedBarSeries* BarsOf(QChart& c) {
  for (QAbstractSeries* s : c.series())
    if (auto* b = qobject_cast<QStackedBarSeries*>(s)) return b;
  return nullptr;
}

QLineSeries* LineOf(QChart& c) {
  for (QAbstractSeries* s : c.series())
    if (auto* l = qobject_cast<QLineSeries*>(s)) return l;
  return nullptr;
}

TEST(ChartSeries, EachBarStandsAloneInItsOwnColour) {
  TChart chart;
  TBarSeries bars;
  bars.SetSeriesColor(RGB(255, 0, 128));
  bars.SetParentChart(&chart);
  const TColor colours[] = {clRed, clTeeColor, clBlue, clTeeColor, clRed};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(bars.Add(10 + i, "", colours[i]), i);
  EXPECT_EQ(bars.ValueColor(1), RGB(255, 0, 128));
  EXPECT_EQ(bars.ValueColor(2), clBlue);

  QStackedBarSeries* drawn = BarsOf(chart.Chart());
  ASSERT_NE(drawn, nullptr);
  const QList<QBarSet*> sets = drawn->barSets();
  ASSERT_EQ(sets.size(), 3);  // red, the series colour, blue: in order of first use
  EXPECT_EQ(sets[0]->color(), QColor(255, 0, 0));
  EXPECT_EQ(sets[1]->color(), QColor(255, 0, 128));
  EXPECT_EQ(sets[2]->color(), QColor(0, 0, 255));
  const int owner[] = {0, 1, 2, 1, 0};
  for (int i = 0; i < 5; ++i)
    for (int s = 0; s < 3; ++s) EXPECT_EQ(sets[s]->at(i), s == owner[i] ? 10.0 + i : 0.0) << i << " " << s;

  bars.Clear();
  EXPECT_EQ(bars.Count(), 0);
  EXPECT_TRUE(BarsOf(chart.Chart())->barSets().isEmpty());
}

TEST(ChartSeries, EveryBarCarriesItsValueMarkAboveIt) {
  TChart chart;
  TBarSeries bars;
  bars.SetMarksArrowLength(20);
  bars.SetParentChart(&chart);
  for (double v : {20.0, 0.0, -3.0}) bars.Add(v, "", clBlue);
  QScatterSeries* marks = nullptr;
  for (QAbstractSeries* s : chart.Chart().series())
    if (auto* m = qobject_cast<QScatterSeries*>(s)) marks = m;
  ASSERT_NE(marks, nullptr);
  EXPECT_EQ(marks->points(), (QList<QPointF>{{0, 20}, {1, 0}, {2, -3}}));  // a bar of 0 too
  EXPECT_TRUE(marks->pointLabelsVisible());
  EXPECT_EQ(marks->markerSize(), 40);  // its label stands 20 px above the bar's end
  for (QLegendMarker* m : chart.Chart().legend()->markers(marks)) EXPECT_FALSE(m->isVisible());

  bars.SetMarksVisible(false);
  for (QAbstractSeries* s : chart.Chart().series()) EXPECT_EQ(qobject_cast<QScatterSeries*>(s), nullptr);
}

TEST(ChartSeries, LinePointsStandOverTheBarsAndTheLegendShowsOnlyWhatIsAsked) {
  TChart chart;
  TBarSeries bars;
  bars.SetShowInLegend(false);
  bars.SetTitle(" ");
  TFastLineSeries line;
  line.SetSeriesColor(clBlack);
  line.SetPenWidth(3);
  line.SetTitle("mean");
  bars.SetParentChart(&chart);
  line.SetParentChart(&chart);
  for (double v : {20.0, 1.0, 22.0}) bars.Add(v, "", clBlue);
  line.Add(21.5);
  line.Add(21.5);

  QChart& drawn = chart.Chart();
  QLineSeries* l = LineOf(drawn);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->points(), (QList<QPointF>{{0, 21.5}, {1, 21.5}}));
  EXPECT_EQ(l->pen().width(), 3);
  EXPECT_EQ(l->pen().color(), QColor(Qt::black));
  QCoreApplication::processEvents();  // the legend lays its markers out when events run
  QStringList shown;
  for (QLegendMarker* m : drawn.legend()->markers())
    if (m->isVisible()) shown << m->label();
  EXPECT_EQ(shown, QStringList{QStringLiteral("mean")});
}

TEST(ChartSeries, SeriesAndChartMayGoInEitherOrder) {
  auto chart = std::make_unique<TChart>();
  {
    TBarSeries bars;
    bars.SetParentChart(chart.get());
    bars.Add(3);
    EXPECT_EQ(chart->SeriesCount(), 1);
  }
  EXPECT_EQ(chart->SeriesCount(), 0);
  EXPECT_TRUE(chart->Chart().series().isEmpty());

  TFastLineSeries line;
  line.SetParentChart(chart.get());
  chart.reset();
  EXPECT_EQ(line.ParentChart(), nullptr);
  line.Add(1);  // no chart to tell: nothing happens
  EXPECT_EQ(line.Count(), 1);
}

TEST(ChartAxis, TheLeftAxisRunsInRoundStepsWithRoomForTheMarks) {
  const struct {
    std::vector<double> values;
    double min, max;
    int ticks;
    const char* format;
  } cases[] = {
      {{20, 1, 22, 21, 23}, 0, 30, 7, "%.0f"},
      {{0.5, 1.2}, 0, 1.5, 4, "%.1f"},
      {{-3, 20}, -10, 25, 8, "%.0f"},
      {{1e6}, 0, 1.2e6, 7, "%.0f"},
      {{}, 0, 10, 6, "%.0f"},
  };
  for (const auto& c : cases) {
    TChart chart;
    TBarSeries bars;
    bars.SetParentChart(&chart);
    for (double v : c.values) bars.Add(v);
    auto* y = static_cast<QValueAxis*>(chart.Chart().axes(Qt::Vertical).first());
    EXPECT_DOUBLE_EQ(y->min(), c.min) << c.max;
    EXPECT_DOUBLE_EQ(y->max(), c.max) << c.max;
    EXPECT_EQ(y->tickCount(), c.ticks) << c.max;
    EXPECT_EQ(y->labelFormat(), QString::fromUtf8(c.format)) << c.max;
  }
}

// The right axis repeats the left one's scale while a series is drawn against it.
TEST(ChartAxis, TheRightAxisShowsOnlyForASeriesDrawnAgainstIt) {
  const struct {
    TVertAxis axis;
    bool shown;
  } cases[] = {{aLeftAxis, false}, {aRightAxis, true}, {aBothVertAxis, true}};
  for (const auto& c : cases) {
    TChart chart;
    TBarSeries bars;
    bars.SetVertAxis(c.axis);
    bars.SetParentChart(&chart);
    for (double v : {20.0, 1.0, 22.0}) bars.Add(v);
    QChart& drawn = chart.Chart();
    QValueAxis* left = nullptr;
    for (QAbstractAxis* a : drawn.axes(Qt::Vertical))
      if (a->alignment() == Qt::AlignLeft) left = static_cast<QValueAxis*>(a);
    ASSERT_NE(left, nullptr);
    const auto& right = static_cast<const QValueAxis&>(chart.RightAxis());
    EXPECT_EQ(right.alignment(), Qt::AlignRight);
    EXPECT_EQ(right.isVisible(), c.shown) << int(c.axis);
    EXPECT_FALSE(right.isGridLineVisible());
    EXPECT_DOUBLE_EQ(right.min(), left->min());
    EXPECT_DOUBLE_EQ(right.max(), left->max());
    EXPECT_EQ(right.tickCount(), left->tickCount());
    // A series that leaves the right axis hides it again.
    bars.SetVertAxis(aLeftAxis);
    chart.Chart();
    EXPECT_FALSE(right.isVisible()) << int(c.axis);
  }
}

// The chart painted on a grey page: white where the chart lies, grey in the margins.
class PrintedChart : public ::testing::Test {
 protected:
  TChart chart;
  TBarSeries bars;
  QImage page{1200, 600, QImage::Format_RGB32};

  void SetUp() override {
    chart.resize(614, 412);
    bars.SetParentChart(&chart);
    for (double v : {20.0, 1.0, 22.0, 21.0, 23.0}) bars.Add(v, "", clBlue);
    page.fill(QColor(128, 128, 128));
  }
  void Print() {
    QPainter painter(&page);
    chart.PrintOnPage(painter, QRectF(0, 0, page.width(), page.height()), 96);
  }
  bool Grey(int x, int y) const { return page.pixelColor(x, y) == QColor(128, 128, 128); }
};

TEST_F(PrintedChart, NonProportionalFillsThePageWithinItsMargins) {
  chart.SetPrintProportional(false);
  chart.SetPrintMargins(4, 4, 4, 4);  // 48 px left and right, 24 px top and bottom
  Print();
  for (QPoint margin : {QPoint(44, 300), QPoint(1155, 300), QPoint(600, 21), QPoint(600, 578)})
    EXPECT_TRUE(Grey(margin.x(), margin.y())) << margin.x() << "," << margin.y();
  for (QPoint inside : {QPoint(52, 28), QPoint(1147, 28), QPoint(52, 571), QPoint(1147, 571)})
    EXPECT_FALSE(Grey(inside.x(), inside.y())) << inside.x() << "," << inside.y();
  // The control's own chart is laid out for the control again.
  EXPECT_EQ(chart.Chart().geometry(), QRectF(0, 0, 614, 412));
}

TEST_F(PrintedChart, ProportionalKeepsTheShapeOfTheWindow) {
  chart.SetPrintProportional(true);
  chart.SetPrintMargins(0, 0, 0, 0);
  Print();
  // 614 x 412 scaled to a height of 600 is about 894 wide, centred: x from about 153.
  EXPECT_TRUE(Grey(140, 300));
  EXPECT_TRUE(Grey(1060, 300));
  EXPECT_FALSE(Grey(170, 300));
  EXPECT_FALSE(Grey(1030, 300));
}

}  // namespace
