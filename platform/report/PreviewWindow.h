// The modal preview window: the prepared pages one below the other, opening on one whole
// page, with zoom, print, help and close and nothing else. Its size and position are kept
// between runs in the report tool's own QSettings ("klv"/"report", group "Preview").
#pragma once

#include <QDialog>

class QScrollArea;
class QToolButton;

namespace report {

class TfrReport;
class PageView;

class PreviewWindow : public QDialog {
  Q_OBJECT
 public:
  explicit PreviewWindow(TfrReport& report, QWidget* parent = nullptr);
  ~PreviewWindow() override;

  enum class Zoom { OnePage, PageWidth, Percent };
  void SetZoom(Zoom mode, int percent = 100);
  double Scale() const;          // device pixels per unit
  QSize PageSizePixels() const;  // one page at the current scale
  QScrollArea* ScrollArea() const { return scroll_; }
  TfrReport& Report() const { return report_; }

  static QString SettingsGroup() { return QStringLiteral("Preview"); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void ApplyZoom();

  TfrReport& report_;
  PageView* view_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  Zoom zoom_ = Zoom::OnePage;
  int percent_ = 100;
};

}  // namespace report
