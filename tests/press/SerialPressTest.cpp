// The press link end to end through the serial backend: the press simulator serves an
// archive on a pseudo-terminal named in KLV_SERIAL_PORTS, and the scan, identification,
// counts and a download of 500 + 500 records must arrive byte for byte; the reply wait
// sleeps through its polls and wakes when the reply comes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "PressSimProcess.h"
#include "PressTestSupport.h"
#include "ftdi/SerialBus.h"
#include "ftdi/VirtualPress.h"

namespace {

using namespace press;

// A tick counter whose ticks last a second of real time. A poll of the reply wait then lasts
// a second unless something ends it earlier: a reply read while the counter still shows its
// first tick was read because its bytes woke the wait, not because a tick came.
class TSecondTicks : public os::TTickClock {
 public:
  std::uint32_t Read() override { return Peek(); }
  std::uint32_t Peek() override { return std::uint32_t((MonotonicNs() - Origin) / kNsPerTick); }
  void SleepUntil(std::uint32_t target) override {
    std::int64_t left = RealTimeUntil(target);
    timespec ts{time_t(left / 1'000'000'000), long(left % 1'000'000'000)};
    if (left > 0) nanosleep(&ts, nullptr);
  }
  std::int64_t RealTimeUntil(std::uint32_t target) override {
    return std::max<std::int64_t>(0, Origin + std::int64_t(target) * kNsPerTick - MonotonicNs());
  }

 private:
  static constexpr std::int64_t kNsPerTick = 1'000'000'000;
  static std::int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
  }
  const std::int64_t Origin = MonotonicNs();
};

// This fixture does not install a driven clock, so reply waits run on real time unless a test
// brings its own clock.
class SerialPressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test runs that go on at the same time out of each other's folders.
    Dir = std::filesystem::temp_directory_path() / ("klv-serial-" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
    Serial.SysRoot = (Dir / "no-sysfs").string();  // only the ports we name
    ftdi::SetDriver(&Serial);
    press::SetPressVoice(&Voice);
    presstest::ResetPressLink();
  }
  void TearDown() override {
    // The driver and the voice are members of this fixture, so the link must let go of them before
    // they are destroyed.
    ftdi::SetDriver(nullptr);
    press::SetPressVoice(nullptr);
    unsetenv("KLV_SERIAL_PORTS");
    presstest::ResetPressLink();
    std::filesystem::remove_all(Dir);
  }
  // The port list is set only if the simulator runs, and it has to be set before a scan looks for
  // ports. The caller keeps the returned object for as long as it needs the press.
  std::unique_ptr<presssim::TPressSimProcess> Start(std::vector<std::string> options) {
    auto sim = std::make_unique<presssim::TPressSimProcess>(KLV_PRESSSIM, options);
    if (sim->Running()) setenv("KLV_SERIAL_PORTS", sim->TerminalPath().c_str(), 1);
    return sim;
  }

  std::filesystem::path Dir;
  ftdi::TSerialBus Serial;
  presstest::TRecordingVoice Voice;
};

TEST_F(SerialPressTest, ScanIdentifyCountAndDownloadAFullArchive) {
  ftdi::TPressArchive archive;
  std::uint64_t x = 12345;
  for (int i = 0; i < 1000; ++i) {  // arbitrary bytes: nothing in the path may interpret them
    ftdi::TPressRecord r;
    // The fixed start value makes the archive the same on each run. The top byte is taken because
    // the low bits of such a generator repeat after short periods.
    for (auto& b : r) b = std::uint8_t((x = x * 6364136223846793005ull + 1442695040888963407ull) >> 56);
    (i < 500 ? archive.Main : archive.Additional).push_back(r);
  }
  std::string file = (Dir / "archive.bin").string();
  // The simulator is a separate process, so the archive reaches it through a file that must be
  // complete before the start.
  ASSERT_TRUE(ftdi::SaveArchiveFile(file, archive, nullptr));
  auto sim = Start({"--archive", file, "--firmware", "1.42"});
  ASSERT_TRUE(sim->Running());

  ConnectPress(UsbBus);
  ASSERT_TRUE(UsbBus.Connected) << (Voice.Said.empty() ? "" : Voice.Said.back());
  EXPECT_EQ(UsbBus.DeviceCount, 1u);
  EXPECT_EQ(Voice.Said.back(), "status: Устройство КЛВ-ВР7 подключено! ");
  EXPECT_STREQ(UsbBus.FirmwareVersion, "1.42");
  EXPECT_EQ(StatusWord, 0u);

  ASSERT_TRUE(ReadRecordCounts());
  // The loops below rely on these counts, so a wrong count ends the test here.
  ASSERT_EQ(MainRecordCount, 500u);
  ASSERT_EQ(AdditionalRecordCount, 500u);
  for (std::int32_t cell = 1; cell <= 500; ++cell) ASSERT_TRUE(ReadMainCell(cell)) << cell;
  for (std::int32_t cell = 1; cell <= 500; ++cell) ASSERT_TRUE(ReadAdditionalCell(cell)) << cell;
  for (std::size_t i = 0; i < 500; ++i) {
    // Record i was read as cell i + 1, so the first record lies at offset 47 and not at 0.
    ASSERT_EQ(0, std::memcmp(MainArchiveBuffer + 47 * (i + 1), archive.Main[i].data(), 47)) << i;
    ASSERT_EQ(0, std::memcmp(AdditionalArchiveBuffer + 47 * (i + 1), archive.Additional[i].data(), 47)) << i;
  }
  DisconnectPress(UsbBus);
  EXPECT_FALSE(UsbBus.Connected);
}

TEST_F(SerialPressTest, ASilentPressFailsWithinTheReplyWait) {
  auto sim = Start({"--silent"});
  ASSERT_TRUE(sim->Running());
  os::TDrivenClock clock(0, 1);
  os::TScopedTickClock guard(&clock);
  std::uint32_t n = 0;
  ASSERT_EQ(ftdi::FT_CreateDeviceInfoList(&n), ftdi::kStatusOk);
  ASSERT_EQ(n, 1u);
  ASSERT_TRUE(OpenPort(UsbBus.Port, 0));
  clock.Reads = 0;
  EXPECT_FALSE(IdentifyPress());
  EXPECT_EQ(clock.Reads, 2u * 500) << "500 polls, one step of the counter each";
  // A clock that moves only when the wait sleeps: 500 polls are 500 waits of one tick.
  clock.Step = 0;
  clock.Now = 0;
  Serial.Waits = 0;
  EXPECT_FALSE(IdentifyPress());
  EXPECT_EQ(clock.Now, 500u);
  EXPECT_EQ(Serial.Waits, 500u);
  ftdi::FT_Close(UsbBus.Port.Handle);
  EXPECT_FALSE(FindPress(UsbBus));
  EXPECT_EQ(Voice.Said.back(), "status: Устройство не подключено.  Повторить попытку.");
}

// The simulator answers 3 ms after each request, in one write. The wait of the first poll,
// which would last until the counter's next tick (a second here), ends when the reply comes:
// it is read in that poll, after a wait or two, not after a spin.
TEST_F(SerialPressTest, TheReplyWakesTheWaitWhenItComes) {
  auto sim = Start({"--delay", "3"});
  ASSERT_TRUE(sim->Running());
  std::uint32_t n = 0;
  ASSERT_EQ(ftdi::FT_CreateDeviceInfoList(&n), ftdi::kStatusOk);
  ASSERT_TRUE(OpenPort(UsbBus.Port, 0));
  for (int i = 0; i < 3; ++i) {
    TSecondTicks ticks;
    os::TScopedTickClock guard(&ticks);
    Serial.Waits = Serial.WokenByBytes = 0;
    ASSERT_TRUE(IdentifyPress());
    EXPECT_EQ(ticks.Peek(), 0u) << "read before the first poll's tick";
    EXPECT_GE(Serial.WokenByBytes, 1u);
    EXPECT_LE(Serial.Waits, 3u) << "a wait ended by the reply, not a spin";
  }
  ftdi::FT_Close(UsbBus.Port.Handle);
}

TEST_F(SerialPressTest, APortThatCannotBeOpenedIsPassedOver) {
  auto sim = Start({});
  ASSERT_TRUE(sim->Running());
  std::string ports = (Dir / "gone").string() + ":" + sim->TerminalPath();
  setenv("KLV_SERIAL_PORTS", ports.c_str(), 1);
  ConnectPress(UsbBus);
  EXPECT_TRUE(UsbBus.Connected);
  EXPECT_EQ(UsbBus.DeviceCount, 2u);
  EXPECT_EQ(UsbBus.PressIndex, 1u);
  EXPECT_NE(std::find(Voice.Said.begin(), Voice.Said.end(),
                      "status: Ошибка открытия устройства на шине: " + (Dir / "gone").string()),
            Voice.Said.end());
}

// The stable names udev gives a converter hold ':' (/dev/serial/by-path/...-usb-0:2:1.0-port0).
// Named alone, or beside a path that does not exist in either order, the press behind such a
// link is found and its archives are read; the missing path is said in the status panel
// between the scan's count and the connection.
TEST_F(SerialPressTest, APortNamedByAPathWithColonsIsFoundBesideAMissingOne) {
  auto sim = Start({"--seed", "7", "--main", "40", "--additional", "25"});
  ASSERT_TRUE(sim->Running());
  ftdi::TPressArchive archive = ftdi::GenerateArchive(7, 40, 25);
  std::filesystem::path byPath = Dir / "serial" / "by-path";
  std::filesystem::create_directories(byPath);
  const std::string link = (byPath / "pci-0000:00:14.0-usb-0:2:1.0-port0").string();
  std::filesystem::create_symlink(sim->TerminalPath(), link);
  const std::string gone = (Dir / "serial" / "by-path" / "pci-0000:00:14.0-usb-0:3:1.0-port0").string();
  // The device record holds 63 characters of the name: a longer one is shown by its end.
  const std::string goneShown = gone.size() <= 63 ? gone : "..." + gone.substr(gone.size() - 60);
  struct Case {
    std::string Ports;
    std::uint32_t Devices, PressIndex;
    std::vector<std::string> Said;
  } cases[] = {
      {link, 1, 0,
       {"status: Устройство отключено", "status: Ищу устройства...", "status:  FTDI устройств на шине найдено: 1",
        "status: Устройство КЛВ-ВР7 подключено! "}},
      {gone + ":" + link, 2, 1,
       {"status: Устройство отключено", "status: Ищу устройства...", "status:  FTDI устройств на шине найдено: 2",
        "status: Ошибка открытия устройства на шине: " + goneShown, "status: Устройство КЛВ-ВР7 подключено! "}},
      {link + ":" + gone, 2, 0,
       {"status: Устройство отключено", "status: Ищу устройства...", "status:  FTDI устройств на шине найдено: 2",
        "status: Ошибка открытия устройства на шине: " + goneShown, "status: Устройство КЛВ-ВР7 подключено! "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Ports);
    setenv("KLV_SERIAL_PORTS", c.Ports.c_str(), 1);
    Voice.Said.clear();
    ConnectPress(UsbBus);
    ASSERT_TRUE(UsbBus.Connected);
    EXPECT_EQ(UsbBus.DeviceCount, c.Devices);
    EXPECT_EQ(UsbBus.PressIndex, c.PressIndex);
    EXPECT_EQ(Voice.Said, c.Said);
    ASSERT_TRUE(ReadRecordCounts());
    ASSERT_EQ(MainRecordCount, 40u);
    ASSERT_EQ(AdditionalRecordCount, 25u);
    for (std::int32_t cell = 1; cell <= 40; ++cell) {
      ASSERT_TRUE(ReadMainCell(cell)) << cell;
      ASSERT_EQ(0, std::memcmp(MainArchiveBuffer + 47 * cell, archive.Main[cell - 1].data(), 47)) << cell;
    }
    for (std::int32_t cell = 1; cell <= 25; ++cell) {
      ASSERT_TRUE(ReadAdditionalCell(cell)) << cell;
      ASSERT_EQ(0, std::memcmp(AdditionalArchiveBuffer + 47 * cell, archive.Additional[cell - 1].data(), 47)) << cell;
    }
    DisconnectPress(UsbBus);
  }
}

// What the port is opened with, read back on the simulator's line through a descriptor of
// our own, opened before the press link's (which then claims the line for itself): whatever
// state the line was left in, the open leaves it raw at 115200 baud, 8 data bits, 1 stop bit,
// no parity, no flow control, and the press answers.
TEST_F(SerialPressTest, TheOpenSetsTheLineTo115200EightNoneOneWithoutFlowControl) {
  auto sim = Start({});
  ASSERT_TRUE(sim->Running());
  int own = ::open(sim->TerminalPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(own, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(own, &t), 0);
  t.c_cflag |= CSTOPB | CRTSCTS;
  t.c_iflag |= IXON | IXOFF | ICRNL;
  t.c_lflag |= ICANON | ECHO;
  t.c_oflag |= OPOST | ONLCR;
  cfsetispeed(&t, B1200);
  cfsetospeed(&t, B1200);
  ASSERT_EQ(tcsetattr(own, TCSANOW, &t), 0);
  std::uint32_t n = 0;
  ASSERT_EQ(ftdi::FT_CreateDeviceInfoList(&n), ftdi::kStatusOk);
  ASSERT_TRUE(OpenPort(UsbBus.Port, 0));
  ASSERT_EQ(tcgetattr(own, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
  EXPECT_EQ(cfgetispeed(&t), speed_t(B115200));
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_TRUE(IdentifyPress());
  ftdi::FT_Close(UsbBus.Port.Handle);
  ::close(own);
}

}  // namespace
