// The receive dialog on its own road: its controls as designed, what it shows when it opens
// and after "Принять данные", every row of its failure table (the dialog stays open, a second
// try finds no press), the progress bar painted for every cell while no other message is
// processed, and the Enter and Esc keys: Enter as the keyboard delivers it, to the control that
// has the focus, at every opening.
#include <QGroupBox>
#include <QStyle>
#include <QTest>

#include "TransferTestSupport.h"

namespace {

using transfertest::ArchiveReadFixture;
using transfertest::TRequest;

class ReceiveDialog : public ArchiveReadFixture {
 protected:
  static QString Text(const QLabel* label) { return label->text(); }
  // "Считать архив" with the receive dialog in its own modal loop, as in the program.
  void ReadArchiveInLoop(const QString& file, std::function<void(app::TForm2&)> inDialog) {
    Script.PickFile(file);
    Script.OnModalLoop([inDialog](QDialog& d) { inDialog(static_cast<app::TForm2&>(d)); });
    C().N21->trigger();
  }
  // Enter as the keyboard gives it: to the window, which hands it to its focused control.
  static void PressEnter(app::TForm2& d) { QTest::keyClick(d.windowHandle(), Qt::Key_Return); }
};

// Looks at Form2 before a read has run, so texts and ranges are the designed ones, not those of a
// transfer.
TEST_F(ReceiveDialog, ControlsAsDesigned) {
  app::TForm2& d = *Form2;
  EXPECT_EQ(d.objectName(), QStringLiteral("TForm2"));
  EXPECT_EQ(d.windowTitle(), QStringLiteral("КЛВ-ВР7 прием данных"));
  EXPECT_EQ(d.size(), QSize(524, 240));
  EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "a fixed border";
  const Qt::WindowFlags flags = d.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(d.Position(), ui::FormPosition::MainFormCenter);
  EXPECT_EQ(d.font().pixelSize(), 11);

  // Positions are relative to the parent: StaticText4 at 20, 24 lies inside GroupBox1, which
  // itself starts at 20, 92. The parent check after the loop is what gives these numbers their
  // meaning.
  const struct {
    QWidget* control;
    QRect geometry;
  } places[] = {
      {d.StaticText2, {40, 16, 452, 24}},  {d.ProgressBar1, {20, 52, 485, 29}},
      {d.GroupBox1, {20, 92, 485, 101}},   {d.StaticText4, {20, 24, 91, 20}},
      {d.StaticText3, {20, 48, 77, 20}},   {d.StaticText6, {20, 72, 143, 20}},
      {d.StaticText1, {124, 48, 117, 17}}, {d.StaticText5, {216, 24, 4, 4}},
      {d.BitBtn1, {16, 208, 129, 25}},     {d.BitBtn2, {432, 208, 75, 25}},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.control->objectName().toStdString());
    EXPECT_EQ(p.control->pos(), p.geometry.topLeft());
    EXPECT_GE(p.control->width(), p.geometry.width()) << "labels may grow with their text";
    EXPECT_EQ(p.control->height(), p.geometry.height());
  }
  for (QWidget* inGroup : {(QWidget*)d.StaticText4, (QWidget*)d.StaticText3, (QWidget*)d.StaticText6,
                           (QWidget*)d.StaticText1, (QWidget*)d.StaticText5})
    EXPECT_EQ(inGroup->parentWidget(), d.GroupBox1);

  EXPECT_EQ(Text(d.StaticText2), QStringLiteral("Прием данных, нажмите кнопку \"Принять данные\" !!!"));
  EXPECT_EQ(d.StaticText2->font().pixelSize(), 16);
  EXPECT_TRUE(d.StaticText2->font().bold());
  EXPECT_TRUE(d.StaticText2->alignment() & Qt::AlignHCenter);
  EXPECT_EQ(d.GroupBox1->title(), QStringLiteral("Информация"));
  EXPECT_EQ(d.GroupBox1->font().pixelSize(), 13);
  EXPECT_EQ(Text(d.StaticText4), QStringLiteral("Тип прибора:"));
  EXPECT_EQ(Text(d.StaticText3), QStringLiteral("Версия ПО:"));
  EXPECT_EQ(Text(d.StaticText6), QStringLiteral("Количество записей:"));
  EXPECT_EQ(Text(d.StaticText1), QString());
  EXPECT_EQ(Text(d.StaticText5), QString());
  EXPECT_EQ(d.ProgressBar1->minimum(), 0);
  // Only the designed range; a transfer sets the maximum to a record count, as the next test shows
  // with 3.
  EXPECT_EQ(d.ProgressBar1->maximum(), 100);
  EXPECT_EQ(d.BitBtn1->text(), QStringLiteral("Принять данные"));
  EXPECT_TRUE(d.BitBtn1->isDefault());
  EXPECT_EQ(d.BitBtn2->text(), QStringLiteral("Cancel"));
  EXPECT_FALSE(d.BitBtn2->isDefault());
}

TEST_F(ReceiveDialog, ShowsThePressAndBothWordingsOfTheCounts) {
  auto press = AddPress(4, 3);
  press->SetFirmware("3.07");
  QString atOpening, afterPress;
  int progressAtOpening = -1;
  ReadArchive(Path("a.db"), [&](app::TForm2& d) {
    EXPECT_EQ(d.StaticText4->text(), QStringLiteral("Тип прибора:КЛВ-ВР7"));
    EXPECT_EQ(d.StaticText3->text(), QStringLiteral("Версия ПО:3.07"));
    atOpening = d.StaticText6->text();
    progressAtOpening = d.ProgressBar1->value();
    // The counts changed since the opening: the second count read decides.
    press->Archive.Main.pop_back();
    // click() returns after the whole transfer has run, so the text, the visibility and the result
    // can be checked right below it.
    d.BitBtn1->click();
    afterPress = d.StaticText6->text();
    EXPECT_FALSE(d.isVisible()) << "closed with OK";
    EXPECT_EQ(d.ModalResult(), ui::mrOk);
  });
  EXPECT_EQ(progressAtOpening, 0);
  EXPECT_EQ(atOpening, QStringLiteral("Количество записей: основной архив 4 / дополнительный архив 3"));
  // The wording differs from the one at opening, and both are compared in full. The main count is
  // now 3 because one record was removed while the dialog was open.
  EXPECT_EQ(afterPress, QStringLiteral("Количество записей: основной 3 / архив 3"));
  EXPECT_GE(Form2->StaticText6->width(), Form2->StaticText6->sizeHint().width()) << "grows with its text";
  EXPECT_EQ(app::DataReceived, 1);
  // 3 + 3 rows, not the 4 + 3 announced at opening: the import follows the second count too.
  EXPECT_EQ(transfertest::RawField(Path("a.db"), "TYP").size(), 6u);
  // The bar is left at the additional archive, which is received last and has 3 cells.
  EXPECT_EQ(Form2->ProgressBar1->maximum(), 3);
  EXPECT_EQ(Form2->ProgressBar1->value(), 3);
}

TEST_F(ReceiveDialog, EveryFailureLeavesItOpenAndASecondTryFindsNoPress) {
  const struct {
    const char* name;
    TRequest request;
    std::uint32_t nth;  // the nth request of that kind (cells: the cell number)
    bool atOpening;     // the failure comes when the dialog opens
    int progress;       // -1: unchanged
  } cases[] = {
      {"count read when it opens", TRequest::Counts, 1, true, -1},
      {"count read on the button", TRequest::Counts, 2, false, -1},
      {"main cell 3", TRequest::MainCell, 3, false, 3},
      {"additional cell 2", TRequest::AdditionalCell, 2, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bus = ftdi::TSimBus();
    AddPress(5, 4);
    // The driver keeps this flag between cases; without the reset the next press would be
    // unreachable from the start.
    Driver.Unplugged = false;
    int seen = 0;
    Driver.OnWrite = [&](TRequest kind, std::uint32_t cell) {
      if (kind != c.request) return;
      ++seen;
      // Count requests are told apart by their order: seen is 1 at the opening and 2 on the
      // button. Cell requests are matched by the cell number they carry.
      const std::uint32_t n = kind == TRequest::Counts ? std::uint32_t(seen) : cell;
      if (n == c.nth) Driver.Unplugged = true;
    };
    Script.ClearLog();
    ReadArchive(Path("never.db"), [&](app::TForm2& d) {
      const auto lost = std::vector<QString>{QStringLiteral("Соединение было разорвано")};
      if (c.atOpening) {
        EXPECT_EQ(MessageTexts(), lost);
        EXPECT_EQ(Panel0(), lost[0]);
        // The designed text is expected because this case comes first, before an opening has
        // filled in the counts.
        EXPECT_EQ(d.StaticText6->text(), QStringLiteral("Количество записей:")) << "keeps its previous text";
        EXPECT_TRUE(d.isVisible()) << "opens all the same";
      } else {
        EXPECT_TRUE(MessageTexts().empty());
        // Gives the bar a known value, so the case marked -1 can tell that a failed count read
        // does not move it.
        d.ProgressBar1->setValue(0);
        d.BitBtn1->click();
        EXPECT_EQ(MessageTexts(), lost);
        EXPECT_EQ(Panel0(), lost[0]);
        // The bar already stands at the cell whose request fails: 3 for main cell 3. For
        // additional cell 2 it is 2, not 5 + 2, because the bar starts again for the second
        // archive.
        if (c.progress >= 0) EXPECT_EQ(d.ProgressBar1->value(), c.progress);
        else EXPECT_EQ(d.ProgressBar1->value(), 0);
      }
      EXPECT_FALSE(press::UsbBus.Connected);
      EXPECT_FALSE(Form1->Dbf1.Active());
      EXPECT_TRUE(d.isVisible());
      EXPECT_TRUE(d.BitBtn1->isEnabled());
      EXPECT_EQ(app::DataReceived, 0);

      Script.ClearLog();
      // The failure closed the link and the button does not open it again, so the second try ends
      // in a different message.
      d.BitBtn1->click();
      EXPECT_EQ(MessageTexts(), std::vector<QString>{QStringLiteral("Сначала подключите прибор")});
      EXPECT_TRUE(d.isVisible());
      EXPECT_TRUE(d.BitBtn1->isEnabled());
      d.BitBtn2->click();
      EXPECT_EQ(d.ModalResult(), ui::mrCancel);
    });
    EXPECT_FALSE(QFileInfo::exists(Path("never.db")));
    EXPECT_FALSE(app::TableOpen);
    EXPECT_TRUE(CommandsEnabled(false));
    EXPECT_EQ(app::DataReceived, 0);
  }
  // The handler refers to seen and c, which no longer exist after the loop; a later write through
  // the driver would use them.
  Driver.OnWrite = nullptr;
}

TEST_F(ReceiveDialog, EmptyArchivesAndCellsBeyondTheBuffersAreRefused) {
  const struct {
    const char* name;
    std::size_t main;
    std::vector<QString> said;
    bool connected;
    int progress;
  } cases[] = {
      {"both empty", 0, {QStringLiteral("Архив прибора пуст!!!")}, true, 0},
      {"10000 records",
       10000,
       {QStringLiteral("Ячейка архива вне диапазона!"), QStringLiteral("Соединение было разорвано")},
       false,
       10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bus = ftdi::TSimBus();
    AddPress(c.main, 0);
    Script.ClearLog();
    ReadArchive(Path("never.db"), [&](app::TForm2& d) {
      d.BitBtn1->click();
      // Compares the complete list, so the order of the two messages in the second case counts as
      // well.
      EXPECT_EQ(MessageTexts(), c.said);
      // An empty archive is an answer from a working press and keeps the link, while the refused
      // cell drops it.
      EXPECT_EQ(press::UsbBus.Connected, c.connected);
      // The count of 10000 is accepted and only the cell is refused, so the bar has run to 10000
      // by the time the messages appear.
      EXPECT_EQ(d.ProgressBar1->value(), c.progress);
      EXPECT_TRUE(d.isVisible());
      EXPECT_TRUE(d.BitBtn1->isEnabled());
      EXPECT_EQ(app::DataReceived, 0);
      d.BitBtn2->click();
    });
    EXPECT_FALSE(QFileInfo::exists(Path("never.db")));
    EXPECT_FALSE(app::TableOpen);
  }
}

// Records the progress bar's value at every paint, and whether a message posted before the
// transfer was delivered by then.
class PaintProbe : public QObject {
 public:
  // Values in the order painted, with direct repeats left out.
  std::vector<int> Painted;
  bool PostedSeenDuringPaint = false;
  bool PostedDelivered = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      // The cast holds only because the filter is installed on the progress bar alone.
      const int v = static_cast<QProgressBar*>(watched)->value();
      // Paints of 0, 0, 1 are stored as 0, 1, so extra repaints do no harm; a jump from 4 back to
      // 0 is still stored.
      if (Painted.empty() || Painted.back() != v) Painted.push_back(v);
      // Stays true once set, so one paint after the delivery is enough to show it.
      PostedSeenDuringPaint = PostedSeenDuringPaint || PostedDelivered;
    }
    // Returning false lets the bar go on and paint itself.
    return false;
  }
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) {
      PostedDelivered = true;
      return true;
    }
    return QObject::event(event);
  }
};

TEST_F(ReceiveDialog, TheBarIsPaintedForEveryCellWhileNoMessageIsProcessed) {
  AddPress(4, 3);
  PaintProbe probe;
  ReadArchive(Path("a.db"), [&](app::TForm2& d) {
    // The modal loop has run before the user can press the button: the window is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    d.ProgressBar1->installEventFilter(&probe);
    // Qt owns the posted event, hence the new. It waits in the queue until something processes
    // events, which makes it the marker for the transfer.
    QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
    d.BitBtn1->click();
    // Removed straight after the click, so later paints of the bar are not recorded.
    d.ProgressBar1->removeEventFilter(&probe);
    EXPECT_FALSE(probe.PostedDelivered) << "the transfer processed a posted message";
  });
  // 4 main cells give 0 to 4 and 3 additional cells give 0 to 3. As the posted event was not
  // delivered meanwhile, these paints did not come from running the event queue.
  EXPECT_EQ(probe.Painted, (std::vector<int>{0, 1, 2, 3, 4, 0, 1, 2, 3})) << "each archive from an empty bar";
  EXPECT_FALSE(probe.PostedSeenDuringPaint);
  // Delivering it now proves that the event was still waiting, so the false above means
  // unprocessed and not lost.
  QCoreApplication::sendPostedEvents(&probe);
  EXPECT_TRUE(probe.PostedDelivered);
}

// Pressing "Принять данные" disables it while it has the focus, which hands the focus to the
// cancel button; a focused button is the one Enter presses. The button must hold the focus
// again after a refused transfer and at every later opening, or Enter cancels every later
// read and no file is made.
TEST_F(ReceiveDialog, EnterPressesReceiveAtEveryOpening) {
  if (!transfertest::HaveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
  auto press = AddPress(0, 0);
  ReadArchiveInLoop(Path("first.db"), [&](app::TForm2& d) {
    ASSERT_TRUE(d.isActiveWindow());
    EXPECT_EQ(QApplication::focusWidget(), d.BitBtn1);
    PressEnter(d);
    EXPECT_EQ(MessageTexts(), std::vector<QString>{QStringLiteral("Архив прибора пуст!!!")});
    ASSERT_TRUE(d.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), d.BitBtn1) << "the refused transfer enabled it again";
    press->Archive = transfertest::MakeArchiveOf(3, 2);
    PressEnter(d);
    EXPECT_FALSE(d.isVisible());
  });
  ASSERT_TRUE(app::TableOpen);
  const struct {
    const char* file;
    std::size_t main, additional;
  } later[] = {{"second.db", 4, 1}, {"third.db", 2, 5}};
  for (const auto& c : later) {
    SCOPED_TRACE(c.file);
    press->Archive = transfertest::MakeArchiveOf(c.main, c.additional);
    bool focused = false;
    ReadArchiveInLoop(Path(c.file), [&](app::TForm2& d) {
      focused = QApplication::focusWidget() == d.BitBtn1;
      PressEnter(d);
    });
    EXPECT_TRUE(focused);
    EXPECT_TRUE(app::TableOpen);
    EXPECT_TRUE(CommandsEnabled(true));
    C().N6->trigger();  // "Закрыть ": the header's record count is written
    EXPECT_EQ(transfertest::DbfreadRows(Path(c.file)), transfertest::ExpectedRows(c.main, c.additional));
  }
  EXPECT_EQ(transfertest::DbfreadRows(Path("first.db")), transfertest::ExpectedRows(3, 2));
}

TEST_F(ReceiveDialog, EnterReceivesAndEscCancels) {
  AddPress(2, 2);
  ReadArchive(Path("enter.db"), [](app::TForm2& d) {
    // The key goes to the dialog itself, which passes Enter to its default button.
    QTest::keyClick(&d, Qt::Key_Return);
    EXPECT_EQ(d.ModalResult(), ui::mrOk);
  });
  EXPECT_TRUE(app::TableOpen);
  EXPECT_EQ(transfertest::RawField(Path("enter.db"), "N").size(), 4u);

  // Enter on the focused cancel button presses that button, not the default one.
  ReadArchive(Path("focus.db"), [](app::TForm2& d) {
    // A widget reports focus only in the active window, so the dialog is activated before
    // setFocus.
    QApplication::setActiveWindow(&d);
    d.BitBtn2->setFocus();
    ASSERT_TRUE(d.BitBtn2->hasFocus());
    QTest::keyClick(d.BitBtn2, Qt::Key_Return);
    EXPECT_EQ(d.ModalResult(), ui::mrCancel);
  });
  EXPECT_FALSE(QFileInfo::exists(Path("focus.db")));

  ReadArchive(Path("esc.db"), [](app::TForm2& d) {
    app::DataReceived = 1;  // the cancel button's handler must clear it
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_EQ(d.ModalResult(), ui::mrCancel);
    EXPECT_EQ(app::DataReceived, 0);
  });
  EXPECT_FALSE(QFileInfo::exists(Path("esc.db")));
  // The table opened by the Enter read is closed by the later commands, although both were
  // cancelled.
  EXPECT_FALSE(app::TableOpen);
}

}  // namespace
