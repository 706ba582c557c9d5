// The Linux serial backend: FT232R converters bound to the kernel's FTDI serial driver
// (/dev/ttyUSB*, found through sysfs by their USB vendor and product), followed by the serial
// devices named in KLV_SERIAL_PORTS (absolute paths, separated by a ':' before the next '/'),
// which count as FT232R devices.
// A port is opened raw, exclusive (TIOCEXCL), 115200 baud 8N1 without flow control, and asks
// the driver for low latency where it takes it.
//
// The wait for bytes sleeps in poll(2) on the port. poll reports a terminal readable while
// any byte is queued, so the wait first takes what has arrived into the port's own buffer
// (Pending); poll then wakes exactly when further bytes arrive. GetStatus, Read and Purge
// count Pending as the front of the receive queue.
//
// Invariants: the device list is the one of the last CreateDeviceInfoList (before the first:
// listed on demand by Open); every handle in Ports owns one open file descriptor; the
// receive queue is Pending followed by the terminal's own queue.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ftdi/Ftdi.h"

namespace ftdi {

struct TSerialDevice {
  std::string Path;  // /dev/ttyUSB0, or a path from KLV_SERIAL_PORTS
  std::uint32_t Type = kDeviceType232R;
  std::uint32_t Id = 0;
  std::uint32_t LocId = 0;
  std::string SerialNumber;
  std::string Description;  // a named port: its path
  bool Named = false;        // from KLV_SERIAL_PORTS
};

// The device type of an FTDI product id (vendor 0x0403).
std::uint32_t FtdiDeviceType(std::uint16_t product);

// Lists the FTDI converters that sysfs shows under sysRoot (normally "/sys"), in the order of
// their tty numbers, with their device nodes under devRoot (normally "/dev").
std::vector<TSerialDevice> ListSysfsDevices(const std::string& sysRoot, const std::string& devRoot);
// The devices named in a KLV_SERIAL_PORTS value: "/dev/a:/dev/b"; a ':' that no '/' follows
// belongs to the name ("/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0").
std::vector<TSerialDevice> ListEnvironmentDevices(const char* value);

class TSerialBus : public TFtDriver {
 public:
  TSerialBus();
  ~TSerialBus() override;
  TSerialBus(const TSerialBus&) = delete;
  TSerialBus& operator=(const TSerialBus&) = delete;

  // Where to look (tests point these at a tree of their own).
  std::string SysRoot = "/sys";
  std::string DevRoot = "/dev";

  FT_STATUS CreateDeviceInfoList(std::uint32_t* count) override;
  FT_STATUS GetDeviceInfoList(TFtDeviceInfo* list, std::uint32_t* count) override;
  FT_STATUS Open(int index, FT_HANDLE* handle) override;
  FT_STATUS ResetDevice(FT_HANDLE h) override;
  FT_STATUS SetBaudRate(FT_HANDLE h, std::uint32_t baud) override;
  FT_STATUS SetDataCharacteristics(FT_HANDLE h, std::uint8_t bits, std::uint8_t stopBits,
                                   std::uint8_t parity) override;
  FT_STATUS SetTimeouts(FT_HANDLE h, std::uint32_t readMs, std::uint32_t writeMs) override;
  FT_STATUS SetFlowControl(FT_HANDLE h, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override;
  FT_STATUS Purge(FT_HANDLE h, std::uint32_t mask) override;
  FT_STATUS Write(FT_HANDLE h, const void* data, std::uint32_t n, std::uint32_t* written) override;
  FT_STATUS GetStatus(FT_HANDLE h, std::uint32_t* rxQueue, std::uint32_t* txQueue,
                      std::uint32_t* eventStatus) override;
  FT_STATUS Read(FT_HANDLE h, void* data, std::uint32_t n, std::uint32_t* bytesRead) override;
  FT_STATUS Close(FT_HANDLE h) override;
  FT_STATUS WaitForBytes(FT_HANDLE h, std::uint32_t count, std::uint32_t untilTick) override;

  // The errno of the last failed system call, for a human reading a log.
  int LastErrno = 0;
  // Calls of WaitForBytes, and how many of them a new byte ended (for tests).
  std::uint64_t Waits = 0;
  std::uint64_t WokenByBytes = 0;

 private:
  struct TOpenPort {
    int Fd = -1;
    std::string Path;
    std::uint32_t ReadTimeoutMs = 0;
    std::uint32_t WriteTimeoutMs = 0;
    std::vector<std::uint8_t> Pending;  // taken off the terminal by a wait, not yet read
  };
  TOpenPort* Port(FT_HANDLE h);
  void Refresh();

  std::vector<TSerialDevice> Listed;
  bool HaveList = false;
  std::map<FT_HANDLE, TOpenPort> Ports;
  FT_HANDLE NextHandle = 1;
};

}  // namespace ftdi
