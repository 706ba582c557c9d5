// presssim: serves a virtual press on a pseudo-terminal so that the serial backend runs end
// to end without hardware. Prints the terminal's path on the first line of its output; run
// the program with KLV_SERIAL_PORTS=<that path>. Serves until SIGINT or SIGTERM.
//
//   presssim [--archive FILE | --seed N [--main N] [--additional N]] [--pace] [--delay MS]
//            [--silent] [--crc-low-first] [--extra-byte] [--wrong-command]
//            [--status WORD] [--maker TEXT] [--type TEXT] [--firmware TEXT]
//            [--write-archive FILE]
//
// --pace holds every reply to the wire time of 115200 baud 8N1 (10 bits a byte): the request
// takes its own wire time before the press answers, and each reply byte leaves 86.8 us after
// the one before. --delay holds every reply MS milliseconds more after its request has come
// (without --pace the reply then leaves in one write). Texts are given in UTF-8 and sent as
// Windows-1251.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>

#include "ftdi/VirtualPress.h"
#include "rtl/AnsiString.h"

namespace {

volatile sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

constexpr std::int64_t kByteNs = 1'000'000'000LL * 10 / 115200;  // 86,805 ns per byte

std::int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

int Usage(const char* why) {
  std::fprintf(stderr, "presssim: %s\n", why);
  std::fprintf(stderr,
               "usage: presssim [--archive FILE | --seed N [--main N] [--additional N]] [--pace] [--delay MS]\n"
               "                [--silent] [--crc-low-first] [--extra-byte] [--wrong-command]\n"
               "                [--status WORD] [--maker TEXT] [--type TEXT] [--firmware TEXT]\n"
               "                [--write-archive FILE]\n");
  return 2;
}

struct TOutByte {
  std::uint8_t Byte;
  std::int64_t DueNs;
};

}  // namespace

int main(int argc, char** argv) {
  std::string archivePath, writePath;
  std::uint64_t seed = 1;
  std::size_t mainCount = 30, additionalCount = 12;
  bool pace = false;
  std::int64_t delayNs = 0;
  ftdi::TPressFaults faults;
  long status = -1;
  const char *maker = nullptr, *type = nullptr, *firmware = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "presssim: %s needs %s\n", a.c_str(), what);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--archive") archivePath = value("a file");
    else if (a == "--write-archive") writePath = value("a file");
    else if (a == "--seed") seed = std::strtoull(value("a number"), nullptr, 0);
    else if (a == "--main") mainCount = std::strtoul(value("a number"), nullptr, 0);
    else if (a == "--additional") additionalCount = std::strtoul(value("a number"), nullptr, 0);
    else if (a == "--pace") pace = true;
    else if (a == "--delay") delayNs = std::int64_t(std::strtoul(value("milliseconds"), nullptr, 0)) * 1'000'000;
    else if (a == "--silent") faults.NoReply = true;
    else if (a == "--crc-low-first") faults.CrcLowFirst = true;
    else if (a == "--extra-byte") faults.ExtraByte = true;
    else if (a == "--wrong-command") faults.WrongCommandByte = true;
    else if (a == "--status") status = std::strtol(value("a number"), nullptr, 0);
    else if (a == "--maker") maker = value("a text");
    else if (a == "--type") type = value("a text");
    else if (a == "--firmware") firmware = value("a text");
    else return Usage(("unknown option " + a).c_str());
  }
  if (mainCount > 0xFFFF || additionalCount > 0xFFFF) return Usage("at most 65535 records per archive");

  ftdi::TPressArchive archive;
  std::string error;
  if (!archivePath.empty()) {
    if (!ftdi::LoadArchiveFile(archivePath, archive, &error)) return Usage(error.c_str());
  } else {
    archive = ftdi::GenerateArchive(seed, mainCount, additionalCount);
  }
  if (!writePath.empty() && !ftdi::SaveArchiveFile(writePath, archive, &error)) return Usage(error.c_str());

  ftdi::TVirtualPress press(std::move(archive));
  press.Faults = faults;
  if (status >= 0) press.StatusWord = std::uint16_t(status);
  if (maker) press.SetMaker(rtl::Utf8ToCp1251(maker));
  if (type) press.SetDeviceType(rtl::Utf8ToCp1251(type));
  if (firmware) press.SetFirmware(rtl::Utf8ToCp1251(firmware));

  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("presssim: pseudo-terminal");
    return 1;
  }
  const char* slaveName = ptsname(master);
  if (!slaveName) {
    std::perror("presssim: ptsname");
    return 1;
  }
  std::string slavePath = slaveName;
  // Keep the terminal side open ourselves, raw: the line then exists while no client has it
  // open (no hang-ups between the scan's probe and the connect), and bytes pass unchanged.
  int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    std::perror("presssim: open terminal side");
    return 1;
  }
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // The kernel may let a timed sleep run over by its timer slack (50 us by default), and the
  // pacing sleeps up to each byte's due time: ask for the least slack, so that the last
  // byte of a reply leaves when it is due.
  if (pace) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  std::printf("%s\n", slavePath.c_str());
  std::fflush(stdout);

  std::deque<TOutByte> out;
  std::int64_t lineFreeNs = 0;  // when the press's transmit line is free again
  std::uint8_t buf[512];
  while (!gStop) {
    int timeoutMs = -1;
    std::int64_t now = NowNs();
    if (!out.empty()) {
      std::int64_t wait = out.front().DueNs - now;
      timeoutMs = wait <= 0 ? 0 : int((wait + 999'999) / 1'000'000);
    }
    pollfd p{master, POLLIN, 0};
    // With pacing, sleep to the exact due time of the next byte rather than in whole ms.
    if (!out.empty() && timeoutMs > 0) {
      std::int64_t wait = out.front().DueNs - now;
      if (wait < 2'000'000) {
        timespec ts{0, long(wait)};
        nanosleep(&ts, nullptr);
        timeoutMs = 0;
      }
    }
    int r = poll(&p, 1, timeoutMs);
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        std::int64_t arrived = NowNs();
        for (auto& reply : press.Receive(buf, std::size_t(n))) {
          // The request needed its own wire time; the reply leaves byte by byte after it.
          std::int64_t start = arrived + delayNs;
          if (pace) start = std::max(start + std::int64_t(press.LastRequest.size() + 2) * kByteNs, lineFreeNs);
          for (std::size_t k = 0; k < reply.size(); ++k)
            out.push_back({reply[k], pace ? start + std::int64_t(k + 1) * kByteNs : start});
          if (pace) lineFreeNs = start + std::int64_t(reply.size()) * kByteNs;
        }
      }
    }
    // Send every byte that is due, in one write where possible.
    now = NowNs();
    std::uint8_t chunk[512];
    std::size_t len = 0;
    while (!out.empty() && out.front().DueNs <= now && len < sizeof chunk) {
      chunk[len++] = out.front().Byte;
      out.pop_front();
    }
    std::size_t sent = 0;
    while (sent < len) {
      ssize_t w = write(master, chunk + sent, len - sent);
      if (w > 0) {
        sent += std::size_t(w);
      } else if (w < 0 && errno == EAGAIN) {
        pollfd q{master, POLLOUT, 0};
        poll(&q, 1, 10);
      } else if (w < 0 && errno != EINTR) {
        break;
      }
    }
  }
  close(slave);
  close(master);
  return 0;
}
