// The chart pack on Qt Charts. Bars are one QStackedBarSeries with one bar set per colour
// (a bar stands in its own colour's set, the other sets hold 0 there), so each category has
// one full-width bar in any colour; the value marks are the point labels of an invisible
// QScatterSeries on the bar ends. Lines are QLineSeries over the same category axis, so
// point i of a line stands over bar i.
#include "chart/Chart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScatterSeries>
#include <QStackedBarSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "rtl/SysUtils.h"
#include "ui/Interaction.h"
#include "ui/Text.h"

namespace chart {

// TColor keeps red in the low byte, so clBlue (0xFF0000) comes out as QColor(0, 0, 255). Bits
// above the low 24 are dropped: clTeeColor (0x20000000) would turn into plain black, so a point's
// colour has to go through ValueColor before it gets here.
QColor ToQColor(TColor color) {
  return QColor(int(color & 0xFF), int(color >> 8 & 0xFF), int(color >> 16 & 0xFF));
}

// ---- series ------------------------------------------------------------------------------

TChartSeries::~TChartSeries() { SetParentChart(nullptr); }

// Keeps both ends of the link in step: the old chart drops its pointer before the new one takes
// it. The early return for an unchanged chart keeps a series from being listed twice. The
// destructor calls this with nullptr, so a chart is never left holding a dead series.
void TChartSeries::SetParentChart(TChart* chart) {
  if (chart_ == chart) return;
  if (chart_) chart_->Detach(this);
  chart_ = chart;
  if (chart_) chart_->Attach(this);
}

void TChartSeries::Clear() {
  points_.clear();
  Changed();
}

// Points are only appended or cleared as a whole, so the returned index stays good until Clear.
int TChartSeries::Add(double value, const AnsiString& label, TColor color) {
  points_.push_back(Point{value, label, color});
  Changed();
  return Count() - 1;
}

// Throws std::out_of_range for an index outside 0 to Count() - 1, through at(). The series colour
// is looked up on each call, so a later SetSeriesColor also recolours the points added with
// clTeeColor.
TColor TChartSeries::ValueColor(int index) const {
  const TColor c = points_.at(std::size_t(index)).Color;
  return c == clTeeColor ? seriesColor_ : c;
}

void TChartSeries::SetTitle(const AnsiString& title) {
  title_ = title;
  Changed();
}

void TChartSeries::SetSeriesColor(TColor color) {
  seriesColor_ = color;
  Changed();
}

void TChartSeries::SetShowInLegend(bool show) {
  showInLegend_ = show;
  Changed();
}

void TChartSeries::SetVertAxis(TVertAxis axis) {
  vertAxis_ = axis;
  Changed();
}

void TChartSeries::SetMarksVisible(bool visible) {
  marksVisible_ = visible;
  Changed();
}

// Does nothing for a series outside a chart; its changes are picked up when Attach invalidates the
// chart it joins.
void TChartSeries::Changed() {
  if (chart_) chart_->Invalidate();
}

TBarSeries::TBarSeries() {
  SetMarksVisible(true);
  SetYValuesName("Bar");
}

void TBarSeries::SetMarksArrowLength(int length) {
  arrowLength_ = length;
  Changed();
}

// Out-of-range widths are pulled in rather than refused: 0 becomes 1 and 250 becomes 100. Rebuild
// divides by 100, so Qt gets 0.01 to 1.0 of a category.
void TBarSeries::SetBarWidthPercent(int percent) {
  barWidthPercent_ = std::clamp(percent, 1, 100);
  Changed();
}

TFastLineSeries::TFastLineSeries() { SetMarksVisible(false); }

void TFastLineSeries::SetPenWidth(int width) {
  penWidth_ = width;
  Changed();
}

// ---- the chart control -----------------------------------------------------------------

namespace {

// The chart's view: rubber-band zoom, animated only while a zoom runs (a rebuild of the
// series is drawn at once, never as an animation).
class ChartView : public QChartView {
 public:
  ChartView(QChart* chart, TChart& owner, QWidget* parent) : QChartView(chart, parent), owner_(owner) {}

 protected:
  // The base class performs the zoom inside its release handler, so the animation must be switched
  // on before that call. It stays on afterwards until the next Rebuild switches it off.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (owner_.AnimatedZoom()) chart()->setAnimationOptions(QChart::GridAxisAnimations);
    QChartView::mouseReleaseEvent(event);
  }

 private:
  TChart& owner_;
};

QFont PixelFont(const QString& family, int pixelHeight) {
  QFont font(family);
  font.setPixelSize(pixelHeight);
  return font;
}

// Picks by alignment because the right axis is vertical too. The unchecked cast holds because the
// constructor adds only QValueAxis objects vertically; an axis of another type on the left would
// break it.
QValueAxis* LeftAxis(QChart& chart) {
  for (QAbstractAxis* axis : chart.axes(Qt::Vertical))
    if (axis->alignment() == Qt::AlignLeft) return static_cast<QValueAxis*>(axis);
  return nullptr;
}

// Relies on the constructor's single horizontal axis being a QBarCategoryAxis.
QBarCategoryAxis* BottomAxis(QChart& chart) {
  const auto axes = chart.axes(Qt::Horizontal);
  return axes.isEmpty() ? nullptr : static_cast<QBarCategoryAxis*>(axes.first());
}

}  // namespace

// The three axes must be in the chart and rightAxis_ set before the closing Rebuild, which uses
// them without a null check. The chart takes ownership of axes passed to addAxis, so they are not
// deleted here.
TChart::TChart(QWidget* parent) : QWidget(parent), chart_(new QChart) {
  view_ = new ChartView(chart_, *this, this);
  view_->setObjectName(QStringLiteral("ChartView"));
  view_->setRenderHint(QPainter::Antialiasing);
  view_->setFrameShape(QFrame::NoFrame);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);

  chart_->setAnimationOptions(QChart::NoAnimation);
  chart_->setBackgroundBrush(Qt::white);
  chart_->setBackgroundRoundness(0);
  chart_->layout()->setContentsMargins(0, 0, 0, 0);
  chart_->setMargins(QMargins(6, 12, 14, 4));
  chart_->setPlotAreaBackgroundBrush(Qt::white);
  chart_->setPlotAreaBackgroundVisible(true);
  chart_->legend()->setAlignment(Qt::AlignBottom);
  chart_->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);

  auto* x = new QBarCategoryAxis;
  auto* y = new QValueAxis;
  auto* right = new QValueAxis;
  chart_->addAxis(x, Qt::AlignBottom);
  chart_->addAxis(y, Qt::AlignLeft);
  // The right axis repeats the left one's scale; it draws no grid of its own.
  chart_->addAxis(right, Qt::AlignRight);
  right->setGridLineVisible(false);
  right->setLabelsFont(PixelFont(QStringLiteral("Arial"), 11));
  right->setLabelsColor(Qt::black);
  right->setVisible(false);
  rightAxis_ = right;
  SetZoomEnabled(true);
  Rebuild();
}

TChart::~TChart() {
  // The chart does not own its series. Clearing their back pointers keeps a series that outlives
  // the chart from calling Detach on a destroyed object.
  for (TChartSeries* s : series_) s->chart_ = nullptr;
}

void TChart::Attach(TChartSeries* series) {
  series_.push_back(series);
  Invalidate();
}

void TChart::Detach(TChartSeries* series) {
  series_.erase(std::remove(series_.begin(), series_.end(), series), series_.end());
  Invalidate();
}

// Only the first change after a rebuild schedules a repaint; further ones return at once. Adding a
// hundred points in a row therefore costs one Rebuild, not a hundred.
void TChart::Invalidate() {
  if (dirty_) return;
  dirty_ = true;
  update();
}

AnsiString TChart::LeftAxisTitle() const {
  QValueAxis* y = LeftAxis(*chart_);
  return y ? ui::ToAnsi(y->titleText()) : AnsiString();
}

void TChart::SetLeftAxisTitle(const AnsiString& caption) {
  if (QValueAxis* y = LeftAxis(*chart_)) y->setTitleText(ui::ToQString(caption));
}

void TChart::SetAxisLabelsFont(const QString& family, int pixelHeight, TColor color) {
  for (QAbstractAxis* axis : chart_->axes()) {
    if (axis == rightAxis_) continue;
    axis->setLabelsFont(PixelFont(family, pixelHeight));
    axis->setLabelsColor(ToQColor(color));
    axis->setTitleFont(PixelFont(family, pixelHeight));
    axis->setTitleBrush(ToQColor(color));
  }
}

void TChart::SetLegendFont(const QString& family, int pixelHeight, TColor color) {
  chart_->legend()->setFont(PixelFont(family, pixelHeight));
  chart_->legend()->setLabelColor(ToQColor(color));
}

// The font is stored rather than applied, because the series that draw the marks are created anew
// by each Rebuild. Axis and legend fonts can be set directly, since those objects survive it.
void TChart::SetMarksFont(const QString& family, int pixelHeight) {
  marksFont_ = PixelFont(family, pixelHeight);
  Invalidate();
}

void TChart::SetLegendInverted(bool inverted) {
  legendInverted_ = inverted;
  chart_->legend()->setReverseMarkers(inverted);
}

void TChart::SetTitleVisible(bool visible) {
  if (!visible) chart_->setTitle(QString());
}

void TChart::SetZoomEnabled(bool enabled) {
  view_->setRubberBand(enabled ? QChartView::RectangleRubberBand : QChartView::NoRubberBand);
}

void TChart::SetPrintMargins(int left, int top, int right, int bottom) {
  printMargins_ = QMargins(left, top, right, bottom);
}

// Pending changes are built in first. Pointers to Qt series taken from the result last only until
// the next Rebuild, which deletes them.
QChart& TChart::Chart() {
  if (dirty_) Rebuild();
  return *chart_;
}

const QAbstractAxis& TChart::RightAxis() const { return *rightAxis_; }

void TChart::Refresh() { Rebuild(); }

void TChart::showEvent(QShowEvent* event) {
  if (dirty_) Rebuild();
  QWidget::showEvent(event);
}

void TChart::paintEvent(QPaintEvent* event) {
  if (dirty_) Rebuild();
  QWidget::paintEvent(event);
}

// Works in passes: measure the points, rename the categories, make one Qt series per model series,
// add the value marks, then choose the value scale for both vertical axes.
void TChart::Rebuild() {
  dirty_ = false;
  chart_->setAnimationOptions(QChart::NoAnimation);
  // Deletes the Qt series but leaves the axes in the chart, which is why each new series is
  // attached to them again below.
  chart_->removeAllSeries();
  chart_->setLocalizeNumbers(true);
  // Axis numbers follow the program's decimal separator: a comma selects the Russian locale,
  // anything else the C locale.
  chart_->setLocale(rtl::DecimalSeparator() == ',' ? QLocale(QLocale::Russian, QLocale::Russia) : QLocale::c());

  QBarCategoryAxis* x = BottomAxis(*chart_);
  QValueAxis* y = LeftAxis(*chart_);
  int categories = 0;
  // Both limits start at 0, so the scale always includes the zero line: values 5 and 8 give lo 0
  // and hi 8.
  double lo = 0, hi = 0;
  bool any = false;
  for (const TChartSeries* s : series_) {
    categories = std::max(categories, s->Count());
    for (int i = 0; i < s->Count(); ++i) {
      const double v = s->YValue(i);
      // A NaN or infinity would spoil the logarithm and the step worked out below, so it has no
      // say in the range.
      if (!std::isfinite(v)) continue;
      any = true;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  x->clear();
  QStringList names;
  // Category names must be unique on a QBarCategoryAxis, so running numbers are used instead of
  // the points' labels, which may repeat. The longest series sets how many there are.
  for (int i = 0; i < categories; ++i) names << QString::number(i + 1);
  x->append(names);

  std::vector<const TBarSeries*> marks;
  for (TChartSeries* s : series_) {
    QAbstractSeries* made = nullptr;
    if (auto* bars = dynamic_cast<TBarSeries*>(s)) {
      auto* q = new QStackedBarSeries;
      // Distinct colours in order of first use. Values 3, 5, 4 in red, blue, red give two sets:
      // red 3, 0, 4 and blue 0, 5, 0. Stacking the zeros adds nothing to a bar's height.
      std::vector<TColor> colours;
      for (int i = 0; i < s->Count(); ++i)
        if (std::find(colours.begin(), colours.end(), s->ValueColor(i)) == colours.end())
          colours.push_back(s->ValueColor(i));
      for (TColor c : colours) {
        auto* set = new QBarSet(ui::ToQString(s->Title()));
        set->setColor(ToQColor(c));
        set->setBorderColor(ToQColor(c).darker(130));
        set->setLabelColor(Qt::black);
        for (int i = 0; i < s->Count(); ++i) set->append(s->ValueColor(i) == c ? s->YValue(i) : 0.0);
        q->append(set);
      }
      q->setBarWidth(bars->BarWidthPercent() / 100.0);
      q->setLabelsVisible(false);
      made = q;
      if (s->MarksVisible()) marks.push_back(bars);
    } else {
      auto* q = new QLineSeries;
      q->setName(ui::ToQString(s->Title()));
      QPen pen(ToQColor(s->SeriesColor()));
      if (auto* line = dynamic_cast<TFastLineSeries*>(s)) pen.setWidth(line->PenWidth());
      q->setPen(pen);
      q->setPointLabelsVisible(s->MarksVisible());
      // Category i is centred on x = i, so the plain index puts the point over the middle of the
      // bar.
      for (int i = 0; i < s->Count(); ++i) q->append(i, s->YValue(i));
      made = q;
    }
    chart_->addSeries(made);
    // An axis can be attached only once the series is in the chart, so addSeries comes first. The
    // right axis gets no series; its scale is copied at the end.
    made->attachAxis(x);
    made->attachAxis(y);
    const auto markers = chart_->legend()->markers(made);
    // A bar series has one marker per colour set. Showing only the first leaves one legend entry
    // per series, in the colour of its first point.
    for (int i = 0; i < markers.size(); ++i) markers[i]->setVisible(s->ShowInLegend() && i == 0);
  }
  // Value marks: each bar's value written MarksArrowLength pixels above its end, by the
  // labels of invisible points (a marker as tall as twice that length) on the bar ends.
  for (const TBarSeries* bars : marks) {
    auto* q = new QScatterSeries;
    q->setMarkerSize(2.0 * bars->MarksArrowLength());
    q->setColor(Qt::transparent);
    q->setBorderColor(Qt::transparent);
    q->setPointLabelsVisible(true);
    q->setPointLabelsFormat(QStringLiteral("@yPoint"));
    q->setPointLabelsColor(Qt::black);
    q->setPointLabelsFont(marksFont_);
    q->setPointLabelsClipping(false);
    for (int i = 0; i < bars->Count(); ++i) q->append(i, bars->YValue(i));
    chart_->addSeries(q);
    q->attachAxis(x);
    q->attachAxis(y);
    for (QLegendMarker* m : chart_->legend()->markers(q)) m->setVisible(false);
  }

  // Room above the highest bar for its mark, and a range of round numbers: a step of 1, 2
  // or 5 times a power of ten giving about six intervals, as many decimals as the step needs.
  const double span = hi - lo > 0 ? hi - lo : 1.0;
  // An empty chart shows 0 to 10.
  const double top = any ? hi + span * 0.15 : 10.0, bottom = lo < 0 ? lo - span * 0.1 : 0.0;
  // With values from 0 to 8, top is 9.2, rough about 1.53 and power 1, so the step becomes 2. The
  // difference is always positive, because lo is never above 0, hi never below it and span never
  // 0; the logarithm is therefore defined.
  const double rough = (top - bottom) / 6;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power;
  // The factor 10 covers a rough step above 5 times the power: values down to -4 give rough about
  // 0.83 and power 0.1, hence a step of 1.
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= rough) {
      step = m * power;
      break;
    }
  // Widens both ends to whole steps so that ticks fall on round numbers: 9.2 with step 2 ends at
  // 10, and -4.4 with step 1 starts at -5.
  const double first = std::floor(bottom / step) * step, last = std::ceil(top / step) * step;
  y->setRange(first, last);
  // Rounded, not truncated, because the quotient may land just under a whole number. Both ends
  // count: 0 to 10 by 2 gives 6 ticks.
  y->setTickCount(int(std::lround((last - first) / step)) + 1);
  int decimals = 0;
  // Adds decimals until the scaled step is whole within 1e-6, at most six. A step of 0.05 needs 2,
  // which makes the label format "%.2f".
  while (decimals < 6 && std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-6)
    ++decimals;
  y->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));

  auto* right = static_cast<QValueAxis*>(rightAxis_);
  right->setRange(first, last);
  right->setTickCount(y->tickCount());
  right->setLabelFormat(y->labelFormat());
  right->setVisible(std::any_of(series_.begin(), series_.end(),
                                [](const TChartSeries* s) { return s->VertAxis() != aLeftAxis; }));
}

void TChart::PrintOnPage(QPainter& painter, const QRectF& page, double dpi) {
  if (dirty_) Rebuild();
  // Margins are percentages of the page, so at 15 a page 1000 units wide leaves 700 in the middle.
  QRectF target = page.adjusted(page.width() * printMargins_.left() / 100.0,
                                page.height() * printMargins_.top() / 100.0,
                                -page.width() * printMargins_.right() / 100.0,
                                -page.height() * printMargins_.bottom() / 100.0);
  // Fits the control's own proportions into the area and centres the result. A control without a
  // size has no proportions to keep, so the whole area is used.
  if (printProportional_ && width() > 0 && height() > 0) {
    QSizeF fitted = QSizeF(size()).scaled(target.size(), Qt::KeepAspectRatio);
    QRectF centred(QPointF(), fitted);
    centred.moveCenter(target.center());
    target = centred;
  }
  // Lay the chart out for its size on paper in screen pixels, so that its texts keep their
  // size instead of growing with the page; then put the view's own layout back.
  const double scale = dpi > 0 ? dpi / 96.0 : 1.0;
  // At 600 dpi the scale is 6.25, so a target 6250 dots wide is laid out as 1000 screen pixels.
  const QSizeF logical(target.width() / scale, target.height() / scale);
  // A chart never shown has no layout of its own yet: it gets the control's size back.
  QRectF onScreen = chart_->geometry();
  if (onScreen.isEmpty()) onScreen = QRectF(QPointF(), QSizeF(size()));
  // A layout change is normally applied later, from the event loop. Activating it here makes the
  // render below see the paper size; the second activation does the same for the restored screen
  // size.
  chart_->setGeometry(QRectF(QPointF(), logical));
  chart_->layout()->activate();
  chart_->scene()->render(&painter, target, QRectF(QPointF(), logical), Qt::IgnoreAspectRatio);
  chart_->setGeometry(onScreen);
  chart_->layout()->activate();
}

// ---- print preview ---------------------------------------------------------------------

void ChartPreview(QWidget* owner, TChart& chart) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(QPageLayout::Landscape);
  QPrintPreviewDialog dialog(&printer, owner);
  dialog.setObjectName(QStringLiteral("ChartPreview"));
  dialog.setWindowTitle(QStringLiteral("Предварительный просмотр"));
  // The preview asks for the page again whenever its set-up changes, so size and resolution are
  // read from the printer each time. The page starts at 0, 0 because the painter's origin is
  // already the corner of the printable area. Capturing chart by reference holds because the
  // dialog is destroyed before this function returns.
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&chart](QPrinter* p) {
    QPainter painter(p);
    const QRectF page(QPointF(), p->pageRect(QPrinter::DevicePixel).size());
    chart.PrintOnPage(painter, page, p->resolution());
  });
  ui::CurrentInteraction().ShowModal(dialog);
}

}  // namespace chart
