// Status bar panels as fixed-width sunken labels.
#include "ui/StatusBar.h"

#include <QLabel>

#include "ui/Text.h"

namespace ui {

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) { setSizeGripEnabled(true); }

// Replaces all panels, so earlier texts are lost and the new panels start empty.
void TStatusBar::SetPanels(const std::vector<int>& widths) {
  for (QLabel* l : panels_) {
    // removeWidget only takes the label out of the bar; the delete frees it.
    removeWidget(l);
    delete l;
  }
  panels_.clear();
  for (std::size_t i = 0; i < widths.size(); ++i) {
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("Panel%1").arg(i));
    label->setFixedWidth(widths[i]);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Plain text keeps a '<' in a panel's text from being read as markup.
    label->setTextFormat(Qt::PlainText);
    addWidget(label);
    panels_.push_back(label);
  }
}

int TStatusBar::PanelWidth(int index) const {
  return index >= 0 && index < PanelCount() ? panels_[index]->width() : 0;
}

void TStatusBar::SetPanelText(int index, std::string_view text) {
  if (index >= 0 && index < PanelCount()) panels_[index]->setText(ToQString(text));
}

// An index out of range gives an empty string, the same as an empty panel.
AnsiString TStatusBar::PanelText(int index) const {
  return index >= 0 && index < PanelCount() ? ToAnsi(panels_[index]->text()) : AnsiString();
}

}  // namespace ui
