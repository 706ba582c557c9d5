// Qt dialogs behind the Interaction seam.
#include "ui/QtInteraction.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringList>
#include <QTreeView>
#include <QUrl>

#include "ui/WindowCaption.h"

namespace ui {

int QtInteraction::Message(const MessageRequest& request) {
  QMessageBox box(QApplication::activeWindow());
  SetCaption(box, request.caption);  // an empty caption shows empty
  box.setText(request.text);
  switch (request.icon) {
    case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
  }
  // The class library's own English button texts, whatever the desktop's language.
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
  QPushButton* yes = nullptr;
  QPushButton* no = nullptr;
  switch (request.buttons) {
    case MessageButtons::Ok:
      ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
      box.setDefaultButton(ok);
      box.setEscapeButton(ok);
      break;
    case MessageButtons::OkCancel:
      ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
      cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
      box.setDefaultButton(ok);
      box.setEscapeButton(cancel);
      break;
    case MessageButtons::YesNo:
      yes = box.addButton(QStringLiteral("Yes"), QMessageBox::YesRole);
      no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
      box.setDefaultButton(yes);
      break;
  }
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  if (clicked && clicked == yes) return mrYes;
  if (clicked && clicked == no) return mrNo;
  if (clicked && clicked == cancel) return mrCancel;
  if (clicked && clicked == ok) return mrOk;
  return request.buttons == MessageButtons::Ok ? mrOk : mrCancel;
}

bool QtInteraction::ChooseFile(const FileDialogRequest& request, QString& chosen) {
  QFileDialog dialog(QApplication::activeWindow(), request.title, request.initialDir);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // Qt's default size cuts the size, type and date columns and the side bar's entries:
  // a larger dialog whose detail columns take the width of their texts.
  dialog.resize(dialog.sizeHint().expandedTo(QSize(820, 480)));
  if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
    for (int column = 1; column < 4; ++column)
      details->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  if (auto* sidebar = dialog.findChild<QListView*>(QStringLiteral("sidebar"))) sidebar->setMinimumWidth(130);
  if (request.kind == FileDialogKind::Save) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
  } else {
    // The open dialog also returns a name that does not exist.
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
  }
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList filters = QtFilterFromLibraryFilter(request.filter).split(QStringLiteral(";;"));
  if (!request.filter.isEmpty()) {
    dialog.setNameFilters(filters);
    const int index = request.filterIndex >= 1 ? request.filterIndex - 1 : 0;
    if (index < filters.size()) dialog.selectNameFilter(filters[index]);
  }
  QString ext = request.defaultExt;
  if (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
  dialog.setDefaultSuffix(ext);
  if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return false;
  chosen = files.first();
  // Qt reads double quotes in the typed name as a list of names ('"a" "b"') and returns
  // only one of them; the dialog names one file, so a typed name with quotes is taken whole.
  if (const auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    const QString typed = edit->text();
    if (typed.contains(QLatin1Char('"')))
      chosen = QDir::isAbsolutePath(typed) ? typed : dialog.directory().absoluteFilePath(typed);
  }
  return true;
}

// Blocks until the form closes and returns its result code, cleared first so that an earlier
// showing leaves no trace.
int QtInteraction::ShowModal(QDialog& form) {
  form.setResult(mrNone);
  return form.exec();
}

// The desktop's opener xdg-open starts the program for the file's type and fails at once when
// there is none (QDesktopServices only tells whether the opener started). An opener still
// running after a moment is running that program: it is left to it. Without xdg-open the
// desktop services decide.
bool QtInteraction::OpenDocument(const QString& path) {
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  auto* process = new QProcess(QCoreApplication::instance());
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
  // An absolute path: a name starting with "-" is not taken for an option.
  process->start(opener, {QFileInfo(path).absoluteFilePath()});
  if (!process->waitForStarted()) {
    delete process;
    return false;
  }
  if (!process->waitForFinished(3000)) return true;
  return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
}

}  // namespace ui
