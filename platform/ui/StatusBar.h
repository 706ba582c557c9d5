// TStatusBar: a status bar of fixed-width text panels (the main window has 450 and 50
// pixels), each set and read as AnsiString.
#pragma once

#include <QStatusBar>
#include <vector>

#include "rtl/AnsiString.h"

class QLabel;

namespace ui {

class TStatusBar : public QStatusBar {
  Q_OBJECT
 public:
  explicit TStatusBar(QWidget* parent = nullptr);

  void SetPanels(const std::vector<int>& widths);
  int PanelCount() const { return int(panels_.size()); }
  int PanelWidth(int index) const;
  void SetPanelText(int index, std::string_view text);
  AnsiString PanelText(int index) const;

 private:
  std::vector<QLabel*> panels_;
};

}  // namespace ui
