// The main window when the disk refuses a write: "Сохранить" with an edit pending or with
// the closing header failing, the post of an edit in the grid, and "Удалить строки" on both
// tabs (a deletion mark, a pack). The failure is injected through the os layer's table of
// file operations; the technician must see the window's exception box, and the table on
// disk must still hold every row posted before. Dialogs are scripted.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "ArchiveFiles.h"
#include "WindowTestSupport.h"
#include "app/MainWindow.h"
#include "os/Files.h"
#include "rtl/SysUtils.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/PageControl.h"
#include "ui/ScriptedInteraction.h"
#include "ui_MainWindow.h"

using testing_archive::CountRecords;
using testing_archive::kBothArchives;
using testing_archive::MakeArchive;
using testing_archive::ReadField;
using testing_archive::Row;
using ui::ScriptedInteraction;
using apptest::EditCell;
using apptest::SelectCell;

namespace {

const std::vector<AnsiString> kSeries = {"11", "12", "21", "13", "22", "99"};

constexpr std::size_t kRecordSize = 726;  // one record of the archive table

// Which write fails: the first one to a file whose name ends with `suffix`, of `count` bytes
// (0: any size) at `offset` (-1: anywhere). Half of its bytes arrive, then "disk full".
struct Fault {
  static inline bool armed = false;
  static inline std::string suffix;
  static inline std::size_t count = 0;
  static inline off_t offset = -1;
  static inline int hits = 0;
};

bool NameEndsWith(int fd, const std::string& suffix) {
  char link[64], target[4096] = {};
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const std::string name = readlink(link, target, sizeof target - 1) > 0 ? target : "";
  return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

ssize_t FaultyWrite(int fd, const void* buf, size_t count, off_t offset) {
  if (Fault::armed && (Fault::count == 0 || count == Fault::count) && (Fault::offset < 0 || offset == Fault::offset) &&
      NameEndsWith(fd, Fault::suffix)) {
    Fault::armed = false;
    ++Fault::hits;
    (void)os::SystemFileOps().pwrite(fd, buf, count / 2, offset);
    errno = ENOSPC;
    return -1;
  }
  return os::SystemFileOps().pwrite(fd, buf, count, offset);
}

class WriteFault : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  ui::TApplication application;
  ScriptedInteraction script;
  std::unique_ptr<app::TForm1> form;
  std::unique_ptr<os::ScopedFileOps> faulty;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    apptest::StartWindows(application, form);
    os::FileOps ops = os::SystemFileOps();
    ops.pwrite = FaultyWrite;
    faulty = std::make_unique<os::ScopedFileOps>(ops);
    Fault::armed = false;
    Fault::hits = 0;
    MakeArchive(Path(), kBothArchives);
    script.PickFile(Path());
    C().N4->trigger();  // "Открыть"
    ASSERT_TRUE(app::TableOpen);
  }
  void TearDown() override {
    faulty.reset();
    apptest::CloseWindows(form);
  }

  QString Path() const { return dir.filePath(QStringLiteral("a.db")); }
  Ui::TForm1& C() { return form->Controls(); }
  void Arm(const char* suffix, std::size_t count, off_t offset = -1) {
    Fault::suffix = suffix;
    Fault::count = count;
    Fault::offset = offset;
    Fault::armed = true;
  }
  void ShowTab(int index) {
    QTabBar* bar = form->PageControl1->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
  }
  // The exception boxes shown so far (stop icon, the engine's message).
  std::vector<QString> ExceptionBoxes() const {
    std::vector<QString> out;
    for (const auto& a : script.Messages())
      if (a.message.icon == ui::MessageIcon::Error) out.push_back(a.message.text);
    return out;
  }
  // Leaves the window with "Закрыть" (answering the save question, if asked, with No).
  void CloseWithoutSaving() {
    Fault::armed = false;
    if (app::TableModified) script.AnswerMessage(ui::mrNo);
    C().N6->trigger();
  }
};

const QString kWriteError = QStringLiteral("Error while writing occurred. (Disk full?)");

}  // namespace

// "Сохранить" posts the pending edit first: when its record cannot be written, the exception
// box says so and the file keeps the row as it was.
TEST_F(WriteFault, SaveWithAnEditWhoseRecordCannotBeWritten) {
  QLineEdit* editor = EditCell(*form->DBGrid1, 0, 0, QStringLiteral("41"));
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Tab);
  ASSERT_TRUE(app::TableModified);
  Arm("a.db", kRecordSize);
  C().N5->trigger();  // "Сохранить"
  EXPECT_EQ(Fault::hits, 1);
  EXPECT_EQ(ExceptionBoxes(), std::vector<QString>{kWriteError});
  CloseWithoutSaving();
  EXPECT_EQ(ReadField(Path(), "NB_TYPE"), kSeries);
  EXPECT_EQ(CountRecords(Path()).Records, 6u);
}

// "Сохранить" closes and reopens the table: a header that cannot be written at the close is
// said, and the posted edit and every other row stay in the file.
TEST_F(WriteFault, SaveWhoseHeaderCannotBeWritten) {
  QLineEdit* editor = EditCell(*form->DBGrid1, 0, 0, QStringLiteral("41"));
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Down);  // posts the edit
  Arm("a.db", 0, 0);
  C().N5->trigger();
  EXPECT_EQ(Fault::hits, 1);
  EXPECT_EQ(ExceptionBoxes(), std::vector<QString>{kWriteError});
  CloseWithoutSaving();
  EXPECT_EQ(ReadField(Path(), "NB_TYPE"), (std::vector<AnsiString>{"41", "12", "21", "13", "22", "99"}));
}

// The post of an edit in the grid (a move to another row): the exception box, and the row
// on disk as it was.
TEST_F(WriteFault, AnEditPostedInTheGrid) {
  QLineEdit* editor = EditCell(*form->DBGrid1, 1, 0, QStringLiteral("5"));
  ASSERT_NE(editor, nullptr);
  Arm("a.db", kRecordSize);
  QTest::keyClick(editor, Qt::Key_Up);
  EXPECT_EQ(Fault::hits, 1);
  EXPECT_EQ(ExceptionBoxes(), std::vector<QString>{kWriteError});
  if (form->Dbf1.State() == db::dsEdit) form->Dbf1.Cancel();
  CloseWithoutSaving();
  EXPECT_EQ(ReadField(Path(), "NB_TYPE"), kSeries);
}

// "Удалить строки" on the main tab marks the rows deleted: a mark that cannot be written is
// said, and no row of the file is lost or marked.
TEST_F(WriteFault, DeleteRowsOnTheMainTab) {
  ui::TDBGrid& main = *form->DBGrid1;
  SelectCell(main, 0, 1, Qt::ControlModifier);
  SelectCell(main, 2, 1, Qt::ControlModifier);
  ASSERT_EQ(main.SelectedRows().size(), 2u);
  Arm("a.db", kRecordSize);
  C().ToolButton8->trigger();
  EXPECT_EQ(Fault::hits, 1);
  EXPECT_EQ(ExceptionBoxes(), std::vector<QString>{kWriteError});
  CloseWithoutSaving();
  EXPECT_EQ(ReadField(Path(), "NB_TYPE"), kSeries);
  EXPECT_EQ(CountRecords(Path()).Deleted, 0u);
}

// On the additional tab the deletion is followed by a pack: a copy that cannot be written is
// said, the table stays in place with every row (the one marked just before included), and
// no copy is left beside it.
TEST_F(WriteFault, DeleteRowsOnTheAdditionalTabWhoseCopyCannotBeWritten) {
  ShowTab(1);
  ui::TDBGrid& additional = *form->DBGrid2;
  ASSERT_EQ(additional.RowCount(), 2);
  SelectCell(additional, 1, 1, Qt::ControlModifier);
  Arm("a~.db", kRecordSize);
  C().N15->trigger();
  EXPECT_EQ(Fault::hits, 1);
  EXPECT_EQ(ExceptionBoxes(), std::vector<QString>{kWriteError});
  CloseWithoutSaving();
  EXPECT_EQ(CountRecords(Path()).Records, 6u);
  EXPECT_EQ(CountRecords(Path()).Deleted, 1u);
  EXPECT_EQ(ReadField(Path(), "NB_TYPE"), (std::vector<AnsiString>{"11", "12", "21", "13", "99"}));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("a~.db"))));
}
