// The Linux serial backend: sysfs enumeration, termios set-up and the queue calls on a tty.
// errno is turned into a driver status here and nowhere else; the errno itself is kept in
// LastErrno.
#include "ftdi/SerialBus.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>

#include "os/Tick.h"

namespace ftdi {

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kVendorFtdi = 0x0403;
constexpr std::uint32_t kDefaultReadWaitMs = 500;   // time-out 0: wait this long at most
constexpr std::uint32_t kDefaultWriteWaitMs = 1000;
// The most that a wait keeps in Pending: far more than any frame, about as much as the
// terminal itself holds. Beyond it a wait only sleeps, since no further byte can make the
// queue a whole frame again.
constexpr std::size_t kPendingLimit = 4096;
// The missing bytes of a reply whose line time a wait leaves to poll rather than sleeping
// through it: this wait itself may have begun late (its thread woken late by the first
// bytes), and a sleep through the line time of every missing byte would then end after the
// last one had come.
constexpr std::int64_t kListenBytes = 3;

// A file that is missing or unreadable gives an empty string, which the callers take as an absent
// attribute.
std::string ReadLine(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

bool ReadHex(const fs::path& p, std::uint32_t& value) {
  std::string s = ReadLine(p);
  if (s.empty()) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(s.c_str(), &end, 16);
  // No hex digit at the start means failure, and value keeps what it had. "0403" gives 0x0403.
  if (end == s.c_str()) return false;
  value = std::uint32_t(v);
  return true;
}

// Resolves links so that two names of one device compare equal; a path that cannot be resolved
// stands for itself.
std::string CanonicalOrSelf(const std::string& path) {
  std::error_code ec;
  fs::path c = fs::canonical(path, ec);
  return ec ? path : c.string();
}

// The trailing number of a name such as ttyUSB12 (for ordering), INT_MAX when none.
int TrailingNumber(const std::string& name) {
  std::size_t i = name.size();
  while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
  return i == name.size() ? INT_MAX : std::atoi(name.c_str() + i);
}

// A path cut to fit room bytes by its end, which tells ports apart (the start is
// /dev/serial/by-path/... for all of them): "..." and the last characters, whole UTF-8 ones.
std::string PathTail(const std::string& path, std::size_t room) {
  std::size_t from = path.size() - (room - 3);
  while (from < path.size() && (static_cast<unsigned char>(path[from]) & 0xC0) == 0x80) ++from;
  return "..." + path.substr(from);
}

// The line speeds the backend sets, each with its termios constant.
struct TLineSpeed {
  std::uint32_t Baud;
  speed_t Speed;
};
constexpr TLineSpeed kLineSpeeds[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

speed_t SpeedOf(std::uint32_t baud, bool& ok) {
  for (const TLineSpeed& s : kLineSpeeds)
    if (s.Baud == baud) return ok = true, s.Speed;
  ok = false;
  return B0;
}

// The baud rate of a termios speed; 0 for one the backend does not set.
std::uint32_t BaudOf(speed_t speed) {
  for (const TLineSpeed& s : kLineSpeeds)
    if (s.Speed == speed) return s.Baud;
  return 0;
}

// Waits until fd is ready for events or the time is up; false on time-out.
bool WaitFor(int fd, short events, std::uint32_t deadline) {
  for (;;) {
    // The signed difference survives a wrap of the tick counter: deadline 5 at tick 0xFFFFFFFB
    // leaves 10 ms. It also means that a wait must stay below 2^31 ms.
    std::int32_t left = std::int32_t(deadline - os::PeekTickCount());
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, left);
    // poll also returns above zero on an error or hang-up, so true only tells the caller to try
    // its read or write again.
    if (r > 0) return true;
    if (r == 0) return false;
    // A signal interrupts poll without ending the wait; the loop recomputes what is left, so
    // interruptions do not prolong it.
    if (errno != EINTR) return false;
  }
}

// The time one character takes on the line as the terminal is set: start bit, data bits,
// parity bit, stop bits. 0 when the terminal cannot tell (then nothing is assumed).
std::int64_t ByteNanoseconds(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return 0;
  std::uint32_t baud = BaudOf(cfgetispeed(&t));
  if (baud == 0) return 0;
  std::int64_t bits = 1 + ((t.c_cflag & CSIZE) == CS7 ? 7 : 8) + ((t.c_cflag & PARENB) ? 1 : 0) +
                      ((t.c_cflag & CSTOPB) ? 2 : 1);
  return bits * 1'000'000'000 / baud;
}

}  // namespace

// A product that is not in the table is still listed, as unknown, since the enumeration filters by
// vendor alone.
std::uint32_t FtdiDeviceType(std::uint16_t product) {
  switch (product) {
    case 0x6001: return kDeviceType232R;
    case 0x6010: return kDeviceType2232H;
    case 0x6011: return kDeviceType4232H;
    case 0x6014: return kDeviceType232H;
    case 0x6015: return kDeviceTypeX;
    default: return kDeviceTypeUnknown;
  }
}

std::vector<TSerialDevice> ListSysfsDevices(const std::string& sysRoot, const std::string& devRoot) {
  std::vector<std::pair<int, TSerialDevice>> found;
  std::error_code ec;
  fs::path classDir = fs::path(sysRoot) / "class" / "tty";
  // The error_code forms keep a missing directory or a device vanishing mid-scan from throwing;
  // the scan just ends with what it has found.
  for (fs::directory_iterator it(classDir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind("ttyUSB", 0) != 0) continue;
    std::error_code ec2;
    // "device" is a link into the physical device tree; resolving it makes the parent directories
    // those of the USB hardware.
    fs::path dev = fs::canonical(it->path() / "device", ec2);
    if (ec2) continue;
    // Walk up from the interface to the USB device that carries idVendor and idProduct.
    std::uint32_t vendor = 0, product = 0;
    fs::path usb;
    for (fs::path p = dev; !p.empty() && p != p.root_path(); p = p.parent_path()) {
      // Both files must be readable, and the nearest ancestor wins: a hub further up carries the
      // same files and would give the wrong identity.
      if (ReadHex(p / "idVendor", vendor) && ReadHex(p / "idProduct", product)) {
        usb = p;
        break;
      }
    }
    if (usb.empty() || vendor != kVendorFtdi) continue;
    TSerialDevice d;
    d.Path = (fs::path(devRoot) / name).string();
    d.Type = FtdiDeviceType(std::uint16_t(product));
    // Vendor 0x0403 with product 0x6001 gives 0x04036001.
    d.Id = vendor << 16 | product;
    std::uint32_t bus = 0, devnum = 0;
    std::string busText = ReadLine(usb / "busnum"), devText = ReadLine(usb / "devnum");
    if (!busText.empty()) bus = std::uint32_t(std::atoi(busText.c_str()));
    if (!devText.empty()) devnum = std::uint32_t(std::atoi(devText.c_str()));
    // Bus 1, device 5 gives 0x00010005; numbers that cannot be read count as 0.
    d.LocId = bus << 16 | devnum;
    d.SerialNumber = ReadLine(usb / "serial");
    d.Description = ReadLine(usb / "product");
    found.emplace_back(TrailingNumber(name), std::move(d));
  }
  // Directory order is unspecified and a plain text sort would put ttyUSB10 before ttyUSB2.
  // Sorting by number gives Open a predictable index.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TSerialDevice> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

std::vector<TSerialDevice> ListEnvironmentDevices(const char* value) {
  std::vector<TSerialDevice> out;
  if (!value) return out;
  // Each entry is an absolute path, and a device name may hold ':' itself (the udev names
  // under /dev/serial/by-path do): an entry ends only at a ':' that a '/' follows.
  std::string_view all(value);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= all.size(); ++i) {
    if (i < all.size() && !(all[i] == ':' && i + 1 < all.size() && all[i + 1] == '/')) continue;
    std::string path(all.substr(start, i - start));
    start = i + 1;
    if (path.empty()) continue;
    TSerialDevice d;
    d.Path = path;
    d.Type = kDeviceType232R;
    d.Id = std::uint32_t(kVendorFtdi) << 16 | 0x6001;
    d.Description = path;
    d.Named = true;
    out.push_back(std::move(d));
  }
  return out;
}

TSerialBus::TSerialBus() = default;

TSerialBus::~TSerialBus() {
  // Ports still open get the same release steps as in Close, so no tty stays claimed after the bus
  // is gone.
  for (auto& [h, port] : Ports) {
    ioctl(port.Fd, TIOCNXCL);
    tcflush(port.Fd, TCOFLUSH);
    ::close(port.Fd);
  }
}

void TSerialBus::Refresh() {
  Listed = ListSysfsDevices(SysRoot, DevRoot);
  std::set<std::string> seen;
  // Sysfs devices are entered first, so a device found both ways keeps its real USB data.
  for (const auto& d : Listed) seen.insert(CanonicalOrSelf(d.Path));
  for (auto& d : ListEnvironmentDevices(std::getenv("KLV_SERIAL_PORTS")))
    if (seen.insert(CanonicalOrSelf(d.Path)).second) Listed.push_back(std::move(d));
  HaveList = true;
}

FT_STATUS TSerialBus::CreateDeviceInfoList(std::uint32_t* count) {
  if (!count) return kStatusInvalidParameter;
  // Rescanning can shift the indexes, so those from an earlier list must not be used afterwards.
  // Open handles are unaffected: they live in Ports.
  Refresh();
  *count = std::uint32_t(Listed.size());
  return kStatusOk;
}

FT_STATUS TSerialBus::GetDeviceInfoList(TFtDeviceInfo* list, std::uint32_t* count) {
  if (!list || !count) return kStatusInvalidParameter;
  if (!HaveList) Refresh();
  std::uint32_t n = std::min<std::uint32_t>(*count, std::uint32_t(Listed.size()));
  for (std::uint32_t i = 0; i < n; ++i) {
    const TSerialDevice& d = Listed[i];
    TFtDeviceInfo info{};
    info.Type = d.Type;
    info.Id = d.Id;
    info.LocId = d.LocId;
    if (d.Named) info.Flags |= kDeviceFlagNamed;
    std::strncpy(info.SerialNumber, d.SerialNumber.c_str(), sizeof info.SerialNumber - 1);
    std::string description = d.Description;
    if (d.Named && description.size() >= sizeof info.Description)
      description = PathTail(description, sizeof info.Description - 1);
    std::strncpy(info.Description, description.c_str(), sizeof info.Description - 1);
    for (const auto& [h, port] : Ports)
      if (port.Path == d.Path) {
        info.Flags |= kDeviceFlagOpened;
        info.Handle = h;
      }
    list[i] = info;
  }
  *count = n;
  return kStatusOk;
}

FT_STATUS TSerialBus::Open(int index, FT_HANDLE* handle) {
  if (!handle) return kStatusInvalidParameter;
  if (!HaveList) Refresh();
  if (index < 0 || std::size_t(index) >= Listed.size()) return kStatusDeviceNotFound;
  const std::string& path = Listed[std::size_t(index)].Path;
  // Non-blocking, so that neither a missing carrier nor a busy line can hang the open.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    LastErrno = errno;
    return kStatusDeviceNotOpened;
  }
  termios t{};
  if (tcgetattr(fd, &t) != 0 || ioctl(fd, TIOCEXCL) != 0) {  // not a tty, or cannot be ours alone
    LastErrno = errno;
    ::close(fd);
    return kStatusDeviceNotOpened;
  }
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(CRTSCTS | CSTOPB | PARENB | PARODD | CMSPAR);
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B115200);
  cfsetospeed(&t, B115200);
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    LastErrno = errno;
    ioctl(fd, TIOCNXCL);
    ::close(fd);
    return kStatusDeviceNotOpened;
  }
  // Low latency: without it the converter holds short replies up to its 16 ms latency timer.
  // Drivers that do not know the request (a pseudo-terminal) refuse it; that is no failure.
  serial_struct ss{};
  if (ioctl(fd, TIOCGSERIAL, &ss) == 0) {
    ss.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &ss);
  }
  tcflush(fd, TCIOFLUSH);
  FT_HANDLE h = NextHandle++;
  if (NextHandle == 0) NextHandle = 1;
  Ports[h] = TOpenPort{fd, path, 0, 0, {}};
  *handle = h;
  return kStatusOk;
}

// The pointer refers into Ports and must not be kept past the Close of that handle.
TSerialBus::TOpenPort* TSerialBus::Port(FT_HANDLE h) {
  auto it = Ports.find(h);
  return it == Ports.end() ? nullptr : &it->second;
}

FT_STATUS TSerialBus::ResetDevice(FT_HANDLE h) {
  TOpenPort* p = Port(h);
  if (!p) return kStatusInvalidHandle;
  tcflush(p->Fd, TCIOFLUSH);
  p->Pending.clear();
  return kStatusOk;
}

FT_STATUS TSerialBus::SetBaudRate(FT_HANDLE h, std::uint32_t baud) {
  TOpenPort* p = Port(h);
  if (!p) return kStatusInvalidHandle;
  bool ok = false;
  speed_t speed = SpeedOf(baud, ok);
  // An unlisted rate is refused before the port is touched, so the old speed stays in force.
  if (!ok) return kStatusInvalidBaudRate;
  termios t{};
  // The comma expression stores errno first and then returns the status; the other setters use the
  // same form.
  if (tcgetattr(p->Fd, &t) != 0) return LastErrno = errno, kStatusIoError;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  if (tcsetattr(p->Fd, TCSANOW, &t) != 0) return LastErrno = errno, kStatusIoError;
  return kStatusOk;
}

FT_STATUS TSerialBus::SetDataCharacteristics(FT_HANDLE h, std::uint8_t bits, std::uint8_t stopBits,
                                             std::uint8_t parity) {
  TOpenPort* p = Port(h);
  if (!p) return kStatusInvalidHandle;
  if ((bits != kBits7 && bits != kBits8) || (stopBits != kStopBits1 && stopBits != kStopBits2) ||
      parity > kParitySpace)
    return kStatusInvalidParameter;
  termios t{};
  if (tcgetattr(p->Fd, &t) != 0) return LastErrno = errno, kStatusIoError;
  // Clears the old framing first; otherwise a change from odd to even parity would leave PARODD
  // set.
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  t.c_cflag |= bits == kBits8 ? CS8 : CS7;
  if (stopBits == kStopBits2) t.c_cflag |= CSTOPB;
  switch (parity) {
    case kParityOdd: t.c_cflag |= PARENB | PARODD; break;
    case kParityEven: t.c_cflag |= PARENB; break;
    // CMSPAR makes the parity bit constant: 1 together with PARODD (mark), 0 without it (space).
    case kParityMark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case kParitySpace: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (tcsetattr(p->Fd, TCSANOW, &t) != 0) return LastErrno = errno, kStatusIoError;
  return kStatusOk;
}

FT_STATUS TSerialBus::SetTimeouts(FT_HANDLE h, std::uint32_t readMs, std::uint32_t writeMs) {
  TOpenPort* p = Port(h);
  if (!p) return kStatusInvalidHandle;
  // Takes effect with the next Read or Write, which compute their deadline on entry; 0 selects the
  // defaults of 500 ms for reading and 1000 ms for writing.
  p->ReadTimeoutMs = readMs;
  p->WriteTimeoutMs = writeMs;
  return kStatusOk;
}

FT_STATUS TSerialBus::SetFlowControl(FT_HANDLE h, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) {
  TOpenPort* p = Port(h);
  if (!p) return kStatusInvalidHandle;
  termios t{};
  if (tcgetattr(p->Fd, &t) != 0) return LastErrno = errno, kStatusIoError;
  t.c_cflag &= ~CRTSCTS;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  // The edits so far are in the local copy, so an unsupported mode returns with the port's
  // previous flow control intact. xon and xoff matter only for the software handshake.
  switch (flow) {
    case kFlowNone: break;
    case kFlowRtsCts: t.c_cflag |= CRTSCTS; break;
    case kFlowXonXoff:
      t.c_iflag |= IXON | IXOFF;
      t.c_cc[VSTART] = cc_t(xon);
      t.c_cc[VSTOP] = cc_t(xoff);
      break;
    default: return kStatusNotSupported;  // DTR/DSR handshake: termios has none
  }
  if (tcsetattr(p->Fd, TCSANOW, &t) != 0) return LastErrno = errno, kStatusIoError;
  return kStatusOk;
}

FT_STATUS TSerialBus::Purge(FT_HANDLE h, std::uint32_t mask) {
  TOpenPort* p = Port(h);
  if (!p) return kStatusInvalidHandle;
  int which = (mask & kPurgeRx) && (mask & kPurgeTx) ? TCIOFLUSH
              : (mask & kPurgeRx)                    ? TCIFLUSH
              : (mask & kPurgeTx)                    ? TCOFLUSH
                                                     : -1;
  if (mask & kPurgeRx) p->Pending.clear();
  if (which >= 0 && tcflush(p->Fd, which) != 0) return LastErrno = errno, kStatusIoError;
  return kStatusOk;
}

FT_STATUS TSerialBus::Write(FT_HANDLE h, const void* data, std::uint32_t n, std::uint32_t* written) {
  TOpenPort* p = Port(h);
  if (!p) return kStatusInvalidHandle;
  if (!data || !written) return kStatusInvalidParameter;
  *written = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // One deadline covers the whole call, and partial progress does not extend it. Success means
  // that the kernel took the bytes, not that they have left the line.
  std::uint32_t deadline = os::PeekTickCount() + (p->WriteTimeoutMs ? p->WriteTimeoutMs : kDefaultWriteWaitMs);
  while (*written < n) {
    ssize_t r = ::write(p->Fd, bytes + *written, n - *written);
    if (r > 0) {
      *written += std::uint32_t(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    // EAGAIN only means that the output queue is full, which is worth waiting for; other errors
    // end the call with the count reached so far.
    if (r < 0 && errno != EAGAIN) return LastErrno = errno, kStatusIoError;
    if (!WaitFor(p->Fd, POLLOUT, deadline)) break;  // time-out: written tells how far it got
  }
  return kStatusOk;
}

FT_STATUS TSerialBus::GetStatus(FT_HANDLE h, std::uint32_t* rxQueue, std::uint32_t* txQueue,
                                std::uint32_t* eventStatus) {
  TOpenPort* p = Port(h);
  if (!p) return kStatusInvalidHandle;
  int rx = 0, tx = 0;
  FT_STATUS status = kStatusOk;
  if (ioctl(p->Fd, FIONREAD, &rx) != 0) {
    LastErrno = errno;
    rx = 0;
    status = kStatusIoError;
  }
  if (ioctl(p->Fd, TIOCOUTQ, &tx) != 0) tx = 0;
  if (rxQueue) *rxQueue = std::uint32_t(p->Pending.size()) + std::uint32_t(std::max(rx, 0));
  if (txQueue) *txQueue = std::uint32_t(std::max(tx, 0));
  if (eventStatus) *eventStatus = 0;
  return status;
}

FT_STATUS TSerialBus::Read(FT_HANDLE h, void* data, std::uint32_t n, std::uint32_t* bytesRead) {
  TOpenPort* p = Port(h);
  if (!p) return kStatusInvalidHandle;
  if (!data || !bytesRead) return kStatusInvalidParameter;
  *bytesRead = 0;
  auto* bytes = static_cast<std::uint8_t*>(data);
  // The bytes a wait took off the terminal come first.
  std::uint32_t taken = std::min<std::uint32_t>(n, std::uint32_t(p->Pending.size()));
  std::copy_n(p->Pending.begin(), taken, bytes);
  p->Pending.erase(p->Pending.begin(), p->Pending.begin() + taken);
  *bytesRead = taken;
  std::uint32_t deadline = os::PeekTickCount() + (p->ReadTimeoutMs ? p->ReadTimeoutMs : kDefaultReadWaitMs);
  while (*bytesRead < n) {
    ssize_t r = ::read(p->Fd, bytes + *bytesRead, n - *bytesRead);
    if (r > 0) {
      *bytesRead += std::uint32_t(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN) return LastErrno = errno, kStatusIoError;  // the device is gone
    if (!WaitFor(p->Fd, POLLIN, deadline)) break;  // time-out: bytesRead tells how many came
  }
  return kStatusOk;
}

FT_STATUS TSerialBus::WaitForBytes(FT_HANDLE h, std::uint32_t count, std::uint32_t untilTick) {
  TOpenPort* p = Port(h);
  if (!p) return kStatusInvalidHandle;
  ++Waits;
  // Take what the terminal holds, so that poll below reports only bytes that come later.
  bool room = p->Pending.size() < kPendingLimit;
  while (room) {
    std::uint8_t chunk[512];
    std::size_t want = std::min(sizeof chunk, kPendingLimit - p->Pending.size());
    ssize_t r = ::read(p->Fd, chunk, want);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN) return LastErrno = errno, kStatusIoError;  // the device is gone
    if (r <= 0) break;
    p->Pending.insert(p->Pending.end(), chunk, chunk + r);
    room = p->Pending.size() < kPendingLimit;
    if (std::size_t(r) < want) break;  // the terminal is empty
  }
  if (room && p->Pending.size() == count) return kStatusOk;  // came just now: look at once
  std::int64_t left = os::NanosecondsUntilTick(untilTick);
  if (left < 0) {  // a test's clock: time passes only by its sleeps, not on this line
    os::SleepUntilTick(untilTick);
    return kStatusOk;
  }
  // Once bytes have begun to arrive, the rest cannot come faster than the line carries them:
  // sleep through the line time of all but the last kListenBytes missing bytes, then let the
  // next arrival end the wait. Without that, a reply coming in byte by byte would wake the
  // thread for every byte. With more than count queued, or no room to take more, no arrival
  // can help: sleep to the end.
  bool listen = room && p->Pending.size() < count;
  if (listen && !p->Pending.empty()) {
    std::int64_t least = (std::int64_t(count - p->Pending.size()) - kListenBytes) * ByteNanoseconds(p->Fd);
    if (least >= left) {
      listen = false;
    } else if (least > 0) {
      timespec pause{time_t(least / 1'000'000'000), long(least % 1'000'000'000)};
      while (clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, &pause) == EINTR) {
      }
      left = os::NanosecondsUntilTick(untilTick);
    }
  }
  if (left <= 0) return kStatusOk;
  timespec timeout{time_t(left / 1'000'000'000), long(left % 1'000'000'000)};
  pollfd poller{p->Fd, POLLIN, 0};
  int r = ppoll(&poller, listen ? 1 : 0, &timeout, nullptr);
  if (r < 0 && errno != EINTR) return LastErrno = errno, kStatusIoError;
  if (r > 0 && (poller.revents & (POLLERR | POLLHUP | POLLNVAL))) return LastErrno = EIO, kStatusIoError;
  if (r > 0) ++WokenByBytes;
  return kStatusOk;
}

FT_STATUS TSerialBus::Close(FT_HANDLE h) {
  auto it = Ports.find(h);
  if (it == Ports.end()) return kStatusInvalidHandle;
  // Drop the exclusive claim first: a tty that another process keeps open (the simulator's
  // pseudo-terminal) would otherwise stay claimed after our close.
  // Unsent bytes are dropped rather than drained: a close must not wait on a line that
  // has stopped moving (the kernel would wait up to its closing time-out).
  ioctl(it->second.Fd, TIOCNXCL);
  tcflush(it->second.Fd, TCOFLUSH);
  ::close(it->second.Fd);
  // Once erased, the handle is unknown, and using it again gives kStatusInvalidHandle.
  Ports.erase(it);
  return kStatusOk;
}

}  // namespace ftdi
