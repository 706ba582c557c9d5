// The program killed in the middle of "Считать архив" (SIGKILL in a forked copy of the test
// process, at a chosen cell request or table write): no file that existed before is lost, and
// a table cut off during the import opens afterwards with the rows posted before the kill.
#include <signal.h>

#include <QFileInfo>

#include "TransferTestSupport.h"
#include "os/Files.h"

namespace {

using transfertest::ArchiveReadFixture;
using transfertest::RawField;
using transfertest::TRequest;

std::int64_t gKillAtOffset = -1;

ssize_t KillingPwrite(int fd, const void* buf, size_t count, off_t offset) {
  if (gKillAtOffset >= 0 && offset >= gKillAtOffset) raise(SIGKILL);
  return os::SystemFileOps().pwrite(fd, buf, count, offset);
}

class ArchiveReadKilled : public ArchiveReadFixture {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    ArchiveReadFixture::SetUp();
  }
  // A complete read into `name` from a press of 2 + 1 records, left open.
  void ReadTable(const char* name) {
    Bus = ftdi::TSimBus();
    AddPress(2, 1);
    ReadArchive(Path(name), Accept);
    ASSERT_TRUE(app::TableOpen);
  }
};

TEST_F(ArchiveReadKilled, InTheDownloadNoFileIsTouched) {
  ReadTable("existing.db");
  C().N6->trigger();
  const QByteArray existing = FileBytes(Path("existing.db"));
  ReadTable("open.db");
  const auto openRows = RawField(Path("open.db"), "N");
  Bus = ftdi::TSimBus();
  AddPress(6, 4);

  EXPECT_EXIT(
      {
        Driver.OnWrite = [](TRequest kind, std::uint32_t cell) {
          if (kind == TRequest::AdditionalCell && cell == 2) raise(SIGKILL);
        };
        ReadArchive(Path("existing.db"), Accept);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(FileBytes(Path("existing.db")), existing);
  EXPECT_EQ(RawField(Path("open.db"), "N"), openRows);
}

TEST_F(ArchiveReadKilled, InTheImportTheRowsPostedBeforeStay) {
  ReadTable("layout.db");  // open when the command starts
  const auto layoutRows = RawField(Path("layout.db"), "N");
  const QByteArray layout = FileBytes(Path("layout.db"));
  const std::int64_t header = std::uint8_t(layout[8]) | std::uint8_t(layout[9]) << 8;
  const std::int64_t length = std::uint8_t(layout[10]) | std::uint8_t(layout[11]) << 8;
  Bus = ftdi::TSimBus();
  AddPress(10, 0);

  EXPECT_EXIT(
      {
        // The write of the 8th row kills the program: 7 rows were posted before it.
        gKillAtOffset = header + 7 * length;
        os::FileOps ops = os::SystemFileOps();
        ops.pwrite = KillingPwrite;
        os::SetFileOps(ops);
        ReadArchive(Path("cut.db"), Accept);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGKILL), "");

  EXPECT_EQ(RawField(Path("layout.db"), "N"), layoutRows);
  ASSERT_TRUE(QFileInfo::exists(Path("cut.db")));
  // Opened as the technician would: no complaint, the 7 rows on the main tab.
  Script.ClearLog();
  Script.PickFile(Path("cut.db"));
  C().N4->trigger();
  EXPECT_TRUE(Script.Messages().empty()) << MessageTexts()[0].toStdString();
  ASSERT_TRUE(app::TableOpen);
  EXPECT_EQ(Form1->Dbf1.RecordCount(), 7);
  EXPECT_TRUE(Form1->PageControl1->TabVisible(0));
  EXPECT_FALSE(Form1->PageControl1->TabVisible(1));
  std::vector<std::string> numbers = RawField(Path("cut.db"), "N");
  ASSERT_EQ(numbers.size(), 7u);
  for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(std::stod(numbers[i]), double(i + 1));
}

}  // namespace
