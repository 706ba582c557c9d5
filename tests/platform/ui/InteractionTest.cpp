// The Interaction seam: the class library's filter and default-extension rules, message
// boxes as the program asks them, the real Qt boxes' Russian button texts, and Qt's own texts in Russian.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/QtInteraction.h"
#include "ui/ScriptedInteraction.h"
#include "ui/Text.h"

using namespace ui;

// Follows a question from the program's call to the point where a user would answer. Most of the
// checks put a ScriptedInteraction there, which replays prepared answers and logs the requests, so
// answers have to be queued before the call. The button test goes through QtInteraction and real
// message boxes instead, answering them from a timer.
TEST(FileDialogRules, FilterSyntaxBecomesQtFilters) {
  // The library lists a name and its masks in turn, split by bars, with semicolons between masks.
  // Qt wants the masks in brackets, split by blanks, and two semicolons between entries.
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

TEST(FileDialogRules, DefaultExtensionOnlyForNamesWithoutOne) {
  // The extension may come with or without its dot. Only the last part of the path counts, so the
  // dot in /data.d does not pass for an extension, and a different extension such as .old is left
  // alone.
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
  };
  for (const auto& c : cases)
    EXPECT_EQ(ApplyDefaultExt(QString::fromUtf8(c.path), QString::fromUtf8(c.ext)), QString::fromUtf8(c.result))
        << c.path;
}

TEST(FileDialogs, ExecuteAsksWithTheSettingsAndAppliesTheDefaultExtension) {
  ScriptedInteraction script;
  script.PickFile(QStringLiteral("/tmp/архив"));
  TSaveDialog dialog;
  dialog.FileName = "";
  dialog.FilterIndex = 1;
  dialog.DefaultExt = ".db";
  dialog.Filter = AnsiString("Файлы данных|*.db"_a);
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, "/tmp/архив.db");  // the file system's own bytes
  ASSERT_EQ(script.Log().size(), 1u);
  const auto& asked = script.Log()[0].file;
  EXPECT_EQ(asked.kind, FileDialogKind::Save);
  // The request carries the filter in the library's own syntax, not yet in Qt's.
  EXPECT_EQ(asked.filter, QStringLiteral("Файлы данных|*.db"));
  EXPECT_EQ(asked.filterIndex, 1);

  // A cancelled dialog returns false and must leave the earlier file name untouched.
  script.CancelFile();
  TOpenDialog open;
  open.FileName = "kept";
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(open.FileName, "kept");
  EXPECT_EQ(script.Log().back().file.kind, FileDialogKind::Open);
}

TEST(MessageBoxes, FlagsAndCaptionsReachTheSeam) {
  TApplication app;
  app.SetTitle(AnsiString("КЛВ-ВР7"_a));
  ScriptedInteraction script;
  // One answer is enough for three boxes: only the Yes/No question needs one, and boxes with just
  // an OK button pass without.
  script.AnswerMessage(mrNo);
  EXPECT_EQ(MessageBox(AnsiString("Сохранить изменения в таблицах ?"_a), "", MB_YESNO | MB_ICONQUESTION), IDNO);
  MessageBox(AnsiString("База данных повреждена !"_a), AnsiString("Ошибка"_a), MB_OK | MB_ICONERROR);
  ShowMessage(AnsiString("Соединение было разорвано"_a));

  const auto asked = script.Messages();
  ASSERT_EQ(asked.size(), 3u);
  // An empty caption passed to MessageBox stays empty; only ShowMessage takes the application's
  // title.
  EXPECT_EQ(asked[0].message.caption, QString());
  EXPECT_EQ(asked[0].message.buttons, MessageButtons::YesNo);
  EXPECT_EQ(asked[0].message.icon, MessageIcon::Question);
  EXPECT_EQ(asked[1].message.caption, QStringLiteral("Ошибка"));
  EXPECT_EQ(asked[1].message.icon, MessageIcon::Error);
  EXPECT_EQ(asked[2].message.text, QStringLiteral("Соединение было разорвано"));
  EXPECT_EQ(asked[2].message.caption, QStringLiteral("КЛВ-ВР7"));
  EXPECT_EQ(asked[2].message.buttons, MessageButtons::Ok);
}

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
    // The box blocks inside Message, so the click is queued first and runs once the box's own
    // event loop is turning. The captured locals stay valid because they outlive that call.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) {
        ADD_FAILURE() << "no message box";
        return;
      }
      caption = box->windowTitle();
      QAbstractButton* target = nullptr;
      for (QAbstractButton* b : box->buttons()) {
        seen << b->text();
        if (b->text() == c.press) target = b;
      }
      if (!target) {
        ADD_FAILURE() << "no button " << c.press.toStdString();
        // Without closing the box here, Message would never return and the test would hang.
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
    // The order of the buttons depends on the platform's style, so both lists are sorted before
    // they are compared.
    seen.sort();
    QStringList expected = c.texts;
    expected.sort();
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(caption, QString());
  }
}

TEST(Text, AnsiStringRoundTripsThroughQString) {
  const AnsiString ansi("Прочность, R, МПа. №"_a);
  EXPECT_EQ(ToQString(ansi), QStringLiteral("Прочность, R, МПа. №"));
  EXPECT_EQ(ToAnsi(ToQString(ansi)), ansi);
}

// The file dialogs and Qt's standard buttons speak Russian once Qt's texts are installed.
TEST(QtTexts, RussianOnceInstalled) {
  // Null means that the translation files are absent on this machine, which skips the test instead
  // of failing it.
  QTranslator* russian = TApplication::InstallRussianQtTexts();
  if (!russian) GTEST_SKIP() << "Qt's Russian translations (qt6-translations-l10n) are not installed";
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As"), QStringLiteral("Сохранить как"));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), QStringLiteral("&Имя файла:"));
  // The translator acts on the whole application, so it is taken out again before other tests run;
  // the caller also has to delete it.
  QCoreApplication::removeTranslator(russian);
  delete russian;
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As"), QStringLiteral("Save As"));
}
