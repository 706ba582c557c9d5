// The chart pack on Qt Charts. Bars are one QStackedBarSeries with one bar set per colour
// (a bar stands in its own colour's set, the other sets hold 0 there), so each category has
// one full-width bar in any colour and its value mark above it; Qt writes no mark for a
// zero segment, which is also why a bar of value 0 shows none. Lines are QLineSeries over
// the same category axis, so point i of a line stands over bar i.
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
#include <QStackedBarSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "rtl/SysUtils.h"
#include "ui/Interaction.h"
#include "ui/Text.h"

namespace chart {

QColor ToQColor(TColor color) {
  return QColor(int(color & 0xFF), int(color >> 8 & 0xFF), int(color >> 16 & 0xFF));
}

// ---- series ------------------------------------------------------------------------------

TChartSeries::~TChartSeries() { SetParentChart(nullptr); }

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

int TChartSeries::Add(double value, const AnsiString& label, TColor color) {
  points_.push_back(Point{value, label, color});
  Changed();
  return Count() - 1;
}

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

void TChartSeries::SetMarksVisible(bool visible) {
  marksVisible_ = visible;
  Changed();
}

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

QValueAxis* LeftAxis(QChart& chart) {
  const auto axes = chart.axes(Qt::Vertical);
  return axes.isEmpty() ? nullptr : static_cast<QValueAxis*>(axes.first());
}

QBarCategoryAxis* BottomAxis(QChart& chart) {
  const auto axes = chart.axes(Qt::Horizontal);
  return axes.isEmpty() ? nullptr : static_cast<QBarCategoryAxis*>(axes.first());
}

}  // namespace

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
  chart_->setPlotAreaBackgroundBrush(Qt::white);
  chart_->setPlotAreaBackgroundVisible(true);
  chart_->legend()->setAlignment(Qt::AlignBottom);
  chart_->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);

  auto* x = new QBarCategoryAxis;
  auto* y = new QValueAxis;
  y->setLabelFormat(QStringLiteral("%g"));
  chart_->addAxis(x, Qt::AlignBottom);
  chart_->addAxis(y, Qt::AlignLeft);
  SetZoomEnabled(true);
  Rebuild();
}

TChart::~TChart() {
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

QChart& TChart::Chart() {
  if (dirty_) Rebuild();
  return *chart_;
}

void TChart::Refresh() { Rebuild(); }

void TChart::showEvent(QShowEvent* event) {
  if (dirty_) Rebuild();
  QWidget::showEvent(event);
}

void TChart::paintEvent(QPaintEvent* event) {
  if (dirty_) Rebuild();
  QWidget::paintEvent(event);
}

void TChart::Rebuild() {
  dirty_ = false;
  chart_->setAnimationOptions(QChart::NoAnimation);
  chart_->removeAllSeries();
  chart_->setLocalizeNumbers(true);
  chart_->setLocale(rtl::DecimalSeparator() == ',' ? QLocale(QLocale::Russian, QLocale::Russia) : QLocale::c());

  QBarCategoryAxis* x = BottomAxis(*chart_);
  QValueAxis* y = LeftAxis(*chart_);
  int categories = 0;
  double lo = 0, hi = 0;
  for (const TChartSeries* s : series_) {
    categories = std::max(categories, s->Count());
    for (int i = 0; i < s->Count(); ++i) {
      const double v = s->YValue(i);
      if (!std::isfinite(v)) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  x->clear();
  QStringList names;
  for (int i = 0; i < categories; ++i) names << QString::number(i + 1);
  x->append(names);

  for (TChartSeries* s : series_) {
    QAbstractSeries* made = nullptr;
    if (auto* bars = dynamic_cast<TBarSeries*>(s)) {
      auto* q = new QStackedBarSeries;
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
      q->setLabelsVisible(s->MarksVisible());
      q->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
      q->setLabelsFormat(QStringLiteral("@value"));
      made = q;
    } else {
      auto* q = new QLineSeries;
      q->setName(ui::ToQString(s->Title()));
      QPen pen(ToQColor(s->SeriesColor()));
      if (auto* line = dynamic_cast<TFastLineSeries*>(s)) pen.setWidth(line->PenWidth());
      q->setPen(pen);
      q->setPointLabelsVisible(s->MarksVisible());
      for (int i = 0; i < s->Count(); ++i) q->append(i, s->YValue(i));
      made = q;
    }
    chart_->addSeries(made);
    made->attachAxis(x);
    made->attachAxis(y);
    const auto markers = chart_->legend()->markers(made);
    for (int i = 0; i < markers.size(); ++i) markers[i]->setVisible(s->ShowInLegend() && i == 0);
  }

  // Room above the highest bar for its mark, and a range of round numbers.
  const double span = hi - lo > 0 ? hi - lo : 1.0;
  y->setRange(lo < 0 ? lo - span * 0.1 : 0.0, hi + span * 0.15);
  y->applyNiceNumbers();
}

void TChart::PrintOnPage(QPainter& painter, const QRectF& page, double dpi) {
  if (dirty_) Rebuild();
  QRectF target = page.adjusted(page.width() * printMargins_.left() / 100.0,
                                page.height() * printMargins_.top() / 100.0,
                                -page.width() * printMargins_.right() / 100.0,
                                -page.height() * printMargins_.bottom() / 100.0);
  if (printProportional_ && view_->width() > 0 && view_->height() > 0) {
    QSizeF fitted = QSizeF(view_->size()).scaled(target.size(), Qt::KeepAspectRatio);
    QRectF centred(QPointF(), fitted);
    centred.moveCenter(target.center());
    target = centred;
  }
  // Lay the chart out for its size on paper in screen pixels, so that its texts keep their
  // size instead of growing with the page; then put the view's own layout back.
  const double scale = dpi > 0 ? dpi / 96.0 : 1.0;
  const QSizeF logical(target.width() / scale, target.height() / scale);
  const QRectF onScreen = chart_->geometry();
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
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&chart](QPrinter* p) {
    QPainter painter(p);
    const QRectF page(QPointF(), p->pageRect(QPrinter::DevicePixel).size());
    chart.PrintOnPage(painter, page, p->resolution());
  });
  ui::CurrentInteraction().ShowModal(dialog);
}

}  // namespace chart
