// "Считать архив" as the technician meets it, outcome by outcome: no press or two presses,
// bootloader mode, the save question, the save dialog or the receive dialog cancelled (an
// existing file left alone), complete transfers of one archive or both, a second read that is
// cancelled, and a table file that cannot be created.
#include <QDir>
#include <QFileInfo>

#include "TransferTestSupport.h"

namespace {

using transfertest::ArchiveReadFixture;
using transfertest::RawField;

// Runs the read command against a simulated bus with its dialogs answered from a script, then
// compares messages, table state, form and file bytes with what each outcome allows. Tests that
// need an open table first call ReadFirstTable, then swap the bus or set a flag, run the command
// again and look at what is left. A stop before the file question must leave a Snapshot unchanged,
// while a cancel in either dialog closes the table but keeps its file. Bus, script log and app
// globals carry over between steps, so a different press needs a new TSimBus first.
class ArchiveRead : public ArchiveReadFixture {
 protected:
  // A first, complete read of `name` from a press of 2 + 1 records: a table is open, both
  // tabs shown, the commands enabled.
  void ReadFirstTable(const char* name) {
    // Adds a press only to an empty bus, so a test can put its own there first. A second press
    // beside it would end the read with the message about more than one device.
    if (Bus.Count() == 0) AddPress(2, 1);
    ReadArchive(Path(name), Accept);
    // A failed ASSERT returns from this helper only; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(app::TableOpen);
    ASSERT_TRUE(CommandsEnabled(true));
    // Drops the first read's dialogs, so later counts of messages and files belong to the command
    // under test.
    Script.ClearLog();
  }
  // State that must survive when the command stops early. Take fills it by position, so the order
  // of these fields must match the order there; two swapped flags would still compile. The file is
  // held as bytes, so even a rewrite with equal rows can show.
  struct Snapshot {
    bool tableOpen, active, pageControl, tab0, tab1, grid1, commands;
    QByteArray file;
  };
  Snapshot Take(const QString& file) {
    return {app::TableOpen,
            Form1->Dbf1.Active(),
            Form1->PageControl1->isVisible(),
            Form1->PageControl1->TabVisible(0),
            Form1->PageControl1->TabVisible(1),
            Form1->DBGrid1->isVisible(),
            CommandsEnabled(true),
            FileBytes(file)};
  }
  // Uses EXPECT for each field, so one run reports all differences. A field added to Snapshot
  // needs a line here, or its change goes unnoticed.
  static void ExpectSame(const Snapshot& a, const Snapshot& b) {
    EXPECT_EQ(a.tableOpen, b.tableOpen);
    EXPECT_EQ(a.active, b.active);
    EXPECT_EQ(a.pageControl, b.pageControl);
    EXPECT_EQ(a.tab0, b.tab0);
    EXPECT_EQ(a.tab1, b.tab1);
    EXPECT_EQ(a.grid1, b.grid1);
    EXPECT_EQ(a.commands, b.commands);
    EXPECT_EQ(a.file, b.file);
  }
};

TEST_F(ArchiveRead, BothArchivesLandInTheNewFileAndOnTheirTabs) {
  const struct {
    const char* name;
    std::size_t main, additional;
    bool tab0, tab1;
    int active;
  } cases[] = {
      {"five.db", 5, 0, true, false, 0},
      {"three.db", 0, 3, false, true, 1},
      {"both.db", 4, 2, true, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes the previous case's press off the bus; otherwise the second case would find two.
    Bus = ftdi::TSimBus();
    AddPress(c.main, c.additional);
    Script.ClearLog();
    ReadArchive(Path(c.name), Accept);

    EXPECT_TRUE(Script.Idle());
    EXPECT_TRUE(Script.Messages().empty()) << MessageTexts()[0].toStdString();
    EXPECT_TRUE(app::TableOpen);
    EXPECT_TRUE(Form1->Dbf1.Active());
    EXPECT_TRUE(CommandsEnabled(true));
    EXPECT_TRUE(Form1->PageControl1->isVisible());
    EXPECT_EQ(Form1->PageControl1->TabVisible(0), c.tab0);
    EXPECT_EQ(Form1->PageControl1->TabVisible(1), c.tab1);
    EXPECT_EQ(Form1->PageControl1->ActivePageIndex(), c.active);
    // The page index counts from 0 and CurrentArchiveTab from 1: three.db has active page 1 and so
    // expects 2.
    EXPECT_EQ(app::CurrentArchiveTab, c.active + 1);
    EXPECT_TRUE(press::UsbBus.Connected) << "the port stays open after a complete read";
    EXPECT_EQ(app::DataReceived, 1);
    // The bar ends at the last additional cell, empty when that archive is empty (and never
    // as a busy indicator, which Qt draws for an empty range).
    EXPECT_EQ(Form2->ProgressBar1->value(), int(c.additional));
    EXPECT_LT(Form2->ProgressBar1->minimum(), Form2->ProgressBar1->maximum());

    // One row per record, main archive first, in slot order.
    const auto typ = RawField(Path(c.name), "TYP");
    const auto number = RawField(Path(c.name), "N");
    ASSERT_EQ(typ.size(), c.main + c.additional);
    for (std::size_t i = 0; i < typ.size(); ++i) {
      const bool main = i < c.main;
      EXPECT_EQ(typ[i], main ? "1" : "2") << i;
      // Slots start again at 1 in the second archive. With 4 + 2 records, i = 3 is main slot 4 and
      // i = 4 is additional slot 4 - 4 + 1 = 1.
      const std::size_t slot = main ? i + 1 : i - c.main + 1;
      EXPECT_EQ(std::stod(number[i]), double(slot)) << i;
    }

    // The save dialog as the command sets it up.
    const auto& asked = Script.Log().front();
    // The log keeps the order of the requests: the save dialog is entry 0 and the receive dialog
    // entry 1, so the file is chosen before data is received.
    ASSERT_EQ(asked.kind, ui::ScriptedInteraction::Asked::File);
    EXPECT_EQ(asked.file.kind, ui::FileDialogKind::Save);
    EXPECT_EQ(asked.file.filter, QStringLiteral("Файлы данных|*.db"));
    EXPECT_EQ(asked.file.filterIndex, 1);
    EXPECT_EQ(asked.file.defaultExt, QStringLiteral(".db"));
    EXPECT_EQ(asked.file.fileName, QString());
    EXPECT_EQ(Script.Log()[1].form, QStringLiteral("TForm2"));
  }
}

TEST_F(ArchiveRead, AllThreeCommandsRunIt) {
  AddPress(1, 1);
  EXPECT_EQ(C().N21->text(), QStringLiteral("Считать архив"));
  EXPECT_EQ(C().N2->text(), QStringLiteral("Считать архив"));
  for (QAction* command : {C().N21, C().N2, C().ToolButton9}) {
    SCOPED_TRACE(command->objectName().toStdString());
    // Cleared by hand, so the check after the trigger cannot pass on the table opened by the
    // previous command.
    app::TableOpen = false;
    // Both answers are queued before the trigger, because the dialogs run inside it.
    Script.PickFile(Path("x.db"));
    Script.OnModal([](QDialog& d) { Accept(static_cast<app::TForm2&>(d)); });
    command->trigger();
    EXPECT_TRUE(Script.Idle());
    EXPECT_TRUE(app::TableOpen);
  }
}

TEST_F(ArchiveRead, WithoutOnePressTheOpenTableStaysAsItWas) {
  const struct {
    const char* name;
    int presses;
    const char* said;
  } cases[] = {
      {"no device", 0, "Устройство не подключено. Повторить попытку."},
      {"two presses", 2, "Подключено более одного устройства на шину!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bus = ftdi::TSimBus();
    ReadFirstTable("open.db");
    const Snapshot before = Take(Path("open.db"));
    // The first read needed one press; the new bus takes it away before 0 or 2 others are added.
    Bus = ftdi::TSimBus();
    for (int i = 0; i < c.presses; ++i) AddPress(1, 0);

    C().N21->trigger();  // no dialog is scripted: none may open
    EXPECT_EQ(FileDialogsAsked(), 0);
    EXPECT_EQ(ModalsAsked(), 0);
    EXPECT_FALSE(press::UsbBus.Connected);
    EXPECT_EQ(MessageTexts(), std::vector<QString>{QString::fromUtf8(c.said)}) << "the press link says why";
    EXPECT_EQ(Panel0(), QString::fromUtf8(c.said));
    // The press is looked for before the open table is closed, so the whole snapshot has to match,
    // file bytes included.
    ExpectSame(before, Take(Path("open.db")));
  }
}

TEST_F(ArchiveRead, ABootloaderPressIsDisconnectedBeforeAnyFileIsAsked) {
  ReadFirstTable("open.db");
  const Snapshot before = Take(Path("open.db"));
  Bus = ftdi::TSimBus();
  AddPress(3, 3)->StatusWord = 0x8000;

  C().N21->trigger();
  EXPECT_EQ(FileDialogsAsked(), 0);
  ASSERT_FALSE(MessageTexts().empty());
  // Only the last message is compared; others may come before it.
  EXPECT_EQ(MessageTexts().back(), QStringLiteral("В режиме загрузчика возможно только обновление ПО"));
  EXPECT_EQ(Script.Messages().back().message.caption, QStringLiteral("КЛВ-ВР7"));
  EXPECT_FALSE(press::UsbBus.Connected);
  // Looks at the device as well as the flag above, so clearing Connected without closing the port
  // would fail here.
  EXPECT_FALSE(Bus.Device(0).IsOpen);
  EXPECT_EQ(Panel0(), QStringLiteral("Устройство отключено"));
  ExpectSame(before, Take(Path("open.db")));
}

TEST_F(ArchiveRead, AChangedTableIsAskedAboutOnceThenACancelledSaveDialogClosesIt) {
  ReadFirstTable("open.db");
  const auto rowsBefore = RawField(Path("open.db"), "N");
  // Set by hand to bring up the save question; no row is edited.
  app::TableModified = true;
  Script.AnswerMessage(ui::mrNo);
  // The empty name makes the scripted save dialog end as cancelled.
  ReadArchive(QString());

  ASSERT_EQ(Script.Log().size(), 2u);
  EXPECT_EQ(Script.Log()[0].kind, ui::ScriptedInteraction::Asked::Message);
  EXPECT_EQ(Script.Log()[0].message.text, QStringLiteral("Сохранить изменения в таблицах ?"));
  EXPECT_EQ(Script.Log()[1].kind, ui::ScriptedInteraction::Asked::File);
  EXPECT_EQ(ModalsAsked(), 0);
  // Outcome "save dialog cancelled".
  EXPECT_TRUE(press::UsbBus.Connected);
  // By now the table has been closed for the new read, and cancelling the save dialog does not
  // reopen it.
  EXPECT_FALSE(app::TableOpen);
  EXPECT_FALSE(app::TableModified);
  EXPECT_FALSE(Form1->Dbf1.Active());
  EXPECT_TRUE(CommandsEnabled(false));
  EXPECT_FALSE(Form1->DBGrid1->isVisible());
  EXPECT_TRUE(Form1->PageControl1->isVisible()) << "the rest as before";
  EXPECT_EQ(RawField(Path("open.db"), "N"), rowsBefore);
  EXPECT_EQ(app::DataReceived, 0);
  // The folder listing shows that no new file was left under another name.
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("open.db")});
}

TEST_F(ArchiveRead, ACancelledReceiveDialogLeavesAnExistingFileUntouched) {
  ReadFirstTable("old.db");
  C().N6->trigger();  // closed: the file as it stays on disk
  const QByteArray old = FileBytes(Path("old.db"));
  // Guards the comparisons below, since two empty arrays would be equal.
  ASSERT_FALSE(old.isEmpty());
  Bus = ftdi::TSimBus();
  // 7 + 7 records differ from the 2 + 1 in the old file, so an overwrite would change its bytes.
  AddPress(7, 7);

  ReadArchive(Path("old.db"), Cancel);
  EXPECT_EQ(FileBytes(Path("old.db")), old);
  EXPECT_EQ(app::DataReceived, 0);
  EXPECT_FALSE(app::TableOpen);
  EXPECT_FALSE(Form1->Dbf1.Active());
  EXPECT_TRUE(CommandsEnabled(false));
  EXPECT_FALSE(Form1->DBGrid1->isVisible());
  EXPECT_TRUE(press::UsbBus.Connected);

  // A second read into a new name, cancelled as well: nothing is imported or created, though
  // the buffers still hold the first read's records.
  ReadArchive(Path("new.db"), Cancel);
  EXPECT_FALSE(QFileInfo::exists(Path("new.db")));
  EXPECT_EQ(FileBytes(Path("old.db")), old);
  EXPECT_FALSE(app::TableOpen);
  EXPECT_TRUE(CommandsEnabled(false));
}

TEST_F(ArchiveRead, ASecondReadWhoseDialogIsCancelledImportsNothing) {
  ReadFirstTable("first.db");
  // The 1 left by the first read is the stale value that a cancelled second read must not take for
  // its own.
  ASSERT_EQ(app::DataReceived, 1);
  const auto first = RawField(Path("first.db"), "N");
  ReadArchive(Path("second.db"), Cancel);
  EXPECT_EQ(app::DataReceived, 0) << "cleared when the command started";
  EXPECT_FALSE(QFileInfo::exists(Path("second.db")));
  EXPECT_EQ(RawField(Path("first.db"), "N"), first);
  EXPECT_FALSE(app::TableOpen);
  EXPECT_TRUE(CommandsEnabled(false));
}

TEST_F(ArchiveRead, AnExistingFileIsReplacedAfterACompleteTransfer) {
  ReadFirstTable("same.db");
  ASSERT_EQ(RawField(Path("same.db"), "N").size(), 3u);
  Bus = ftdi::TSimBus();
  AddPress(6, 0);
  ReadArchive(Path("same.db"), Accept);
  EXPECT_TRUE(Script.Messages().empty()) << "no question before replacing the file";
  // Six rows of type 1 rule out both appending, which would give 3 + 6 = 9, and a leftover
  // additional row of type 2.
  EXPECT_EQ(RawField(Path("same.db"), "TYP"), std::vector<std::string>(6, "1"));
  EXPECT_TRUE(app::TableOpen);
}

TEST_F(ArchiveRead, ATableThatCannotBeCreatedEndsInTheExceptionBox) {
  ReadFirstTable("open.db");
  app::TableModified = false;
  const bool commandsBefore = CommandsEnabled(true);
  // The parent folder does not exist, so creating the file fails whatever rights the user running
  // the test has.
  const QString impossible = Path("no-such-folder/new.db");
  ReadArchive(impossible, Accept);

  ASSERT_EQ(Script.Messages().size(), 1u);
  const ui::MessageRequest box = Script.Messages()[0].message;
  EXPECT_EQ(box.icon, ui::MessageIcon::Error);
  EXPECT_EQ(box.caption, QStringLiteral("КЛВ-ВР7"));
  EXPECT_FALSE(box.text.isEmpty());
  EXPECT_EQ(app::DataReceived, 1) << "the transfer itself was complete";
  EXPECT_FALSE(QFileInfo::exists(impossible));
  EXPECT_FALSE(app::TableOpen);
  EXPECT_FALSE(Form1->Dbf1.Active());
  // ReadFirstTable left the commands enabled, and they stay so although the table is now closed.
  // This differs from a cancelled dialog, after which CommandsEnabled(false) holds.
  EXPECT_EQ(CommandsEnabled(true), commandsBefore) << "the commands keep their state";
  EXPECT_TRUE(press::UsbBus.Connected);
}

}  // namespace
