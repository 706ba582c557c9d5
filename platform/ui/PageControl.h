// TPageControl: the class library's page control over QTabWidget. Its tab sheets keep
// their place in tab order whether their tab is visible or not; the active page index is
// the sheet's own index (0, 1, ...) and -1 when no tab is visible. Each sheet's OnShow
// runs whenever the sheet comes onto the screen: when its tab is selected, and when the
// page control itself comes into view with it active.
//
// Invariant: the QTabWidget holds exactly the sheets whose tab is visible, in sheet order;
// a sheet whose tab is hidden is parked, hidden, as a child of the page control.
#pragma once

#include <QString>
#include <QTabWidget>
#include <functional>
#include <vector>

namespace ui {

class TPageControl : public QTabWidget {
  Q_OBJECT
 public:
  explicit TPageControl(QWidget* parent = nullptr);

  // Takes the tabs built from the form's layout as its sheets (after setupUi).
  void AdoptSheets();

  int PageCount() const { return int(sheets_.size()); }
  QWidget* Page(int index) const;
  int IndexOfSheet(const QWidget* sheet) const;

  void SetTabVisible(int index, bool visible);
  bool TabVisible(int index) const;

  int ActivePageIndex() const;
  void SetActivePageIndex(int index);

  // Runs when the sheet comes onto the screen.
  void SetOnShow(int index, std::function<void()> handler);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Sheet {
    QWidget* widget = nullptr;
    QString caption;
    QIcon icon;
    bool tabVisible = true;
    std::function<void()> onShow;
  };
  std::vector<Sheet> sheets_;
};

}  // namespace ui
