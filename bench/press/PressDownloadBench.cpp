// Download rate of the press link through the serial backend: 1,000 cells from the press
// simulator pacing its line at 115200 baud 8N1. One exchange is 6 request bytes and 69 reply
// bytes, 75 bytes of 10 bits = 6.51 ms, so the wire allows at most 153.6 cells per second.
// Prints cells per second and the ratio to that limit (target: at least 0.97), and on a line
// of its own the CPU time of this process (the press link's side, not the simulator's) as a
// share of the wall time of the download (target: at most 10 %). Every record is compared
// with the simulator's archive. `press_download_bench MAIN ADDITIONAL` reads that many cells
// of each archive instead (up to 9999 each), e.g. a full press under load.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PressSimProcess.h"
#include "bench/ProcessCpu.h"
#include "ftdi/SerialBus.h"
#include "ftdi/VirtualPress.h"
#include "press/Usbbus.h"

using bench::ProcessCpuSeconds;

int main(int argc, char** argv) {
  const int mainCells = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int additionalCells = argc > 2 ? std::atoi(argv[2]) : 0;
  const int kCells = mainCells + additionalCells;
  if (mainCells < 0 || additionalCells < 0 || mainCells > 9999 || additionalCells > 9999 || kCells == 0) {
    std::fprintf(stderr, "usage: press_download_bench [MAIN [ADDITIONAL]], each 0..9999\n");
    return 2;
  }
  constexpr double kWireLimit = 115200.0 / 10.0 / 75.0;  // cells per second
  presssim::TPressSimProcess sim(KLV_PRESSSIM, {"--seed", "7", "--main", std::to_string(mainCells), "--additional",
                                                std::to_string(additionalCells), "--pace"});
  if (!sim.Running()) {
    std::fprintf(stderr, "press simulator did not start\n");
    return 1;
  }
  setenv("KLV_SERIAL_PORTS", sim.TerminalPath().c_str(), 1);
  ftdi::TSerialBus serial;
  serial.SysRoot = "/nonexistent";  // only the simulator's port
  ftdi::SetDriver(&serial);
  press::UsbbusInitialize();
  press::ConnectPress(press::UsbBus);
  if (!press::UsbBus.Connected || !press::ReadRecordCounts() || press::MainRecordCount != std::uint32_t(mainCells) ||
      press::AdditionalRecordCount != std::uint32_t(additionalCells)) {
    std::fprintf(stderr, "no press on %s\n", sim.TerminalPath().c_str());
    return 1;
  }
  auto expected = ftdi::GenerateArchive(7, std::size_t(mainCells), std::size_t(additionalCells));
  serial.Waits = serial.WokenByBytes = 0;
  auto start = std::chrono::steady_clock::now();
  const double cpuStart = ProcessCpuSeconds();
  for (int cell = 1; cell <= mainCells; ++cell) {
    if (!press::ReadMainCell(cell)) {
      std::fprintf(stderr, "main cell %d failed\n", cell);
      return 1;
    }
  }
  for (int cell = 1; cell <= additionalCells; ++cell) {
    if (!press::ReadAdditionalCell(cell)) {
      std::fprintf(stderr, "additional cell %d failed\n", cell);
      return 1;
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = ProcessCpuSeconds() - cpuStart;
  for (int cell = 1; cell <= mainCells; ++cell)
    if (std::memcmp(press::MainArchiveBuffer + 47 * cell, expected.Main[cell - 1].data(), 47) != 0) {
      std::fprintf(stderr, "main cell %d differs\n", cell);
      return 1;
    }
  for (int cell = 1; cell <= additionalCells; ++cell)
    if (std::memcmp(press::AdditionalArchiveBuffer + 47 * cell, expected.Additional[cell - 1].data(), 47) != 0) {
      std::fprintf(stderr, "additional cell %d differs\n", cell);
      return 1;
    }
  double rate = kCells / seconds;
  std::printf("%d + %d records, every one as the simulator holds it\n", mainCells, additionalCells);
  std::printf("%d cells in %.3f s: %.1f cells/s, %.3f of the wire limit (%.1f cells/s)\n", kCells, seconds, rate,
              rate / kWireLimit, kWireLimit);
  std::printf("CPU of this process: %.1f %% of the wall time (%.3f s of %.3f s)\n", 100 * cpu / seconds, cpu, seconds);
  std::printf("driver waits: %.1f a cell, %.1f of them ended by arriving bytes\n", double(serial.Waits) / kCells,
              double(serial.WokenByBytes) / kCells);
  press::DisconnectPress(press::UsbBus);
  return 0;
}
