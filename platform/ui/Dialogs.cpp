// Message boxes and file dialogs of the class library, mapped onto the Interaction seam.
#include "ui/Dialogs.h"

#include <QFile>

#include "ui/Application.h"
#include "ui/Interaction.h"
#include "ui/Text.h"

namespace ui {

int MessageBox(std::string_view text, std::string_view caption, unsigned flags) {
  MessageRequest r;
  r.text = ToQString(text);
  r.caption = ToQString(caption);
  // The low hex digit picks the buttons and the next one the icon, so 0x0024 gives YesNo with
  // Question. Values not listed fall back to a lone OK button and no icon.
  switch (flags & 0x0F) {
    case MB_OKCANCEL: r.buttons = MessageButtons::OkCancel; break;
    case MB_YESNO: r.buttons = MessageButtons::YesNo; break;
    default: r.buttons = MessageButtons::Ok; break;
  }
  switch (flags & 0xF0) {
    case MB_ICONERROR: r.icon = MessageIcon::Error; break;
    case MB_ICONQUESTION: r.icon = MessageIcon::Question; break;
    case MB_ICONWARNING: r.icon = MessageIcon::Warning; break;
    case MB_ICONINFORMATION: r.icon = MessageIcon::Information; break;
    default: r.icon = MessageIcon::None; break;
  }
  // The modal result goes back unconverted. This works because mrOk, mrCancel, mrYes and mrNo have
  // the same numbers as IDOK, IDCANCEL, IDYES and IDNO (1, 2, 6, 7).
  return CurrentInteraction().Message(r);
}

void ShowMessage(std::string_view text) {
  MessageRequest r;
  r.text = ToQString(text);
  r.caption = Application ? ToQString(Application->Title()) : QString();
  r.icon = MessageIcon::None;
  r.buttons = MessageButtons::Ok;
  CurrentInteraction().Message(r);
}

bool TFileDialog::Execute() {
  FileDialogRequest r;
  r.kind = IsSave() ? FileDialogKind::Save : FileDialogKind::Open;
  r.filter = ToQString(Filter);
  r.filterIndex = FilterIndex;
  r.defaultExt = ToQString(DefaultExt);
  // Paths are file-system bytes, so they go through decodeName and encodeName, not through
  // ToQString like the texts.
  r.fileName = QFile::decodeName(QByteArray::fromStdString(FileName));
  r.initialDir = QFile::decodeName(QByteArray::fromStdString(InitialDir));
  r.title = ToQString(Title);
  QString chosen;
  // On cancel FileName keeps the value it had before the call.
  if (!CurrentInteraction().ChooseFile(r, chosen)) return false;
  FileName = QFile::encodeName(ApplyDefaultExt(chosen, r.defaultExt)).toStdString();
  return true;
}

}  // namespace ui
