// The application object: the exception box's text and form, how handlers' exceptions are
// shown (the silent abort not at all), and the help command with and without its file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "rtl/SysUtils.h"
#include "ui/Application.h"
#include "ui/ScriptedInteraction.h"

using namespace ui;

// Calls the application object while a ScriptedInteraction stands in for the user, so boxes and
// documents are recorded instead of opened. Guard runs a handler, catches what it throws and turns
// it into a message request, which the test reads back from the script. The script must exist
// before the call that would ask something.
TEST(ExceptionBox, FullStopAppendedOnlyAfterACharacterAboveTheStop) {
  const struct {
    AnsiString message;
    AnsiString shown;
  } cases[] = {
      {"", ""},
      {"Invalid DBF file", "Invalid DBF file."},
      {"Error while writing occurred. (Disk full?)", "Error while writing occurred. (Disk full?)"},
      {"Disk full?", "Disk full?."},
      {"Done.", "Done."},
      {"Stop!", "Stop!"},
      {"(a)", "(a)"},
      {"x-", "x-"},
      {AnsiString("Ошибка"_a), AnsiString("Ошибка."_a)},
  };
  // The last character's code decides: a question mark (0x3F) lies above the stop (0x2E) and gets
  // one, while an exclamation mark, a closing bracket and a hyphen lie below. Cyrillic bytes start
  // at 0x80 or higher, so they must compare as unsigned.
  for (const auto& c : cases) EXPECT_EQ(TApplication::ExceptionBoxText(c.message), c.shown) << c.message;
}

TEST(ExceptionBox, StopIconOkAndTheTitleAsCaption) {
  TApplication app;
  app.SetTitle(AnsiString("КЛВ-ВР7"_a));
  ScriptedInteraction script;
  TApplication::Guard([] { throw rtl::Exception("Field 'X' not found"); });
  TApplication::Guard([] { throw rtl::EAbort(); });
  TApplication::Guard([] { throw 42; });
  const auto asked = script.Messages();
  ASSERT_EQ(asked.size(), 2u);  // the silent abort shows nothing
  EXPECT_EQ(asked[0].message.text, QStringLiteral("Field 'X' not found."));
  EXPECT_EQ(asked[0].message.caption, QStringLiteral("КЛВ-ВР7"));
  EXPECT_EQ(asked[0].message.icon, MessageIcon::Error);
  EXPECT_EQ(asked[0].message.buttons, MessageButtons::Ok);
  // A thrown value that is no rtl::Exception still gets a box, but with no text.
  EXPECT_EQ(asked[1].message.text, QString());
}

TEST(HelpCommand, OpensTheFileInTheProgramFolderOrSaysItIsMissing) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  TApplication app;
  app.SetTitle(AnsiString("КЛВ-ВР7"_a));
  app.SetHelpFile("klv.HLP");
  app.SetProgramFolder(folder.path());
  ScriptedInteraction script;

  app.HelpContents();
  ASSERT_EQ(script.Log().size(), 1u);
  EXPECT_EQ(script.Log()[0].kind, ScriptedInteraction::Asked::Message);
  EXPECT_TRUE(script.Log()[0].message.text.contains(QStringLiteral("klv.HLP")));

  // Creating the file between the two calls shows that the disk is looked at again each time.
  QFile help(QDir(folder.path()).filePath(QStringLiteral("klv.HLP")));
  ASSERT_TRUE(help.open(QIODevice::WriteOnly));
  help.write("help");
  help.close();
  app.HelpContents();
  ASSERT_EQ(script.Log().size(), 2u);
  EXPECT_EQ(script.Log()[1].kind, ScriptedInteraction::Asked::Document);
  EXPECT_EQ(script.Log()[1].document, QFileInfo(help).absoluteFilePath());
}
