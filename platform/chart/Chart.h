// The chart pack of the chart window over Qt Charts: a chart control with a left-axis title,
// a legend and print margins, bar and line series that hold their points (value, label,
// colour) and are drawn by Qt Charts, and the modal print preview of a chart.
//
// The series are the model: Clear and Add change their points and mark the chart for a
// rebuild, which replaces the Qt series from the points (at the latest when the chart is
// shown, painted, printed or asked for its Qt chart). Bars are laid out in the order added,
// one per category; the line's point i stands over bar i.
#pragma once

#include <QFont>
#include <QMargins>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "rtl/AnsiString.h"

class QAbstractAxis;
class QChart;
class QChartView;
class QColor;
class QPainter;
class QRectF;

namespace chart {

// Colours as the class library holds them: 0x00BBGGRR.
using TColor = std::uint32_t;
constexpr TColor RGB(int r, int g, int b) {
  return TColor(r & 0xFF) | TColor(g & 0xFF) << 8 | TColor(b & 0xFF) << 16;
}
constexpr TColor clBlack = RGB(0, 0, 0);
constexpr TColor clWhite = RGB(255, 255, 255);
constexpr TColor clRed = RGB(255, 0, 0);
constexpr TColor clBlue = RGB(0, 0, 255);
// The special colour of a point drawn in its series' colour.
constexpr TColor clTeeColor = 0x20000000;
QColor ToQColor(TColor color);

class TChart;

// The vertical axes a series is drawn against. Every series of a chart shares one value
// scale; the right axis shows it too while a series is drawn against that axis.
enum TVertAxis { aLeftAxis, aRightAxis, aBothVertAxis };

// One series: its points, title and colour. A series shows in the chart it is added to.
class TChartSeries {
 public:
  TChartSeries() = default;
  virtual ~TChartSeries();
  TChartSeries(const TChartSeries&) = delete;
  TChartSeries& operator=(const TChartSeries&) = delete;

  // Moves the series into chart (nullptr: out of any).
  void SetParentChart(TChart* chart);
  TChart* ParentChart() const { return chart_; }

  // Removes every point.
  void Clear();
  // Appends one point and returns its index.
  int Add(double value, const AnsiString& label = AnsiString(), TColor color = clTeeColor);
  int Count() const { return int(points_.size()); }
  double YValue(int index) const { return points_.at(std::size_t(index)).Y; }
  const AnsiString& XLabel(int index) const { return points_.at(std::size_t(index)).Label; }
  // The colour the point is drawn in: its own, or the series' colour for clTeeColor.
  TColor ValueColor(int index) const;

  const AnsiString& Title() const { return title_; }
  void SetTitle(const AnsiString& title);
  TColor SeriesColor() const { return seriesColor_; }
  void SetSeriesColor(TColor color);
  bool ShowInLegend() const { return showInLegend_; }
  void SetShowInLegend(bool show);
  // Value marks (the point's value written by the point).
  bool MarksVisible() const { return marksVisible_; }
  void SetMarksVisible(bool visible);
  // The name of the y values ("Bar", "Y"); kept for the look of a designed series.
  const AnsiString& YValuesName() const { return yValuesName_; }
  void SetYValuesName(const AnsiString& name) { yValuesName_ = name; }
  TVertAxis VertAxis() const { return vertAxis_; }
  void SetVertAxis(TVertAxis axis);

 protected:
  void Changed();

 private:
  friend class TChart;
  struct Point {
    double Y;
    AnsiString Label;
    TColor Color;
  };
  TChart* chart_ = nullptr;
  std::vector<Point> points_;
  AnsiString title_;
  AnsiString yValuesName_ = "Y";
  TColor seriesColor_ = clRed;
  TVertAxis vertAxis_ = aLeftAxis;
  bool showInLegend_ = true;
  bool marksVisible_ = false;
};

// Bars, one per point, in the order added, each in its point's colour.
class TBarSeries : public TChartSeries {
 public:
  TBarSeries();
  // Distance in pixels between a bar's top and its mark.
  int MarksArrowLength() const { return arrowLength_; }
  void SetMarksArrowLength(int length);
  // Width of a bar in percent of the space of one point.
  int BarWidthPercent() const { return barWidthPercent_; }
  void SetBarWidthPercent(int percent);

 private:
  int arrowLength_ = 8;
  int barWidthPercent_ = 70;
};

// A plain line through the points, point i over bar i.
class TFastLineSeries : public TChartSeries {
 public:
  TFastLineSeries();
  int PenWidth() const { return penWidth_; }
  void SetPenWidth(int width);

 private:
  int penWidth_ = 1;
};

class TChart : public QWidget {
  Q_OBJECT
 public:
  explicit TChart(QWidget* parent = nullptr);
  ~TChart() override;

  int SeriesCount() const { return int(series_.size()); }
  TChartSeries* Series(int index) const { return series_.at(std::size_t(index)); }

  AnsiString LeftAxisTitle() const;
  void SetLeftAxisTitle(const AnsiString& caption);
  // Labels and titles of the left and bottom axes, and the legend text: family and
  // character height in pixels. The right axis keeps the pack's own labels font.
  void SetAxisLabelsFont(const QString& family, int pixelHeight, TColor color);
  void SetLegendFont(const QString& family, int pixelHeight, TColor color);
  void SetMarksFont(const QString& family, int pixelHeight);
  // Legend at the bottom, its entries in reverse order of the series when inverted.
  void SetLegendInverted(bool inverted);
  bool LegendInverted() const { return legendInverted_; }
  void SetTitleVisible(bool visible);
  // Zooming by dragging a rectangle with the left button (right button: back), animated.
  void SetZoomEnabled(bool enabled);
  void SetAnimatedZoom(bool animated) { animatedZoom_ = animated; }
  bool AnimatedZoom() const { return animatedZoom_; }

  // Print margins in percent of the page: left, top, right, bottom.
  void SetPrintMargins(int left, int top, int right, int bottom);
  QMargins PrintMargins() const { return printMargins_; }
  // Non-proportional printing stretches the chart over the page less its margins.
  void SetPrintProportional(bool proportional) { printProportional_ = proportional; }
  bool PrintProportional() const { return printProportional_; }
  // Draws the chart on a page whose printable area is page, with dpi dots per inch: the
  // chart is laid out anew for the size it gets there (fonts keep their size on paper).
  void PrintOnPage(QPainter& painter, const QRectF& page, double dpi);

  // The Qt chart as it stands after the points' changes.
  QChart& Chart();
  // The right axis (shown while a series is drawn against it).
  const QAbstractAxis& RightAxis() const;
  QChartView& View() { return *view_; }

  // Builds the Qt series again from the points now (otherwise done when needed).
  void Refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  friend class TChartSeries;
  void Attach(TChartSeries* series);
  void Detach(TChartSeries* series);
  void Invalidate();
  void Rebuild();

  QChart* chart_;
  QChartView* view_;
  QAbstractAxis* rightAxis_ = nullptr;
  std::vector<TChartSeries*> series_;
  bool dirty_ = true;
  bool legendInverted_ = false;
  bool animatedZoom_ = false;
  bool printProportional_ = true;
  QMargins printMargins_{15, 15, 15, 15};
  QFont marksFont_;
};

// The print preview of a chart, modal, owned by owner: printer choice and set-up, paper
// orientation, page set-up with margins, print and close. Shown through the Interaction
// seam (window object name "ChartPreview").
void ChartPreview(QWidget* owner, TChart& chart);

}  // namespace chart
