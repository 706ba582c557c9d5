// Shared by the window tests: the main window (and the receive dialog where a test needs it)
// made as at program start, and the user's clicks and keys on a grid cell.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "app/MainWindow.h"
#include "app/ReceiveDialog.h"
#include "rtl/AnsiString.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"

namespace apptest {

// No table open or changed, no archive tab chosen, the program's title set; then the main
// window (and, given `form2`, the receive dialog) made and kept where the program keeps them,
// not shown yet.
inline void MakeWindows(ui::TApplication& application, std::unique_ptr<app::TForm1>& form1,
                        std::unique_ptr<app::TForm2>* form2 = nullptr) {
  app::TableOpen = false;
  app::TableModified = false;
  app::CurrentArchiveTab = 0;
  application.SetTitle(AnsiString("КЛВ-ВР7"_a));
  form1 = std::make_unique<app::TForm1>();
  app::Form1 = form1.get();
  if (form2) {
    *form2 = std::make_unique<app::TForm2>();
    app::Form2 = form2->get();
  }
}

// The windows as MakeWindows makes them, the main window shown and active.
inline void StartWindows(ui::TApplication& application, std::unique_ptr<app::TForm1>& form1,
                         std::unique_ptr<app::TForm2>* form2 = nullptr) {
  MakeWindows(application, form1, form2);
  form1->show();
  QApplication::setActiveWindow(form1.get());
}

// Closes what MakeWindows made, the receive dialog first.
inline void CloseWindows(std::unique_ptr<app::TForm1>& form1, std::unique_ptr<app::TForm2>* form2 = nullptr) {
  if (form2) {
    app::Form2 = nullptr;
    form2->reset();
  }
  app::Form1 = nullptr;
  form1.reset();
}

// One key stroke of the character to `target` (a digit with its key code).
inline void Key(QWidget* target, QChar ch) {
  QKeyEvent press(QEvent::KeyPress, ch.isDigit() ? Qt::Key_0 + ch.digitValue() : Qt::Key_unknown, Qt::NoModifier,
                  QString(ch));
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(ch));
  QApplication::sendEvent(target, &release);
}

// Types a text into the current cell of the grid (editing starts on typing): the cell's
// editor, or nullptr when none opened.
inline QLineEdit* Type(ui::TDBGrid& grid, const QString& text) {
  grid.setFocus();
  Key(&grid, text[0]);
  auto* editor = grid.findChild<QLineEdit*>();
  if (editor)
    for (qsizetype i = 1; i < text.size(); ++i) Key(editor, text[i]);
  return editor;
}

// A click on the cell, on the grid's viewport at the cell's place.
inline void SelectCell(ui::TDBGrid& grid, int row, int column, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  const QRect r = grid.visualRect(grid.model()->index(row, column));
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, mods, r.center());
}

// Clicks the cell and types the text into it: the cell's editor, or nullptr when none opened.
inline QLineEdit* EditCell(ui::TDBGrid& grid, int row, int column, const QString& text) {
  SelectCell(grid, row, column);
  return Type(grid, text);
}

}  // namespace apptest
