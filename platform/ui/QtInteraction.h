// The real Interaction: Qt message boxes with the class library's English button texts,
// Qt file dialogs without an overwrite question, QDialog::exec for modal windows and the
// desktop's opener (xdg-open) for documents.
#pragma once

#include "ui/Interaction.h"

namespace ui {

class QtInteraction : public Interaction {
 public:
  int Message(const MessageRequest& request) override;
  bool ChooseFile(const FileDialogRequest& request, QString& chosen) override;
  int ShowModal(QDialog& form) override;
  bool OpenDocument(const QString& path) override;
};

}  // namespace ui
