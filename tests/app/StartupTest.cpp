// The program entry: the splash closes only by its timer, the main window comes after it,
// the five windows are created in order, and exceptions reaching the entry end in the
// exception box with exit code 0.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "app/Klv.h"
#include "app/ReceiveDialog.h"
#include "app/MainWindow.h"
#include "app/ChartWindow.h"
#include "app/AboutBox.h"
#include "app/Splash.h"
#include "app/ExportDialog.h"
#include "app/Units.h"
#include "dbf/Dbf_lang.h"
#include "dbf/Dbf_str.h"
#include "press/Usbbus.h"
#include "rtl/SysUtils.h"
#include "ui/Application.h"
#include "ui/ScriptedInteraction.h"
#include "ui_Splash.h"

using ui::ScriptedInteraction;

namespace {

void ForgetWindows() {
  app::Form1 = nullptr;
  app::Form2 = nullptr;
  app::Form3 = nullptr;
  app::Form4 = nullptr;
  app::Form6 = nullptr;
}

}  // namespace

TEST(Splash, ClosesOnlyByItsTimer) {
  ScriptedInteraction script;
  app::TForm5 splash;
  EXPECT_EQ(splash.size(), QSize(400, 77));
  EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(splash.Timer1.Enabled());
  EXPECT_EQ(splash.Timer1.Interval(), 3000);
  script.OnModal([](QDialog& d) {
    auto& s = static_cast<app::TForm5&>(d);
    EXPECT_TRUE(s.Timer1.Enabled());  // FormShow started it
    QTest::mouseClick(s.Controls().Image1, Qt::LeftButton);
    QTest::mouseClick(&s, Qt::LeftButton);
    QTest::keyClick(&s, Qt::Key_Escape);
    QTest::keyClick(&s, Qt::Key_Return);
    s.close();
    EXPECT_TRUE(s.isVisible());
    EXPECT_EQ(s.ModalResult(), ui::mrNone);
    s.Timer1.Trigger();  // 3000 ms have passed
    EXPECT_FALSE(s.isVisible());
  });
  EXPECT_EQ(splash.ShowModal(), ui::mrOk);
  EXPECT_FALSE(splash.Controls().Image1->pixmap().isNull());
}

TEST(Entry, SplashThenTheWindowsInOrderThenTheLoopUntilTheMainWindowCloses) {
  ui::TApplication application;
  ScriptedInteraction script;
  bool splashGoneWhenMainShown = false;
  bool mainVisible = false;
  script.OnModal([](QDialog& d) {
    EXPECT_EQ(d.objectName(), QStringLiteral("TForm5"));
    static_cast<app::TForm5&>(d).Timer1.Trigger();
  });
  QTimer::singleShot(0, [&] {
    splashGoneWhenMainShown = app::Form5 == nullptr;
    mainVisible = app::Form1 && app::Form1->isVisible();
    if (app::Form1) app::Form1->close();
  });
  EXPECT_EQ(app::WinMain(), 0);
  EXPECT_TRUE(splashGoneWhenMainShown);
  EXPECT_TRUE(mainVisible);
  EXPECT_EQ(application.Title(), AnsiString("КЛВ-ВР7"_a));
  EXPECT_EQ(application.HelpFile(), "klv.HLP");
  ASSERT_NE(app::Form1, nullptr);
  EXPECT_EQ(application.MainForm(), app::Form1);
  EXPECT_NE(app::Form2, nullptr);
  EXPECT_NE(app::Form3, nullptr);
  EXPECT_NE(app::Form4, nullptr);
  EXPECT_NE(app::Form6, nullptr);
  EXPECT_TRUE(script.Messages().empty());
  application.DestroyForms();
  ForgetWindows();
}

TEST(Entry, ExceptionsEndInTheExceptionBoxAndExitCodeZero) {
  const struct {
    std::function<void()> fault;
    QString shown;
  } cases[] = {
      {[] { throw 42; }, QString()},
      {[] { throw std::runtime_error("not of the class library"); }, QString()},
      {[] { throw rtl::Exception(AnsiString("Сбой при запуске"_a)); }, QStringLiteral("Сбой при запуске.")},
  };
  for (const auto& c : cases) {
    ui::TApplication application;
    ScriptedInteraction script;
    script.OnModal([&](QDialog&) { c.fault(); });
    EXPECT_EQ(app::WinMain(), 0);
    const auto asked = script.Messages();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message.text, c.shown);
    EXPECT_EQ(asked[0].message.icon, ui::MessageIcon::Error);
    EXPECT_EQ(asked[0].message.buttons, ui::MessageButtons::Ok);
    EXPECT_EQ(app::Form5, nullptr);
    EXPECT_EQ(app::Form1, nullptr);  // the fault came before the windows
  }
}

namespace {

// The units' start-up and exit work: the engine's messages first in and last out, the press
// link cleared at start-up, and at exit the engine's settings object (made by the first
// dataset) and its messages released, the press port left as it is.
TEST(Units, StartUpAndExitWorkInTheirOrder) {
  app::InitializeUnits();
  EXPECT_EQ(dbf::STRING_INVALID_DBF_FILE, "Invalid DBF file.");
  EXPECT_FALSE(press::UsbBus.Connected);
  EXPECT_STREQ(press::UsbBus.DeviceType, "");
  dbf::EnsureDbfGlobals();  // what the first TDbf does
  ASSERT_NE(dbf::DbfGlobals, nullptr);
  app::FinalizeUnits();
  EXPECT_EQ(dbf::DbfGlobals, nullptr);
  EXPECT_EQ(dbf::STRING_INVALID_DBF_FILE, "");
  app::InitializeUnits();  // the other tests of this program run with the messages filled
}

}  // namespace
