// The chart window as the current row of the main window's table feeds it: the designed empty
// chart in mode 0, the bars, their colours and the average line of modes 1 to 3, whole
// numbers with halves to even, the guard field that leaves the chart as it was, the closing
// click and the print button's margins and preview. What is drawn is read back from the Qt
// chart that the window shows.
#include <QBarSet>
#include <QChart>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPrintPreviewWidget>
#include <QScatterSeries>
#include <QStackedBarSeries>
#include <QTest>
#include <QValueAxis>
#include <climits>

#include "ChartTestSupport.h"
#include "app/ChartWindow.h"
#include "rtl/SysUtils.h"
#include "ui/Text.h"

using testing_chart::MainWindowStage;
using testing_chart::Value;

namespace {

// In the expected bars, red marks a bar whose field is exactly 1 and blue marks every other value,
// zero included.
const QColor kRed(255, 0, 0), kBlue(0, 0, 255);

// A bar as the chart draws it.
struct Bar {
  double Value;
  QColor Colour;
  // Exact comparison of doubles is enough here because the expected bar heights are whole numbers.
  bool operator==(const Bar& o) const { return Value == o.Value && Colour == o.Colour; }
};
// GoogleTest finds this operator when an expectation fails and prints the height and colour
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Bar& b) {
  return os << b.Value << " " << b.Colour.name().toStdString();
}

class ChartWindow : public MainWindowStage {
 protected:
  std::unique_ptr<app::TForm3> form3;
  // As a member it holds for the whole test: texts such as "2,5" read as numbers and the legend
  // writes 21,5. A test may put another scope on top of it.
  rtl::DecimalSeparatorScope comma{','};

  // The main window has to exist before the chart window, which reads its current row. The mode
  // and the click flag are globals, so they are reset here against leftovers from another test.
  void SetUp() override {
    MainWindowStage::SetUp();
    form3 = std::make_unique<app::TForm3>();
    app::Form3 = form3.get();
    app::ChartMode = 0;
    app::CloseChartOnClick = 0;
  }
  // Takes things down in the reverse order of SetUp: the chart window goes while the main window
  // is still there.
  void TearDown() override {
    app::Form3 = nullptr;
    form3.reset();
    app::ChartMode = 0;
    app::CloseChartOnClick = 0;
    MainWindowStage::TearDown();
  }
  // Shows the window modally (its FormShow runs) and leaves it.
  void ShowChart() {
    // ShowModal needs a queued answer. This one does nothing, so the call comes back as soon as
    // FormShow has done its work and the chart can be read.
    script.OnModal([](QDialog&) {});
    form3->ShowModal();
  }
  QChart& Drawn() { return form3->Chart2->Chart(); }
  // Rebuilds one bar per position from the stacked sets. A bar's colour belongs to its set, so a
  // position takes its height and colour from the set that is nonzero there: sets of 20, 0, 22 in
  // blue and 0, 1, 0 in red would read as 20 blue, 1 red, 22 blue.
  std::vector<Bar> Bars() {
    std::vector<Bar> bars;
    for (QAbstractSeries* s : Drawn().series()) {
      auto* stacked = qobject_cast<QStackedBarSeries*>(s);
      if (!stacked) continue;
      const auto sets = stacked->barSets();
      int count = 0;
      // Sets may differ in length, so the longest one gives the number of bars and the loop below
      // checks each set's own count before reading it.
      for (QBarSet* set : sets) count = std::max(count, int(set->count()));
      for (int i = 0; i < count; ++i) {
        Bar bar{0, QColor()};
        for (QBarSet* set : sets)
          if (i < set->count() && set->at(i) != 0) bar = Bar{set->at(i), set->color()};
        // The colour is still invalid when no set has a nonzero value at this position. Such a
        // zero bar takes the colour of the first set, which is why the tests expect zeros in blue.
        if (!bar.Colour.isValid() && !sets.isEmpty()) bar.Colour = sets.first()->color();
        bars.push_back(bar);
      }
    }
    return bars;
  }
  // Returns the points of the first line series, or an empty list when the chart has none, as in
  // mode 0.
  std::vector<QPointF> LinePoints() {
    for (QAbstractSeries* s : Drawn().series())
      if (auto* line = qobject_cast<QLineSeries*>(s)) {
        const QList<QPointF> points = line->points();
        return std::vector<QPointF>(points.begin(), points.end());
      }
    return {};
  }
  QStringList LegendTexts() {
    QStringList texts;
    QChart& chart = Drawn();
    QCoreApplication::processEvents();  // the legend lays its markers out when events run
    for (QLegendMarker* m : chart.legend()->markers())
      if (m->isVisible()) texts << m->label();
    return texts;
  }
  QString AxisTitle() {
    // Relies on the first vertical axis being there and being a value axis, since neither is
    // checked. Call it only after a mode has been charted.
    return static_cast<QValueAxis*>(Drawn().axes(Qt::Vertical).first())->titleText();
  }
};

// The average t is stored as given, not calculated from the five values. In the row most tests
// use, 21.5 is the mean of 20, 22, 21 and 23, with the 1 left out.
std::vector<Value> TemperatureRow(double t1, double t2, double t3, double t4, double t5, double t) {
  return {{"T1", t1}, {"T2", t2}, {"T3", t3}, {"T4", t4}, {"T5", t5}, {"T", t}};
}

TEST_F(ChartWindow, ModeZeroShowsTheDesignedEmptyChart) {
  // A full row is open, so only the mode keeps the bars and the line away.
  OpenRow(TemperatureRow(20, 1, 22, 21, 23, 21.5));
  ShowChart();
  EXPECT_EQ(form3->windowTitle(), QStringLiteral("ЭК-ВР7 промежуточные данные"));
  EXPECT_EQ(form3->Series1.Count(), 0);
  EXPECT_EQ(form3->Series2.Count(), 0);
  EXPECT_TRUE(Bars().empty());
  EXPECT_TRUE(LinePoints().empty());
  EXPECT_EQ(LegendTexts(), QStringList{QStringLiteral("Среднее")});
  EXPECT_TRUE(form3->Chart2->isVisibleTo(form3.get()));
}

// The designed window and series as they show on a charted row: a window of 614 x 412 that
// cannot be resized, minimised or maximised, the print button at its place; the bars marked
// with their values above their ends (marks 20 px long), left out of the legend and drawn
// against both vertical axes, the right one with the left one's scale; the average a black
// line 3 px wide without marks, the one entry of the legend, which lists in reverse order.
TEST_F(ChartWindow, TheDesignedWindowAndSeries) {
  OpenRow(TemperatureRow(20, 1, 22, 21, 23, 21.5));
  app::ChartMode = 2;
  QSize shown, smallest, largest;
  QRect button;
  QString buttonText;
  script.OnModal([&](QDialog& d) {
    shown = d.size();
    smallest = d.minimumSize();
    largest = d.maximumSize();
    button = form3->BitBtn1->geometry();
    buttonText = form3->BitBtn1->text();
  });
  form3->ShowModal();
  EXPECT_EQ(shown, QSize(614, 412));
  EXPECT_EQ(smallest, shown);
  EXPECT_EQ(largest, shown);
  EXPECT_FALSE(form3->windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint));
  EXPECT_EQ(button, QRect(8, 375, 75, 25));
  EXPECT_EQ(buttonText, QStringLiteral("Печать"));

  QChart& chart = Drawn();
  QStackedBarSeries* bars = nullptr;
  QLineSeries* line = nullptr;
  QScatterSeries* marks = nullptr;
  for (QAbstractSeries* s : chart.series()) {
    if (auto* b = qobject_cast<QStackedBarSeries*>(s)) bars = b;
    else if (auto* m = qobject_cast<QScatterSeries*>(s)) marks = m;
    else if (auto* l = qobject_cast<QLineSeries*>(s)) line = l;
  }
  ASSERT_NE(bars, nullptr);
  ASSERT_NE(line, nullptr);
  ASSERT_NE(marks, nullptr) << "the bars carry no value marks";

  // The marks: the value of each bar, written at its end, 20 px above it.
  EXPECT_TRUE(marks->pointLabelsVisible());
  EXPECT_EQ(marks->pointLabelsFormat(), QStringLiteral("@yPoint"));
  EXPECT_EQ(marks->markerSize(), 40.0);
  const QList<QPointF> ends = marks->points();
  EXPECT_EQ(std::vector<QPointF>(ends.begin(), ends.end()),
            (std::vector<QPointF>{{0, 20}, {1, 1}, {2, 22}, {3, 21}, {4, 23}}));

  // The average line.
  EXPECT_EQ(line->pen().color(), QColor(Qt::black));
  EXPECT_EQ(line->pen().width(), 3);
  EXPECT_FALSE(line->pointLabelsVisible());

  // The legend: the average alone, in reverse order.
  EXPECT_EQ(LegendTexts(), QStringList{QStringLiteral("Среднее (21,5)")});
  for (QLegendMarker* m : chart.legend()->markers(bars)) EXPECT_FALSE(m->isVisible());
  EXPECT_TRUE(chart.legend()->reverseMarkers());

  // Both vertical axes, with one scale.
  const auto left = chart.axes(Qt::Vertical);
  ASSERT_FALSE(left.isEmpty());
  const auto& right = static_cast<const QValueAxis&>(form3->Chart2->RightAxis());
  EXPECT_TRUE(right.isVisible());
  auto* leftAxis = static_cast<QValueAxis*>(left.first());
  EXPECT_EQ(right.min(), leftAxis->min());
  EXPECT_EQ(right.max(), leftAxis->max());
  EXPECT_EQ(right.tickCount(), leftAxis->tickCount());
}

TEST_F(ChartWindow, TemperatureModeDrawsBarsRedOnesAndTheAverageLine) {
  OpenRow(TemperatureRow(20, 1, 22, 21, 23, 21.5));
  app::ChartMode = 2;
  ShowChart();
  const std::vector<Bar> expected = {{20, kBlue}, {1, kRed}, {22, kBlue}, {21, kBlue}, {23, kBlue}};
  EXPECT_EQ(Bars(), expected);
  // The bar of exactly 1 adds no line point, so five bars give four points. They are numbered 0 to
  // 3 without a gap, not by the positions of their bars. In this mode the average keeps its
  // fraction.
  const std::vector<QPointF> line = {{0, 21.5}, {1, 21.5}, {2, 21.5}, {3, 21.5}};
  EXPECT_EQ(LinePoints(), line);
  EXPECT_EQ(LegendTexts(), QStringList{QStringLiteral("Среднее (21,5)")});
  EXPECT_EQ(AxisTitle(), QStringLiteral("Температура T,C°"));
  EXPECT_EQ(form3->Series2.Title(), AnsiString("Среднее (21,5)"_a));
  EXPECT_TRUE(form3->Chart2->isVisibleTo(form3.get()));

  // The legend follows the decimal separator of the system.
  rtl::DecimalSeparatorScope point('.');
  // The same row is charted again. Only the separator has changed, so the legend text must be
  // built anew each time the window is shown.
  ShowChart();
  EXPECT_EQ(LegendTexts(), QStringList{QStringLiteral("Среднее (21.5)")});
}

TEST_F(ChartWindow, BarsAreWholeNumbersWithHalvesToEven) {
  const struct {
    double Field;
    double Bar;
    QColor Colour;
  } cases[] = {
      {20.5, 20, kBlue}, {21.5, 22, kBlue}, {2.5, 2, kBlue}, {3.5, 4, kBlue}, {-2.5, -2, kBlue},
      {20.49, 20, kBlue}, {0.6, 1, kBlue},  // rounds to 1 but is not 1: blue, with a line point
      {1, 1, kRed},       {1e12, INT_MAX, kBlue}, {-1e12, INT_MIN, kBlue},
  };
  for (const auto& c : cases) {
    // Only T2 varies. T1 stays at 5 because a zero there would act as the guard and leave the
    // previous case's chart in place.
    OpenRow(TemperatureRow(5, c.Field, 5, 5, 5, 5));
    app::ChartMode = 2;
    ShowChart();
    ASSERT_EQ(Bars().size(), 5u) << c.Field;
    // Halves go to the even neighbour: 20.5 gives 20 and 21.5 gives 22. Values beyond the range of
    // int stop at its ends, so 1e12 gives INT_MAX.
    EXPECT_EQ(Bars()[1], (Bar{c.Bar, c.Colour})) << c.Field;
    EXPECT_EQ(LinePoints().size(), c.Colour == kRed ? 4u : 5u) << c.Field;
    // Each case writes the same row.db, so the table is closed before the next one is made.
    form1->CloseArchiveTable();
  }
}

TEST_F(ChartWindow, MoistureAndCompactionAveragesAreWholeWhileTheLegendIsNot) {
  OpenRow({{"W1", 11}, {"W2", 12}, {"W3", 1}, {"W4", 14}, {"W5", 15}, {"W", 12.7}});
  app::ChartMode = 1;
  ShowChart();
  EXPECT_EQ(Bars(), (std::vector<Bar>{{11, kBlue}, {12, kBlue}, {1, kRed}, {14, kBlue}, {15, kBlue}}));
  // The average of 12.7 is drawn as 13 while the legend keeps 12,7. The 1 in W3 leaves four
  // points.
  EXPECT_EQ(LinePoints(), (std::vector<QPointF>{{0, 13}, {1, 13}, {2, 13}, {3, 13}}));
  EXPECT_EQ(LegendTexts(), QStringList{QStringLiteral("Среднее (12,7)")});
  EXPECT_EQ(AxisTitle(), QStringLiteral("Влажность W,%"));
  form1->CloseArchiveTable();

  // RO1 to RO5 are texts: those that read as numbers give bars, the others and an empty
  // one give 0.
  OpenRow({{"RO1", "2,5"}, {"RO2", "1"}, {"RO3", "Куб"_a}, {"RO4", "3,5"}, {"R1", 2.5}}, "ro.db");
  app::ChartMode = 3;
  ShowChart();
  EXPECT_EQ(Bars(), (std::vector<Bar>{{2, kBlue}, {1, kRed}, {0, kBlue}, {4, kBlue}, {0, kBlue}}));
  // R1 is 2.5, a half that goes to the even 2, and RO2 is the bar of 1 that adds no point.
  EXPECT_EQ(LinePoints(), (std::vector<QPointF>{{0, 2}, {1, 2}, {2, 2}, {3, 2}}));
  EXPECT_EQ(LegendTexts(), QStringList{QStringLiteral("Среднее (2,5)")});
  EXPECT_EQ(AxisTitle(), QStringLiteral("Коэфициент уплотнения Ro"));
}

TEST_F(ChartWindow, EmptyFieldsGiveBarsOfZeroAndAnEmptyAverageText) {
  OpenRow({{"T1", 20}});
  app::ChartMode = 2;
  ShowChart();
  EXPECT_EQ(Bars(), (std::vector<Bar>{{20, kBlue}, {0, kBlue}, {0, kBlue}, {0, kBlue}, {0, kBlue}}));
  // A zero from an empty field is not 1, so it still adds a point and all five bars count.
  EXPECT_EQ(LinePoints().size(), 5u);
  EXPECT_EQ(LegendTexts(), QStringList{QStringLiteral("Среднее ()")});
}

// Whatever keeps FormShow from charting, the chart keeps what it showed before.
TEST_F(ChartWindow, AGuardOfZeroAnotherModeOrNoRowLeavesTheChartAsItWas) {
  OpenRow(TemperatureRow(20, 1, 22, 21, 23, 21.5));
  app::ChartMode = 2;
  ShowChart();
  const std::vector<Bar> before = Bars();
  ASSERT_EQ(before.size(), 5u);
  form1->CloseArchiveTable();

  // T1 is the guard field in mode 2. At 0 it stops the charting although the other fields hold new
  // values that would change the bars.
  OpenRow(TemperatureRow(0, 30, 31, 32, 33, 31.5), "guard.db");
  ShowChart();
  EXPECT_EQ(Bars(), before);
  EXPECT_EQ(LegendTexts(), QStringList{QStringLiteral("Среднее (21,5)")});

  app::ChartMode = 3;  // RO1 is empty: its guard reads 0
  ShowChart();
  app::ChartMode = 4;
  ShowChart();
  app::ChartMode = -1;
  ShowChart();
  EXPECT_EQ(Bars(), before);

  app::ChartMode = 2;
  form1->CloseArchiveTable();  // no table open
  ShowChart();
  EXPECT_EQ(Bars(), before);

  // Here the table is open and active but has no current row, a different case from the closed
  // table above.
  testing_chart::MakeEmptyTable(Path("empty.db"));
  form1->OpenArchiveTable(QFile::encodeName(Path("empty.db")).toStdString());
  ASSERT_TRUE(form1->Dbf1.Active());
  ShowChart();
  EXPECT_EQ(Bars(), before);
  // The title is still that of mode 2: the attempts with modes 3, 4 and -1 did not change it
  // either.
  EXPECT_EQ(AxisTitle(), QStringLiteral("Температура T,C°"));
}

TEST_F(ChartWindow, AClickOnTheWindowClosesItOnlyWhenAsked) {
  for (std::uint8_t close : {std::uint8_t(0), std::uint8_t(1)}) {
    app::CloseChartOnClick = close;
    bool visibleAfterClick = true;
    script.OnModal([&](QDialog& d) {
      QTest::mouseClick(&d, Qt::LeftButton, {}, QPoint(3, 3));
      visibleAfterClick = d.isVisible();
    });
    const int result = form3->ShowModal();
    // With the flag at 0 the window is still open when the scripted answer ends, so ShowModal
    // returns mrNone. With 1 the click itself has closed it with mrOk.
    EXPECT_EQ(result, close ? ui::mrOk : ui::mrNone) << int(close);
    EXPECT_EQ(visibleAfterClick, !close) << int(close);
  }
}

TEST_F(ChartWindow, PrintSetsFourPercentMarginsAndOpensThePreview) {
  OpenRow(TemperatureRow(20, 1, 22, 21, 23, 21.5));
  app::ChartMode = 2;
  // Each press sets the margins anew, whatever they were before.
  const QMargins before[] = {QMargins(10, 20, 30, 40), QMargins(0, 0, 0, 0)};
  std::vector<QMargins> margins;
  std::vector<int> pages;
  // Answers are used in the order they are queued. This one serves the chart window, and the two
  // queued below serve the previews its button presses open, so all three must be in place before
  // ShowModal.
  script.OnModal([&](QDialog&) {
    for (const QMargins& m : before) {
      form3->Chart2->SetPrintMargins(m.left(), m.top(), m.right(), m.bottom());
      QTest::mouseClick(form3->BitBtn1, Qt::LeftButton);
    }
  });
  for (int press = 0; press < 2; ++press)
    script.OnModal([&](QDialog& preview) {
      // The margins are read while the preview is open, before the next round of the loop
      // overwrites them.
      margins.push_back(form3->Chart2->PrintMargins());
      // A count left at -1 tells a preview without its widget apart from one that has no pages.
      int count = -1;
      if (auto* widget = preview.findChild<QPrintPreviewWidget*>()) {
        widget->updatePreview();
        count = widget->pageCount();
      }
      pages.push_back(count);
    });
  form3->ShowModal();
  EXPECT_EQ(margins, (std::vector<QMargins>{QMargins(4, 4, 4, 4), QMargins(4, 4, 4, 4)}));
  EXPECT_EQ(pages, (std::vector<int>{1, 1}));
  // One entry for the chart window itself, then one for each preview.
  ASSERT_EQ(script.Log().size(), 3u);
  EXPECT_EQ(script.Log()[1].form, QStringLiteral("ChartPreview"));
  EXPECT_EQ(script.Log()[2].form, QStringLiteral("ChartPreview"));
  EXPECT_TRUE(Boxes().empty());
}

}  // namespace
