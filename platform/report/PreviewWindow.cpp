// The preview: a scroll area over a widget that paints only the pages in view, so a report
// of hundreds of pages opens at once.
#include "report/PreviewWindow.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

#include "report/Components.h"
#include "report/PainterRenderer.h"

namespace report {

// PageView uses the gap both to size itself and to place pages, and ApplyZoom takes it off twice
// when fitting, so all three must keep using this one constant.
inline constexpr int kPageGap = 10;  // pixels between pages and round them

// Draws straight from the prepared report it refers to, so that report must outlive the widget.
// SetScale fixes the widget's full size and the scroll area then moves it about; each paint works
// out from the exposed rectangle which pages to render.
class PageView : public QWidget {
 public:
  explicit PageView(const PreparedReport& report, QWidget* parent) : QWidget(parent), report_(report) {
    // Qt no longer clears the background before a paint, so paintEvent has to cover every exposed
    // pixel itself; its dark fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  void SetScale(double pxPerUnit) {
    scale_ = pxPerUnit;
    int n = static_cast<int>(report_.pages.size());
    QSize page = PageSize();
    // One gap above each page and one after the last: 3 pages 800 pixels high need 3 * 810 + 10 =
    // 2440 pixels.
    setFixedSize(page.width() + 2 * kPageGap, n * (page.height() + kPageGap) + kPageGap);
    update();
  }
  QSize PageSize() const {
    // Sizing and painting both take this rounded size, so page positions can't drift from the
    // widget's height over a long report.
    return QSize(static_cast<int>(std::lround(report_.page.WidthUnits() * scale_)),
                 static_cast<int>(std::lround(report_.page.HeightUnits() * scale_)));
  }
  double Scale() const { return scale_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    p.fillRect(event->rect(), palette().dark());
    QSize page = PageSize();
    int step = page.height() + kPageGap;
    // With pages 800 high the step is 810. An exposed strip from 1700 to 2400 gives (1700 - 10) /
    // 810 = 2 and 2400 / 810 = 2, so just the third page is rendered. The clamps cover a strip
    // starting in the top gap and one reaching the bottom gap; with no pages last is -1 and the
    // loop doesn't run.
    int first = std::max(0, (event->rect().top() - kPageGap) / step);
    int last = std::min(static_cast<int>(report_.pages.size()) - 1, event->rect().bottom() / step);
    for (int i = first; i <= last; ++i) {
      QRect r(kPageGap, kPageGap + i * step, page.width(), page.height());
      p.fillRect(r, Qt::white);
      RenderPage(p, report_, i, r);
    }
  }

 private:
  const PreparedReport& report_;
  double scale_ = 1;
};

// The report must already be prepared, since Prepared() is dereferenced here and again in
// ApplyZoom.
PreviewWindow::PreviewWindow(TfrReport& report, QWidget* parent) : QDialog(parent), report_(report) {
  setWindowTitle(QStringLiteral("Предварительный просмотр"));
  setModal(true);
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QToolBar(this);
  layout->addWidget(bar);
  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignHCenter);
  scroll_->setBackgroundRole(QPalette::Dark);
  layout->addWidget(scroll_);
  view_ = new PageView(*report.Prepared(), scroll_);
  // The scroll area takes ownership of the view and leaves its size alone, so SetScale alone
  // decides how far one can scroll.
  scroll_->setWidget(view_);

  if (report.PreviewButtons & pbZoom) {
    auto* zoom = new QToolButton(bar);
    zoom->setObjectName(QStringLiteral("zoomButton"));
    zoom->setText(QStringLiteral("Масштаб"));
    zoom->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(zoom);
    menu->addAction(QStringLiteral("Вся страница"), this, [this] { SetZoom(Zoom::OnePage); });
    menu->addAction(QStringLiteral("По ширине"), this, [this] { SetZoom(Zoom::PageWidth); });
    // pct is captured by value because the action fires long after the loop variable is gone.
    for (int pct : {50, 75, 100, 150, 200})
      menu->addAction(QStringLiteral("%1%").arg(pct), this, [this, pct] { SetZoom(Zoom::Percent, pct); });
    zoom->setMenu(menu);
    bar->addWidget(zoom);
  }
  if (report.PreviewButtons & pbPrint) {
    QAction* print = bar->addAction(QStringLiteral("Печать"), this, [this] { report_.PrintPreparedReportDlg(); });
    print->setObjectName(QStringLiteral("printAction"));
  }
  if (report.PreviewButtons & pbHelp) {
    QAction* help = bar->addAction(QStringLiteral("Справка"), this, [this] { report_.Host().ShowHelp(); });
    help->setObjectName(QStringLiteral("helpAction"));
  }
  if (report.PreviewButtons & pbExit) {
    QAction* close = bar->addAction(QStringLiteral("Закрыть"), this, &QDialog::accept);
    close->setObjectName(QStringLiteral("closeAction"));
  }

  // The default zoom becomes Percent with percent_ still at its initial 100; a value other than
  // these two shows the whole page.
  zoom_ = report.InitialZoom == TfrPreviewZoom::pzPageWidth ? Zoom::PageWidth
          : report.InitialZoom == TfrPreviewZoom::pzDefault ? Zoom::Percent
                                                            : Zoom::OnePage;
  // This size holds until a saved geometry replaces it, so it must come before restoreGeometry.
  resize(900, 680);
  QSettings settings(QStringLiteral("klv"), QStringLiteral("report"));
  settings.beginGroup(SettingsGroup());
  QByteArray geometry = settings.value(QStringLiteral("geometry")).toByteArray();
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  ApplyZoom();
}

PreviewWindow::~PreviewWindow() = default;

// The mode is remembered as well as applied, because later resize and show events work out the
// scale again from it.
void PreviewWindow::SetZoom(Zoom mode, int percent) {
  zoom_ = mode;
  percent_ = percent;
  ApplyZoom();
}

double PreviewWindow::Scale() const { return view_->Scale(); }
QSize PreviewWindow::PageSizePixels() const { return view_->PageSize(); }

void PreviewWindow::ApplyZoom() {
  const PreparedReport& r = *report_.Prepared();
  QSize area = scroll_->viewport()->size();
  double w = r.page.WidthUnits(), h = r.page.HeightUnits();
  double scale = 1;
  switch (zoom_) {
    case Zoom::OnePage:
      // The smaller ratio wins so that both sides fit: a 900 x 640 viewport and a page of 1000 x
      // 700 units give min(0.88, 0.886) = 0.88.
      scale = std::min((area.width() - 2 * kPageGap) / w, (area.height() - 2 * kPageGap) / h);
      break;
    case Zoom::PageWidth:
      // The scroll bar's width is set aside even while the bar is hidden, so the page still fits
      // across once the bar appears.
      scale = (area.width() - 2 * kPageGap - scroll_->verticalScrollBar()->sizeHint().width()) / w;
      break;
    case Zoom::Percent:
      // Pixels per inch become pixels per millimetre, then per unit: at 96 dpi and 3.6 units per
      // mm, 100 percent is about 1.05 pixels per unit.
      scale = logicalDpiX() / 25.4 / kUnitsPerMm * percent_ / 100.0;
      break;
  }
  // A viewport narrower than the gaps would give a negative scale; the floor keeps the page size
  // positive.
  view_->SetScale(std::max(scale, 0.05));
}

void PreviewWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // A percentage doesn't depend on the window's size, so only the two fitting modes follow a
  // resize.
  if (zoom_ != Zoom::Percent) ApplyZoom();
}

void PreviewWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The scale from the constructor was based on a viewport the layout had not yet sized, so it is
  // worked out again once the window shows.
  ApplyZoom();
}

// Accepting and rejecting a dialog both end here, so the geometry is saved whichever way the user
// closes it.
void PreviewWindow::done(int result) {
  QSettings settings(QStringLiteral("klv"), QStringLiteral("report"));
  settings.beginGroup(SettingsGroup());
  settings.setValue(QStringLiteral("geometry"), saveGeometry());
  QDialog::done(result);
}

}  // namespace report
