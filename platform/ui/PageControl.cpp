// Page control with hideable tabs: hidden sheets leave the QTabWidget, so its current
// widget is always a sheet with a visible tab, or none.
#include "ui/PageControl.h"

#include <QEvent>

namespace ui {

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) {}

void TPageControl::AdoptSheets() {
  sheets_.clear();
  for (int i = 0; i < count(); ++i) {
    Sheet s;
    s.widget = widget(i);
    s.caption = tabText(i);
    s.icon = tabIcon(i);
    s.widget->installEventFilter(this);
    sheets_.push_back(std::move(s));
  }
}

QWidget* TPageControl::Page(int index) const {
  return index >= 0 && index < PageCount() ? sheets_[index].widget : nullptr;
}

int TPageControl::IndexOfSheet(const QWidget* sheet) const {
  for (int i = 0; i < PageCount(); ++i)
    if (sheets_[i].widget == sheet) return i;
  return -1;
}

bool TPageControl::TabVisible(int index) const {
  return index >= 0 && index < PageCount() && sheets_[index].tabVisible;
}

void TPageControl::SetTabVisible(int index, bool visible) {
  if (index < 0 || index >= PageCount() || sheets_[index].tabVisible == visible) return;
  Sheet& s = sheets_[index];
  s.tabVisible = visible;
  if (!visible) {
    removeTab(indexOf(s.widget));
    s.widget->hide();
    s.widget->setParent(this);
    s.widget->hide();
    return;
  }
  // Insert at its place among the visible sheets; an empty control makes it active.
  int position = 0;
  for (int i = 0; i < index; ++i)
    if (sheets_[i].tabVisible) ++position;
  insertTab(position, s.widget, s.icon, s.caption);
}

int TPageControl::ActivePageIndex() const { return IndexOfSheet(currentWidget()); }

void TPageControl::SetActivePageIndex(int index) {
  if (TabVisible(index)) setCurrentWidget(sheets_[index].widget);
}

void TPageControl::SetOnShow(int index, std::function<void()> handler) {
  if (index >= 0 && index < PageCount()) sheets_[index].onShow = std::move(handler);
}

bool TPageControl::eventFilter(QObject* watched, QEvent* event) {
  // A spontaneous show is the window system restoring the window, not the sheet coming
  // onto the screen.
  if (event->type() == QEvent::Show && !event->spontaneous()) {
    const int index = IndexOfSheet(static_cast<QWidget*>(watched));
    if (index >= 0 && sheets_[index].tabVisible && sheets_[index].onShow && isVisible())
      sheets_[index].onShow();
  }
  return QTabWidget::eventFilter(watched, event);
}

}  // namespace ui
