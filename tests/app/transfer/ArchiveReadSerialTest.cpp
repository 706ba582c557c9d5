// "Считать архив" through the serial backend: the press simulator serves 300 main and 200
// additional records on a pseudo-terminal named in KLV_SERIAL_PORTS, and every row of the new
// file must be the row the import makes of that record (compared with a table imported
// directly from the same records).
#include <cstdlib>
#include <filesystem>

#include "ArchiveFiles.h"
#include "PressSimProcess.h"
#include "TransferTestSupport.h"
#include "app/core/ArchiveImport.h"
#include "dbf/Dbf.h"
#include "ftdi/SerialBus.h"

namespace {

using transfertest::ArchiveReadFixture;

class ArchiveReadSerial : public ArchiveReadFixture {
 protected:
  void SetUp() override {
    ArchiveReadFixture::SetUp();
    Serial.SysRoot = QFile::encodeName(Dir.filePath(QStringLiteral("no-sysfs"))).toStdString();
    ftdi::SetDriver(&Serial);
    os::SetTickClock(nullptr);  // a real line: replies take real time
  }
  void TearDown() override {
    unsetenv("KLV_SERIAL_PORTS");
    ArchiveReadFixture::TearDown();
  }
  ftdi::TSerialBus Serial;
};

// A table imported straight from the records, as the reference of what the file must hold.
QByteArray ImportDirectly(const QString& path, const ftdi::TPressArchive& archive) {
  std::vector<std::uint8_t> main((archive.Main.size() + 1) * 47), additional((archive.Additional.size() + 1) * 47);
  for (std::size_t i = 0; i < archive.Main.size(); ++i)
    std::copy(archive.Main[i].begin(), archive.Main[i].end(), main.begin() + std::ptrdiff_t(47 * (i + 1)));
  for (std::size_t i = 0; i < archive.Additional.size(); ++i)
    std::copy(archive.Additional[i].begin(), archive.Additional[i].end(),
              additional.begin() + std::ptrdiff_t(47 * (i + 1)));
  dbf::TDbf table;
  testing_archive::CreateArchiveTable(table, path);
  app::ArchiveImport(table, main, std::uint32_t(archive.Main.size()), additional,
                     std::uint32_t(archive.Additional.size()));
  table.Close();
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? transfertest::RecordBytes(f.readAll()) : QByteArray();
}

TEST_F(ArchiveReadSerial, ThreeHundredAndTwoHundredRecordsLandAsDecoded) {
  const ftdi::TPressArchive archive = ftdi::GenerateArchive(20261221, 300, 200);
  const std::string archiveFile = QFile::encodeName(Path("press.bin")).toStdString();
  ASSERT_TRUE(ftdi::SaveArchiveFile(archiveFile, archive, nullptr));
  presssim::TPressSimProcess sim(KLV_PRESSSIM, {"--archive", archiveFile, "--firmware", "2.20"});
  ASSERT_TRUE(sim.Running());
  setenv("KLV_SERIAL_PORTS", sim.TerminalPath().c_str(), 1);

  QString shownCounts;
  ReadArchive(Path("serial.db"), [&](app::TForm2& d) {
    shownCounts = d.StaticText6->text();
    d.BitBtn1->click();
  });
  ASSERT_TRUE(Script.Messages().empty()) << MessageTexts()[0].toStdString();
  EXPECT_EQ(shownCounts, QStringLiteral("Количество записей: основной архив 300 / дополнительный архив 200"));
  EXPECT_EQ(Form2->StaticText3->text(), QStringLiteral("Версия ПО:2.20"));
  ASSERT_TRUE(app::TableOpen);
  EXPECT_TRUE(press::UsbBus.Connected);
  EXPECT_TRUE(Form1->PageControl1->TabVisible(0));
  EXPECT_TRUE(Form1->PageControl1->TabVisible(1));

  const QByteArray got = transfertest::RecordBytes(FileBytes(Path("serial.db")));
  const QByteArray want = ImportDirectly(Path("reference.db"), archive);
  ASSERT_EQ(transfertest::DerivedCount(FileBytes(Path("serial.db"))), 500u);
  ASSERT_EQ(got.size(), want.size());
  const int length = int(got.size() / 500);
  for (int row = 0; row < 500; ++row)
    ASSERT_EQ(got.mid(row * length, length), want.mid(row * length, length)) << "row " << row + 1;
}

}  // namespace
