// The whole archive read command against the press simulator pacing its line at 115200 baud
// 8N1: connect, save dialog (scripted), the receive dialog's transfer with its progress bar on
// screen, then table creation and import. Prints the transfer time against the wire limit of
// the cells (a 6-byte request and a 69-byte reply, 75 bytes of 10 bits: 6.51 ms a cell) and
// the time of everything after the dialog closed (creation, import, tabs). The two figures
// that count are the wire limit / transfer ratio of the whole command (target: at least
// 0.96) and, on a line of its own, the CPU time of this process (the program's side, not
// the simulator's) as a share of the command's wall time (target: at most 10 %). It fails
// unless every record arrived as the simulator holds it and became a row of the new table.
#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PressSimProcess.h"
#include "bench/ProcessCpu.h"
#include "app/Resources.h"
#include "app/ReceiveDialog.h"
#include "app/MainWindow.h"
#include "dbf/Dbf_str.h"
#include "ftdi/SerialBus.h"
#include "ftdi/VirtualPress.h"
#include "press/Usbbus.h"
#include "ui/Application.h"
#include "ui/ScriptedInteraction.h"
#include "ui_MainWindow.h"

namespace {
using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }
using bench::ProcessCpuSeconds;
}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication qt(argc, argv);
  const std::size_t mainCount = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
  const std::size_t additionalCount = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2000;
  app::InitResources();
  dbf::InitializeDbfStrings();
  press::UsbbusInitialize();

  QTemporaryDir dir;
  const std::string archiveFile = QFile::encodeName(dir.filePath("press.bin")).toStdString();
  const ftdi::TPressArchive archive = ftdi::GenerateArchive(7, mainCount, additionalCount);
  if (!ftdi::SaveArchiveFile(archiveFile, archive, nullptr)) return 1;
  presssim::TPressSimProcess sim(KLV_PRESSSIM, {"--archive", archiveFile, "--pace"});
  if (!sim.Running()) {
    std::fprintf(stderr, "presssim did not start\n");
    return 1;
  }
  setenv("KLV_SERIAL_PORTS", sim.TerminalPath().c_str(), 1);
  ftdi::TSerialBus serial;
  serial.SysRoot = QFile::encodeName(dir.filePath("no-sysfs")).toStdString();
  ftdi::SetDriver(&serial);

  // The press link alone, without any window: the same cells read in a plain loop.
  double linkOnly = 0;
  {
    press::ConnectPress(press::UsbBus);
    if (!press::UsbBus.Connected || !press::ReadRecordCounts()) {
      std::fprintf(stderr, "no press on %s\n", sim.TerminalPath().c_str());
      return 1;
    }
    const Clock::time_point t0 = Clock::now();
    for (std::size_t i = 1; i <= mainCount; ++i)
      if (!press::ReadMainCell(std::int32_t(i))) return 1;
    for (std::size_t i = 1; i <= additionalCount; ++i)
      if (!press::ReadAdditionalCell(std::int32_t(i))) return 1;
    linkOnly = Seconds(t0, Clock::now());
    press::DisconnectPress(press::UsbBus);
    // The command below must bring every record again.
    std::memset(press::MainArchiveBuffer, 0, sizeof press::MainArchiveBuffer);
    std::memset(press::AdditionalArchiveBuffer, 0, sizeof press::AdditionalArchiveBuffer);
  }

  double transfer = 0, after = 0, total = 0, connect = 0, repaint = 0;
  double transferCpu = 0, totalCpu = 0;
  int messages = 0;
  {
    ui::TApplication application;
    application.SetTitle(AnsiString("КЛВ-ВР7"_a));
    ui::ScriptedInteraction script;
    auto form1 = std::make_unique<app::TForm1>();
    app::Form1 = form1.get();
    auto form2 = std::make_unique<app::TForm2>();
    app::Form2 = form2.get();
    form1->show();

    Clock::time_point start, dialogOpen, dialogDone;
    script.PickFile(dir.filePath("bench.db"));
    script.OnModal([&](QDialog& d) {
      dialogOpen = Clock::now();
      for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();  // on screen, as in its modal loop
      auto& form = static_cast<app::TForm2&>(d);
      {  // what one step of the bar costs inside the transfer
        const Clock::time_point r0 = Clock::now();
        for (int i = 0; i < 500; ++i) {
          form.ProgressBar1->setValue(i % 100);
          form.ProgressBar1->repaint();
        }
        repaint = Seconds(r0, Clock::now()) / 500;
        form.ProgressBar1->setValue(0);
      }
      const Clock::time_point t0 = Clock::now();
      const double cpu0 = ProcessCpuSeconds();
      form.BitBtn1->click();
      dialogDone = Clock::now();
      transferCpu = ProcessCpuSeconds() - cpu0;
      transfer = Seconds(t0, dialogDone);
    });
    start = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    form1->Controls().N21->trigger();
    const Clock::time_point end = Clock::now();
    totalCpu = ProcessCpuSeconds() - cpuStart;
    connect = Seconds(start, dialogOpen);
    after = Seconds(dialogDone, end);
    total = Seconds(start, end);
    messages = int(script.Messages().size());
    if (messages) std::fprintf(stderr, "message: %s\n", script.Messages()[0].message.text.toUtf8().constData());
    if (!app::TableOpen || app::DataReceived != 1) {
      std::fprintf(stderr, "the read did not complete\n");
      return 1;
    }
    // Every record arrived as the simulator holds it, and every one became a row.
    for (std::size_t i = 0; i < mainCount; ++i)
      if (std::memcmp(press::MainArchiveBuffer + 47 * (i + 1), archive.Main[i].data(), 47) != 0) {
        std::fprintf(stderr, "main record %zu differs\n", i + 1);
        return 1;
      }
    for (std::size_t i = 0; i < additionalCount; ++i)
      if (std::memcmp(press::AdditionalArchiveBuffer + 47 * (i + 1), archive.Additional[i].data(), 47) != 0) {
        std::fprintf(stderr, "additional record %zu differs\n", i + 1);
        return 1;
      }
    if (std::size_t(form1->Dbf1.RecordCount()) != mainCount + additionalCount) {
      std::fprintf(stderr, "%d rows for %zu records\n", form1->Dbf1.RecordCount(), mainCount + additionalCount);
      return 1;
    }
    app::Form2 = nullptr;
    form2.reset();
    app::Form1 = nullptr;
    form1.reset();
  }
  ftdi::SetDriver(nullptr);

  const double cells = double(mainCount + additionalCount);
  const double wire = cells * 75 * 10 / 115200.0;
  std::printf("archive read, %zu + %zu records, simulator paced at 115200 baud\n", mainCount, additionalCount);
  std::printf("  every record arrived as the simulator holds it and became a row\n");
  std::printf("  connect and dialog opening   %8.3f s\n", connect);
  std::printf("  transfer                     %8.3f s  (%.3f ms a cell)\n", transfer, 1000 * transfer / cells);
  std::printf("  wire limit                   %8.3f s  (%.3f ms a cell)\n", wire, 1000 * wire / cells);
  std::printf("  press link alone (no window) %8.3f s  (%.3f ms a cell)\n", linkOnly, 1000 * linkOnly / cells);
  std::printf("  one repaint of the bar       %8.3f ms\n", 1000 * repaint);
  std::printf("  transfer / wire limit        %8.3f   (wire limit / transfer %.3f)\n", transfer / wire, wire / transfer);
  std::printf("  CPU of this process in the transfer      %5.1f %% of the wall time\n", 100 * transferCpu / transfer);
  std::printf("  table creation and import    %8.3f s  (%.1f us a row)\n", after, 1e6 * after / cells);
  std::printf("  whole command                %8.3f s  (wire limit / whole %.3f)\n", total, wire / total);
  std::printf("  ratio to the wire limit (whole command)   %.3f\n", wire / total);
  std::printf("  CPU of this process (whole command)      %5.1f %% of the wall time (%.3f s of %.3f s)\n",
              100 * totalCpu / total, totalCpu, total);
  return messages == 0 ? 0 : 1;
}
