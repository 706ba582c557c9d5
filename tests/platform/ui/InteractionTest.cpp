// The Interaction seam: the class library's filter and default-extension rules, message
// boxes as the program asks them, the real Qt boxes' Russian button texts, and Qt's own texts in Russian.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/QtInteraction.h"
#include "ui/ScriptedInteraction.h"
#include "ui/Text.h"

using namespace ui;

// The library's string alternates descriptions and patterns, split at "|". Each pair becomes
// "description (patterns)", pairs are joined by ";;", and a ";" inside a pattern part turns into a
// blank: "*.xls;*.xlsx" gives "(*.xls *.xlsx)". An empty filter must stay empty rather than become
// a pair of empty brackets.
TEST(FileDialogRules, FilterSyntaxBecomesQtFilters) {
  const struct {
    const char* library;
    const char* qt;
  } cases[] = {
      {"Базы данных|*.db", "Базы данных (*.db)"},
      {"Файлы данных|*.db|Все файлы|*.*", "Файлы данных (*.db);;Все файлы (*.*)"},
      {"Книги|*.xls;*.xlsx", "Книги (*.xls *.xlsx)"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QtFilterFromLibraryFilter(QString::fromUtf8(c.library)), QString::fromUtf8(c.qt)) << c.library;
}

// Only the last path component decides whether an extension is present, so the dot in
// "/data.d/march" doesn't count. An existing extension wins even when it differs from the default,
// the default may come with or without its dot, and an empty default adds nothing. Colons and
// backslashes are ordinary name characters here, not separators.
TEST(FileDialogRules, DefaultExtensionOnlyForNamesWithoutOne) {
  const struct {
    const char* path;
    const char* ext;
    const char* result;
  } cases[] = {
      {"/data/march", ".db", "/data/march.db"},
      {"/data/march", "db", "/data/march.db"},
      {"/data/march.db", ".db", "/data/march.db"},
      {"/data/march.old", ".db", "/data/march.old"},
      {"/data.d/march", ".db", "/data.d/march.db"},
      {"/data/march", "", "/data/march"},
      {"/data/arch:2", ".db", "/data/arch:2.db"},
      {"/data/back\\slash", ".db", "/data/back\\slash.db"},
      {"/Архив 2025.д/Отчет", ".xls", "/Архив 2025.д/Отчет.xls"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ApplyDefaultExt(QString::fromUtf8(c.path), QString::fromUtf8(c.ext)), QString::fromUtf8(c.result))
        << c.path;
}

TEST(FileDialogs, ExecuteAsksWithTheSettingsAndAppliesTheDefaultExtension) {
  ScriptedInteraction script;
  // The answer is queued before Execute asks for it, and has no extension, so the ".db" found
  // later can only come from Execute.
  script.PickFile(QStringLiteral("/tmp/архив"));
  TSaveDialog dialog;
  dialog.FileName = "";
  dialog.FilterIndex = 1;
  dialog.DefaultExt = ".db";
  // Filter holds Windows-1251 bytes, unlike FileName; the request logged below carries it as
  // Unicode text, still in the library's own syntax.
  dialog.Filter = AnsiString("Файлы данных|*.db"_a);
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, "/tmp/архив.db");  // the file system's own bytes
  ASSERT_EQ(script.Log().size(), 1u);
  const auto& asked = script.Log()[0].file;
  EXPECT_EQ(asked.kind, FileDialogKind::Save);
  EXPECT_EQ(asked.filter, QStringLiteral("Файлы данных|*.db"));
  EXPECT_EQ(asked.filterIndex, 1);

  // Cancelling must give false and leave the earlier FileName alone; the question is logged all
  // the same.
  script.CancelFile();
  TOpenDialog open;
  open.FileName = "kept";
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(open.FileName, "kept");
  EXPECT_EQ(script.Log().back().file.kind, FileDialogKind::Open);
}

// The real Qt file dialog with a name typed into it: the path it gives, and the bytes
// Execute leaves in FileName, are exactly the file the user named (":" , blanks, quotes, a
// leading "-" and Cyrillic included), in the folder that the dialog shows.
TEST(QtFileDialogs, ATypedNameComesBackExactly) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Архив 2025")));
  const QString folder = dir.filePath(QStringLiteral("Архив 2025"));
  std::string long200;
  while (long200.size() < 196) long200 += "Я";
  long200 += ".db";  // 199 bytes
  const struct {
    std::string typed;
    std::string expected;  // in the folder
  } cases[] = {
      {"arch:1", "arch:1.db"},
      {"Отчет 2025.db", "Отчет 2025.db"},
      {"-lead \"q\" 'x'", "-lead \"q\" 'x'.db"},
      {"back\\slash.db", "back\\slash.db"},
      {long200, long200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Execute blocks until the dialog closes, so the typing has to be queued first and runs from
    // the dialog's own event loop. Capturing by reference is fine because Execute returns before
    // this pass of the loop ends.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) {
        ADD_FAILURE() << "no file dialog";
        return;
      }
      // This is the object name Qt gives the name field in its own dialog; a native platform
      // dialog has no such child widget.
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!edit) {
        ADD_FAILURE() << "no name field";
        // Without this the dialog would stay open and Execute would never return.
        dialog->reject();
        return;
      }
      edit->setText(QString::fromStdString(c.typed));
      // QFileDialog's accept is a protected slot, so it is called by name through the meta-object.
      QMetaObject::invokeMethod(dialog, "accept");
    });
    TSaveDialog save;
    save.InitialDir = QFile::encodeName(folder).toStdString();
    save.DefaultExt = ".db";
    save.Filter = AnsiString("Файлы данных|*.db"_a);
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName, QFile::encodeName(folder + '/' + QString::fromStdString(c.expected)).toStdString());
  }
}

// The opener of a written file: what the desktop's xdg-open answers, with stand-ins for it on
// the PATH (one that finds no program for the type, as xdg-open ends then, and one that does).
TEST(QtDocuments, AnOpenerThatFindsNoProgramIsAFailure) {
  QTemporaryDir bin;
  // The document itself is never created: only the name handed to the opener matters.
  const QString document = bin.filePath(QStringLiteral("-Отчет:1.xls"));
  const QString log = bin.filePath(QStringLiteral("asked"));
  const QByteArray path = qgetenv("PATH");
  for (int exitCode : {3, 0}) {
    SCOPED_TRACE(exitCode);
    QFile opener(bin.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
    opener.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n").arg(log).arg(exitCode).toUtf8());
    // Closing flushes the script, and Linux refuses to run a file that is still open for writing.
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    QtInteraction qt;
    const bool opened = qt.OpenDocument(document);
    // PATH is restored before the checks, since a failing ASSERT leaves the test at once.
    qputenv("PATH", path);
    // The result depends on the exit code, so OpenDocument has to wait for the opener to end; that
    // also means the record is complete when it is read below.
    EXPECT_EQ(opened, exitCode == 0);
    QFile asked(log);
    ASSERT_TRUE(asked.open(QIODevice::ReadOnly));
    EXPECT_EQ(QFile::decodeName(asked.readAll()), document) << "the whole name, as one argument";
  }
}

TEST(MessageBoxes, FlagsAndCaptionsReachTheSeam) {
  TApplication app;
  app.SetTitle(AnsiString("КЛВ-ВР7"_a));
  ScriptedInteraction script;
  // Only the yes/no question needs a scripted answer; the two OK boxes that follow go through
  // without one.
  script.AnswerMessage(mrNo);
  EXPECT_EQ(MessageBox(AnsiString("Сохранить изменения в таблицах ?"_a), "", MB_YESNO | MB_ICONQUESTION), IDNO);
  MessageBox(AnsiString("База данных повреждена !"_a), AnsiString("Ошибка"_a), MB_OK | MB_ICONERROR);
  ShowMessage(AnsiString("Соединение было разорвано"_a));

  const auto asked = script.Messages();
  ASSERT_EQ(asked.size(), 3u);
  // An empty caption is passed on as empty, whereas ShowMessage, which takes no caption, gets the
  // application's title.
  EXPECT_EQ(asked[0].message.caption, QString());
  EXPECT_EQ(asked[0].message.buttons, MessageButtons::YesNo);
  EXPECT_EQ(asked[0].message.icon, MessageIcon::Question);
  EXPECT_EQ(asked[1].message.caption, QStringLiteral("Ошибка"));
  EXPECT_EQ(asked[1].message.icon, MessageIcon::Error);
  EXPECT_EQ(asked[2].message.text, QStringLiteral("Соединение было разорвано"));
  EXPECT_EQ(asked[2].message.caption, QStringLiteral("КЛВ-ВР7"));
  EXPECT_EQ(asked[2].message.buttons, MessageButtons::Ok);
}

// A question with nothing queued throws instead of picking a default, for message boxes and file
// dialogs alike.
TEST(MessageBoxes, AnUnscriptedQuestionFailsLoudly) {
  ScriptedInteraction script;
  EXPECT_THROW(MessageBox("Sure?", "", MB_YESNO), UnexpectedInteraction);
  TOpenDialog open;
  EXPECT_THROW(open.Execute(), UnexpectedInteraction);
}

// The real boxes: pressed by a queued click on the button with the expected text.
TEST(QtMessageBoxes, ShowTheClassLibrarysEnglishButtonTexts) {
  const struct {
    MessageButtons buttons;
    QStringList texts;
    QString press;
    int result;
  } cases[] = {
      {MessageButtons::YesNo, {"Yes", "No"}, "No", mrNo},
      {MessageButtons::YesNo, {"Yes", "No"}, "Yes", mrYes},
      {MessageButtons::Ok, {"OK"}, "OK", mrOk},
      {MessageButtons::OkCancel, {"OK", "Cancel"}, "Cancel", mrCancel},
  };
  for (const auto& c : cases) {
    QStringList seen;
    QString caption;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) {
        ADD_FAILURE() << "no message box";
        return;
      }
      caption = box->windowTitle();
      QAbstractButton* target = nullptr;
      for (QAbstractButton* b : box->buttons()) {
        // The loop carries on after a match so that the list holds every button.
        seen << b->text();
        if (b->text() == c.press) target = b;
      }
      if (!target) {
        ADD_FAILURE() << "no button " << c.press.toStdString();
        // Closing the box lets Message return, so a missing button fails the test instead of
        // hanging it.
        box->done(0);
        return;
      }
      target->click();
    });
    QtInteraction qt;
    MessageRequest r;
    r.text = QStringLiteral("Вопрос");
    r.caption = QString();
    r.buttons = c.buttons;
    EXPECT_EQ(qt.Message(r), c.result);
    // Button order follows the platform's layout, so both lists are sorted before comparing.
    seen.sort();
    QStringList expected = c.texts;
    expected.sort();
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(caption, QString());
  }
}

// The round trip is lossless because each character here, "№" included, exists in Windows-1251.
TEST(Text, AnsiStringRoundTripsThroughQString) {
  const AnsiString ansi("Прочность, R, МПа. №"_a);
  EXPECT_EQ(ToQString(ansi), QStringLiteral("Прочность, R, МПа. №"));
  EXPECT_EQ(ToAnsi(ToQString(ansi)), ansi);
}

// The file dialogs and Qt's standard buttons speak Russian once Qt's texts are installed.
TEST(QtTexts, RussianOnceInstalled) {
  // Null means the translations were not found; otherwise the test removes and deletes the
  // translator itself.
  QTranslator* russian = TApplication::InstallRussianQtTexts();
  if (!russian) GTEST_SKIP() << "Qt's Russian translations (qt6-translations-l10n) are not installed";
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As"), QStringLiteral("Сохранить как"));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), QStringLiteral("&Имя файла:"));
  // Translators act on the whole application, so leaving this one installed would affect later
  // tests that expect English button texts.
  QCoreApplication::removeTranslator(russian);
  delete russian;
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As"), QStringLiteral("Save As"));
}
