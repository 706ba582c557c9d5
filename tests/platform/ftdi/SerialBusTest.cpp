// The Linux serial backend: listing converters from a sysfs tree made by the test and from
// KLV_SERIAL_PORTS, failed opens, the line settings and the queue calls on a pseudo-terminal
// of our own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ftdi/SerialBus.h"
#include "os/Tick.h"

namespace {

namespace fs = std::filesystem;
using namespace ftdi;

// Runs the serial backend against a private imitation of sysfs for device listing and against a
// pseudo-terminal for data transfer, so no converter is needed. The fixture redirects the system
// root to a temporary directory and clears the port variable around each test. Tests add device
// entries or set the variable, then build the device list, since opening goes by an index into
// that list.
class SerialBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's tree.
    Dir = fs::temp_directory_path() / ("klv-sysfs-" + std::to_string(getpid()));
    fs::create_directories(Dir);
    Bus.SysRoot = (Dir / "sys").string();
    Bus.DevRoot = "/dev";
    // A value inherited from the developer's shell would add ports and shift the expected indexes.
    unsetenv("KLV_SERIAL_PORTS");
  }
  void TearDown() override {
    unsetenv("KLV_SERIAL_PORTS");
    fs::remove_all(Dir);
  }
  // A USB device with one serial interface whose tty is ttyName.
  void AddUsbTty(const std::string& ttyName, const char* vendor, const char* product, const char* serial) {
    // Follows the nesting of real sysfs: device, interface, tty. The identifying files belong to
    // the device, two levels above the tty directory.
    fs::path usb = Dir / "sys/devices/pci0000:00/usb1" / ("1-" + ttyName);
    fs::path tty = usb / "1-1:1.0" / ttyName;
    fs::create_directories(tty);
    std::ofstream(usb / "idVendor") << vendor << "\n";
    std::ofstream(usb / "idProduct") << product << "\n";
    std::ofstream(usb / "serial") << serial << "\n";
    std::ofstream(usb / "product") << "FT232R USB UART\n";
    std::ofstream(usb / "busnum") << "1\n";
    std::ofstream(usb / "devnum") << "7\n";
    fs::path link = Dir / "sys/class/tty" / ttyName;
    fs::create_directories(link);
    // A relative target resolves from the directory that holds the link, so three steps up from
    // sys/class/tty/ttyUSB2 lead to sys. Following the link then gives the tty directory under
    // devices.
    fs::create_directory_symlink(fs::path("../../../devices/pci0000:00/usb1") / ("1-" + ttyName) / "1-1:1.0" / ttyName,
                                 link / "device");
  }
  fs::path Dir;
  TSerialBus Bus;
};

TEST_F(SerialBusTest, ListsFtdiConvertersBySysfsThenTheNamedPorts) {
  AddUsbTty("ttyUSB10", "0403", "6001", "B");
  AddUsbTty("ttyUSB2", "0403", "6001", "A");
  AddUsbTty("ttyUSB3", "0403", "6010", "C");
  AddUsbTty("ttyUSB4", "1a86", "7523", "D");  // not an FTDI converter
  const std::string longName = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0/and/further/down/tty0";
  setenv("KLV_SERIAL_PORTS", ("/tmp/rig0:/dev/ttyUSB2:/tmp/rig1:" + longName).c_str(), 1);
  std::uint32_t n = 0;
  ASSERT_EQ(Bus.CreateDeviceInfoList(&n), kStatusOk);
  ASSERT_EQ(n, 6u);
  std::vector<TFtDeviceInfo> list(n);
  ASSERT_EQ(Bus.GetDeviceInfoList(list.data(), &n), kStatusOk);
  EXPECT_STREQ(list[0].SerialNumber, "A");
  EXPECT_EQ(list[0].Type, kDeviceType232R);
  EXPECT_EQ(list[0].Flags, 0u);
  EXPECT_EQ(list[0].Id, 0x04036001u);
  EXPECT_STREQ(list[1].SerialNumber, "C");
  EXPECT_EQ(list[1].Type, kDeviceType2232H);
  EXPECT_STREQ(list[2].SerialNumber, "B");
  EXPECT_STREQ(list[3].Description, "/tmp/rig0");  // /dev/ttyUSB2 is not listed twice
  EXPECT_EQ(list[3].Type, kDeviceType232R);
  EXPECT_EQ(list[3].Flags, kDeviceFlagNamed);  // a port named by its path
  EXPECT_STREQ(list[4].Description, "/tmp/rig1");
  // A path longer than the record's 63 characters keeps its end, which tells ports apart.
  EXPECT_EQ(list[5].Description, "..." + longName.substr(longName.size() - 60));
}

// Listing accepts names without opening them, so both bad ports appear and the failure comes from
// Open. Index 2 is past the two entries and gives a different status from a port that fails to
// open.
TEST_F(SerialBusTest, PortsThatCannotBeOpenedFailTheOpen) {
  std::ofstream(Dir / "plain") << "not a terminal";
  std::string ports = (Dir / "missing").string() + ":" + (Dir / "plain").string();
  setenv("KLV_SERIAL_PORTS", ports.c_str(), 1);
  std::uint32_t n = 0;
  ASSERT_EQ(Bus.CreateDeviceInfoList(&n), kStatusOk);
  ASSERT_EQ(n, 2u);
  FT_HANDLE h = 0;
  EXPECT_EQ(Bus.Open(0, &h), kStatusDeviceNotOpened);
  EXPECT_EQ(Bus.LastErrno, ENOENT);
  EXPECT_EQ(Bus.Open(1, &h), kStatusDeviceNotOpened);
  EXPECT_EQ(Bus.Open(2, &h), kStatusDeviceNotFound);
  // No open succeeded, so h still holds no valid handle.
  EXPECT_EQ(Bus.Purge(h, 3), kStatusInvalidHandle);
}

TEST_F(SerialBusTest, QueueCallsOnATerminal) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);  // the backend opens its own side; keep one open so the line stays up
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
  int hold = open(name, O_RDWR | O_NOCTTY);
  setenv("KLV_SERIAL_PORTS", name, 1);
  std::uint32_t n = 0;
  ASSERT_EQ(Bus.CreateDeviceInfoList(&n), kStatusOk);
  FT_HANDLE h = 0;
  ASSERT_EQ(Bus.Open(0, &h), kStatusOk);
  EXPECT_EQ(Bus.SetBaudRate(h, 115200), kStatusOk);
  EXPECT_EQ(Bus.SetBaudRate(h, 123), kStatusInvalidBaudRate);
  EXPECT_EQ(Bus.SetDataCharacteristics(h, kBits8, kStopBits1, kParityNone), kStatusOk);
  EXPECT_EQ(Bus.SetDataCharacteristics(h, 9, kStopBits1, kParityNone), kStatusInvalidParameter);
  EXPECT_EQ(Bus.SetTimeouts(h, 0, 0), kStatusOk);
  EXPECT_EQ(Bus.SetFlowControl(h, kFlowNone, 0, 0), kStatusOk);

  // Bytes pass unchanged both ways (raw line: no CR/LF translation, no echo).
  std::uint8_t req[] = {0x11, 0x00, 0x0D, 0x0A, 0x03};
  std::uint32_t written = 0, rx = 0, tx = 0, ev = 0, got = 0;
  ASSERT_EQ(Bus.Write(h, req, 5, &written), kStatusOk);
  EXPECT_EQ(written, 5u);
  std::uint8_t seen[8] = {};
  ASSERT_EQ(read(master, seen, sizeof seen), 5);
  EXPECT_EQ(0, std::memcmp(seen, req, 5));
  // Includes bytes a terminal may treat specially, such as carriage return, delete and the flow
  // control characters 0x11 and 0x13. All seven must arrive as data.
  std::uint8_t reply[] = {0x30, 0x0D, 0x0A, 0x7F, 0x11, 0x13, 0xFF};
  ASSERT_EQ(write(master, reply, 7), 7);
  // Input may not be queued at once, so this polls about every millisecond and gives up after 1000
  // tries instead of hanging.
  for (int i = 0; i < 1000 && rx < 7; ++i) {
    ASSERT_EQ(Bus.GetStatus(h, &rx, &tx, &ev), kStatusOk);
    if (rx < 7) usleep(1000);
  }
  ASSERT_EQ(rx, 7u);
  std::uint8_t buf[16] = {};
  ASSERT_EQ(Bus.Read(h, buf, 4, &got), kStatusOk);
  EXPECT_EQ(got, 4u) << "exactly the bytes asked";
  EXPECT_EQ(0, std::memcmp(buf, reply, 4));
  ASSERT_EQ(Bus.GetStatus(h, &rx, &tx, &ev), kStatusOk);
  // Seven bytes arrived and four were read, which leaves three for the purge to discard.
  EXPECT_EQ(rx, 3u);
  ASSERT_EQ(Bus.Purge(h, kPurgeRx | kPurgeTx), kStatusOk);
  ASSERT_EQ(Bus.GetStatus(h, &rx, &tx, &ev), kStatusOk);
  EXPECT_EQ(rx, 0u);
  // A read of bytes that never come ends after the wait with what it has.
  ASSERT_EQ(Bus.SetTimeouts(h, 20, 0), kStatusOk);
  ASSERT_EQ(Bus.Read(h, buf, 4, &got), kStatusOk);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(Bus.Close(h), kStatusOk);
  EXPECT_EQ(Bus.Close(h), kStatusInvalidHandle);
  // Closed and released: it opens again.
  ASSERT_EQ(Bus.Open(0, &h), kStatusOk);
  EXPECT_EQ(Bus.Close(h), kStatusOk);
  close(hold);
  close(master);
}

// The wait takes what has arrived into the backend's own buffer (so that poll can wake on
// what comes next), yet the queue calls see the same bytes in the same order: GetStatus
// counts them, Read returns them first, Purge drops them. With a driven clock the wait lets
// the time pass by a sleep of the clock; with the queue as long as asked it returns at once,
// and a line whose other end has gone is a failure.
TEST_F(SerialBusTest, TheWaitForBytesLeavesTheQueueAsItWas) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  setenv("KLV_SERIAL_PORTS", name, 1);
  std::uint32_t n = 0;
  ASSERT_EQ(Bus.CreateDeviceInfoList(&n), kStatusOk);
  FT_HANDLE h = 0;
  ASSERT_EQ(Bus.Open(0, &h), kStatusOk);
  close(slave);  // the backend has its own side open now
  os::TDrivenClock clock(100, 0);
  os::TScopedTickClock guard(&clock);
  std::uint32_t rx = 0, got = 0;
  auto queued = [&](std::uint32_t want) {  // until the terminal has passed the bytes on
    for (int i = 0; i < 1000; ++i) {
      EXPECT_EQ(Bus.GetStatus(h, &rx, nullptr, nullptr), kStatusOk);
      if (rx >= want) break;
      usleep(1000);
    }
    return rx;
  };
  std::uint8_t first[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(write(master, first, 5), 5);
  ASSERT_EQ(queued(5), 5u);
  ASSERT_EQ(Bus.WaitForBytes(h, 8, 110), kStatusOk);
  EXPECT_EQ(clock.Now, 110u) << "too few bytes: slept to the end";
  ASSERT_EQ(Bus.GetStatus(h, &rx, nullptr, nullptr), kStatusOk);
  EXPECT_EQ(rx, 5u);
  std::uint8_t more[] = {6, 7, 8};
  ASSERT_EQ(write(master, more, 3), 3);
  ASSERT_EQ(queued(8), 8u);
  ASSERT_EQ(Bus.WaitForBytes(h, 8, 120), kStatusOk);
  EXPECT_EQ(clock.Now, 110u) << "as many as asked: back at once";
  ASSERT_EQ(Bus.WaitForBytes(h, 6, 120), kStatusOk);
  EXPECT_EQ(clock.Now, 120u) << "more than asked: no arrival can help";
  EXPECT_EQ(Bus.Waits, 3u);
  std::uint8_t buf[8] = {};
  ASSERT_EQ(Bus.Read(h, buf, 6, &got), kStatusOk);
  ASSERT_EQ(got, 6u);
  EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 6), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(Bus.GetStatus(h, &rx, nullptr, nullptr), kStatusOk);
  EXPECT_EQ(rx, 2u);
  ASSERT_EQ(Bus.WaitForBytes(h, 5, 130), kStatusOk);
  ASSERT_EQ(Bus.Purge(h, kPurgeRx | kPurgeTx), kStatusOk);
  ASSERT_EQ(Bus.GetStatus(h, &rx, nullptr, nullptr), kStatusOk);
  EXPECT_EQ(rx, 0u) << "a purge drops what the wait took as well";
  std::uint8_t last[] = {9};
  ASSERT_EQ(write(master, last, 1), 1);
  ASSERT_EQ(queued(1), 1u);
  ASSERT_EQ(Bus.Read(h, buf, 1, &got), kStatusOk);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(buf[0], 9);
  close(master);  // the other end goes
  {
    os::TScopedTickClock real(nullptr);
    EXPECT_EQ(Bus.WaitForBytes(h, 8, os::GetTickCount() + 60000), kStatusIoError);
  }
  EXPECT_EQ(Bus.Close(h), kStatusOk);
  EXPECT_EQ(Bus.WaitForBytes(h, 8, 0), kStatusInvalidHandle);
}

// Each entry is an absolute path: an entry ends at a ':' before a '/', and any other ':'
// belongs to the name, as in the udev names under /dev/serial/by-path.
TEST(SerialPortList, AnEntryEndsOnlyAtAColonBeforeASlash) {
  const std::string byPath = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
  struct Case {
    std::string Value;
    std::vector<std::string> Paths;
  } cases[] = {
      {"/dev/a:/dev/b", {"/dev/a", "/dev/b"}},
      {byPath, {byPath}},
      {byPath + ":/dev/ttyUSB1:" + byPath, {byPath, "/dev/ttyUSB1", byPath}},
      {"/tmp/rig0::/dev/b", {"/tmp/rig0:", "/dev/b"}},
      {":/dev/a:", {"/dev/a:"}},  // nothing before the first ':'
      {"/dev/a:/", {"/dev/a", "/"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> paths;
    for (const auto& d : ListEnvironmentDevices(c.Value.c_str())) {
      paths.push_back(d.Path);
      EXPECT_EQ(d.Description, d.Path);
      EXPECT_TRUE(d.Named);
      EXPECT_EQ(d.Type, kDeviceType232R);
    }
    EXPECT_EQ(paths, c.Paths) << c.Value;
  }
  EXPECT_TRUE(ListEnvironmentDevices(nullptr).empty());
  EXPECT_EQ(FtdiDeviceType(0x6001), kDeviceType232R);
  EXPECT_EQ(FtdiDeviceType(0x1234), kDeviceTypeUnknown);
}

// What the set-up calls leave on the line, read back with tcgetattr on a descriptor of our
// own. A pseudo-terminal keeps 8 data bits and no parity whatever it is asked, so those two
// are seen here only as the result, and in the simulated bus's record of the calls.
TEST_F(SerialBusTest, LineSettingsOnATerminal) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  // A line left by someone else in a state of its own: 9600 baud, 2 stop bits, both
  // handshakes, canonical input with echo.
  termios spoilt{};
  ASSERT_EQ(tcgetattr(slave, &spoilt), 0);
  spoilt.c_cflag |= CSTOPB | CRTSCTS;
  spoilt.c_iflag |= IXON | IXOFF;
  spoilt.c_lflag |= ICANON | ECHO;
  cfsetispeed(&spoilt, B9600);
  cfsetospeed(&spoilt, B9600);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &spoilt), 0);
  setenv("KLV_SERIAL_PORTS", name, 1);
  std::uint32_t n = 0;
  ASSERT_EQ(Bus.CreateDeviceInfoList(&n), kStatusOk);
  FT_HANDLE h = 0;
  ASSERT_EQ(Bus.Open(0, &h), kStatusOk);
  auto line = [&] {
    termios t{};
    EXPECT_EQ(tcgetattr(slave, &t), 0);
    return t;
  };
  // The open alone: raw, 115200 8N1, no handshake, reads that never block.
  termios t = line();
  EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
  EXPECT_EQ(cfgetispeed(&t), speed_t(B115200));
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);

  // Each call changes its own part of the line and leaves the rest.
  struct Step {
    const char* What;
    FT_STATUS (*Call)(TSerialBus&, FT_HANDLE);
    speed_t Speed;
    tcflag_t Cflag;  // of CSTOPB | CRTSCTS
    tcflag_t Iflag;  // of IXON | IXOFF
  } steps[] = {
      {"9600 baud", [](TSerialBus& b, FT_HANDLE x) { return b.SetBaudRate(x, 9600); }, B9600, 0, 0},
      {"2 stop bits",
       [](TSerialBus& b, FT_HANDLE x) { return b.SetDataCharacteristics(x, kBits8, kStopBits2, kParityNone); }, B9600,
       CSTOPB, 0},
      {"RTS/CTS", [](TSerialBus& b, FT_HANDLE x) { return b.SetFlowControl(x, kFlowRtsCts, 0, 0); }, B9600,
       CSTOPB | CRTSCTS, 0},
      {"XON/XOFF", [](TSerialBus& b, FT_HANDLE x) { return b.SetFlowControl(x, kFlowXonXoff, 0x11, 0x13); }, B9600,
       CSTOPB, IXON | IXOFF},
      {"115200 baud", [](TSerialBus& b, FT_HANDLE x) { return b.SetBaudRate(x, 115200); }, B115200, CSTOPB,
       IXON | IXOFF},
      {"8N1",
       [](TSerialBus& b, FT_HANDLE x) { return b.SetDataCharacteristics(x, kBits8, kStopBits1, kParityNone); },
       B115200, 0, IXON | IXOFF},
      {"no flow control", [](TSerialBus& b, FT_HANDLE x) { return b.SetFlowControl(x, kFlowNone, 0, 0); }, B115200,
       0, 0},
      {"time-outs", [](TSerialBus& b, FT_HANDLE x) { return b.SetTimeouts(x, 0, 0); }, B115200, 0, 0},
  };
  for (const auto& step : steps) {
    ASSERT_EQ(step.Call(Bus, h), kStatusOk) << step.What;
    t = line();
    EXPECT_EQ(cfgetospeed(&t), step.Speed) << step.What;
    EXPECT_EQ(cfgetispeed(&t), step.Speed) << step.What;
    EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), step.Cflag) << step.What;
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), step.Iflag) << step.What;
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB), tcflag_t(CS8)) << step.What;
    EXPECT_EQ(t.c_lflag & ICANON, 0u) << step.What;
    if (step.Iflag) {
      EXPECT_EQ(t.c_cc[VSTART], 0x11);
      EXPECT_EQ(t.c_cc[VSTOP], 0x13);
    }
  }
  // Settings the line cannot take change nothing.
  termios before = line();
  EXPECT_EQ(Bus.SetBaudRate(h, 123), kStatusInvalidBaudRate);
  EXPECT_EQ(Bus.SetDataCharacteristics(h, 9, kStopBits1, kParityNone), kStatusInvalidParameter);
  EXPECT_EQ(Bus.SetFlowControl(h, kFlowDtrDsr, 0, 0), kStatusNotSupported);
  t = line();
  EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);

  // The purge mask: the receive queue only for kPurgeRx.
  ASSERT_EQ(write(master, "abc", 3), 3);
  std::uint32_t rx = 0, tx = 0, ev = 0;
  for (int i = 0; i < 1000 && rx < 3; ++i) {
    ASSERT_EQ(Bus.GetStatus(h, &rx, &tx, &ev), kStatusOk);
    if (rx < 3) usleep(1000);
  }
  ASSERT_EQ(rx, 3u);
  ASSERT_EQ(Bus.Purge(h, kPurgeTx), kStatusOk);
  ASSERT_EQ(Bus.GetStatus(h, &rx, &tx, &ev), kStatusOk);
  EXPECT_EQ(rx, 3u) << "a transmit purge keeps what came in";
  ASSERT_EQ(Bus.Purge(h, kPurgeRx), kStatusOk);
  ASSERT_EQ(Bus.GetStatus(h, &rx, &tx, &ev), kStatusOk);
  EXPECT_EQ(rx, 0u);
  EXPECT_EQ(Bus.Close(h), kStatusOk);
  close(slave);
  close(master);
}

}  // namespace
