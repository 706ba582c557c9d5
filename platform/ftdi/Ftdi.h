// The driver layer of the press link: the thirteen calls made on the FT232R converter, and a
// wait for bytes on an open device, behind one interface (TFtDriver) with two backends, the
// simulated bus (SimBus.h) and the Linux serial backend (SerialBus.h). KLV_FTDI picks the
// backend once, at start-up.
//
// Every call returns a 32-bit status, kStatusOk (0) on success. The callers store the status
// and never interpret it; the other values are ours and only tell the reason for a human.
#pragma once

#include <cstdint>
#include <memory>

namespace ftdi {

using FT_STATUS = std::uint32_t;
using FT_HANDLE = std::uint32_t;  // an opaque number; 0 is never an open device

inline constexpr FT_STATUS kStatusOk = 0;
inline constexpr FT_STATUS kStatusInvalidHandle = 1;
inline constexpr FT_STATUS kStatusDeviceNotFound = 2;
inline constexpr FT_STATUS kStatusDeviceNotOpened = 3;  // busy, no permission, gone
inline constexpr FT_STATUS kStatusIoError = 4;
inline constexpr FT_STATUS kStatusInvalidParameter = 6;
inline constexpr FT_STATUS kStatusInvalidBaudRate = 7;
inline constexpr FT_STATUS kStatusNotSupported = 17;
inline constexpr FT_STATUS kStatusOtherError = 18;

// Device types as the device list reports them (second field of a record).
inline constexpr std::uint32_t kDeviceTypeBM = 0;
inline constexpr std::uint32_t kDeviceTypeAM = 1;
inline constexpr std::uint32_t kDeviceType100AX = 2;
inline constexpr std::uint32_t kDeviceTypeUnknown = 3;
inline constexpr std::uint32_t kDeviceType2232C = 4;
inline constexpr std::uint32_t kDeviceType232R = 5;  // the press's converter
inline constexpr std::uint32_t kDeviceType2232H = 6;
inline constexpr std::uint32_t kDeviceType4232H = 7;
inline constexpr std::uint32_t kDeviceType232H = 8;
inline constexpr std::uint32_t kDeviceTypeX = 9;

// FT_Purge masks.
inline constexpr std::uint32_t kPurgeRx = 1;
inline constexpr std::uint32_t kPurgeTx = 2;

// FT_SetDataCharacteristics values.
inline constexpr std::uint8_t kBits7 = 7, kBits8 = 8;
inline constexpr std::uint8_t kStopBits1 = 0, kStopBits2 = 2;
inline constexpr std::uint8_t kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3,
                              kParitySpace = 4;
// FT_SetFlowControl values.
inline constexpr std::uint16_t kFlowNone = 0x0000, kFlowRtsCts = 0x0100, kFlowDtrDsr = 0x0200,
                               kFlowXonXoff = 0x0400;

// TFtDeviceInfo::Flags. kDeviceFlagNamed is ours: a port the user named by its path (the
// serial backend's KLV_SERIAL_PORTS), whose Description is that path.
inline constexpr std::uint32_t kDeviceFlagOpened = 0x01;
inline constexpr std::uint32_t kDeviceFlagNamed = 0x100;

// One record of the device list: 100 bytes; the press link reads Type, and Flags and
// Description of a port it cannot open.
struct TFtDeviceInfo {
  std::uint32_t Flags;  // kDeviceFlag...
  std::uint32_t Type;
  std::uint32_t Id;     // USB vendor << 16 | product
  std::uint32_t LocId;  // position on the bus (sysfs order), 0 when unknown
  char SerialNumber[16];
  char Description[64];
  FT_HANDLE Handle;     // 0: not opened by this process
};
static_assert(sizeof(TFtDeviceInfo) == 100, "a device record is 100 bytes");

// The thirteen calls and the wait. A backend fills the device list at FT_CreateDeviceInfoList and keeps it
// until the next one: FT_GetDeviceInfoList and FT_Open(index) refer to that list.
class TFtDriver {
 public:
  virtual ~TFtDriver() = default;
  virtual FT_STATUS CreateDeviceInfoList(std::uint32_t* count) = 0;
  // *count on entry: room in list (records); on return: records written.
  virtual FT_STATUS GetDeviceInfoList(TFtDeviceInfo* list, std::uint32_t* count) = 0;
  virtual FT_STATUS Open(int index, FT_HANDLE* handle) = 0;
  virtual FT_STATUS ResetDevice(FT_HANDLE h) = 0;
  virtual FT_STATUS SetBaudRate(FT_HANDLE h, std::uint32_t baud) = 0;
  virtual FT_STATUS SetDataCharacteristics(FT_HANDLE h, std::uint8_t bits, std::uint8_t stopBits,
                                           std::uint8_t parity) = 0;
  virtual FT_STATUS SetTimeouts(FT_HANDLE h, std::uint32_t readMs, std::uint32_t writeMs) = 0;
  virtual FT_STATUS SetFlowControl(FT_HANDLE h, std::uint16_t flow, std::uint8_t xon,
                                   std::uint8_t xoff) = 0;
  virtual FT_STATUS Purge(FT_HANDLE h, std::uint32_t mask) = 0;
  virtual FT_STATUS Write(FT_HANDLE h, const void* data, std::uint32_t n, std::uint32_t* written) = 0;
  virtual FT_STATUS GetStatus(FT_HANDLE h, std::uint32_t* rxQueue, std::uint32_t* txQueue,
                              std::uint32_t* eventStatus) = 0;
  // Returns up to n bytes: those queued and those that arrive within the read time-out
  // (time-out 0: a short bounded wait of the backend's choice, never an endless one).
  virtual FT_STATUS Read(FT_HANDLE h, void* data, std::uint32_t n, std::uint32_t* bytesRead) = 0;
  virtual FT_STATUS Close(FT_HANDLE h) = 0;

  // Sleeps until the receive queue may hold count bytes (bytes have arrived, as many as the
  // line can have brought), or until the tick counter (os/Tick.h) shows untilTick, whichever
  // comes first; it may also return earlier. It returns at once when the queue holds count
  // bytes already, and sleeps to untilTick when it holds more (no arrival can help then).
  // It takes nothing off the queue: GetStatus and Read see the same bytes as without the
  // wait. A failure (a closed handle, a device that is gone) returns at once with its status.
  virtual FT_STATUS WaitForBytes(FT_HANDLE h, std::uint32_t count, std::uint32_t untilTick) = 0;
};

// The active backend. Until one is set, the first call selects it from KLV_FTDI.
TFtDriver& Driver();
// Installs a backend that the caller keeps alive (nullptr: back to the environment's choice).
void SetDriver(TFtDriver* driver);
// KLV_FTDI = "sim": the simulated bus with the demo press; unset or "serial": the serial
// backend; anything else: the serial backend as well. Makes it the active one.
void SelectDriverFromEnvironment();

// The calls as the press link makes them, on the active backend.
FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count);
FT_STATUS FT_GetDeviceInfoList(TFtDeviceInfo* list, std::uint32_t* count);
FT_STATUS FT_Open(int index, FT_HANDLE* handle);
FT_STATUS FT_ResetDevice(FT_HANDLE h);
FT_STATUS FT_SetBaudRate(FT_HANDLE h, std::uint32_t baud);
FT_STATUS FT_SetDataCharacteristics(FT_HANDLE h, std::uint8_t bits, std::uint8_t stopBits,
                                    std::uint8_t parity);
FT_STATUS FT_SetTimeouts(FT_HANDLE h, std::uint32_t readMs, std::uint32_t writeMs);
FT_STATUS FT_SetFlowControl(FT_HANDLE h, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff);
FT_STATUS FT_Purge(FT_HANDLE h, std::uint32_t mask);
FT_STATUS FT_Write(FT_HANDLE h, const void* data, std::uint32_t n, std::uint32_t* written);
FT_STATUS FT_GetStatus(FT_HANDLE h, std::uint32_t* rxQueue, std::uint32_t* txQueue,
                       std::uint32_t* eventStatus);
FT_STATUS FT_Read(FT_HANDLE h, void* data, std::uint32_t n, std::uint32_t* bytesRead);
FT_STATUS FT_Close(FT_HANDLE h);
// The wait for bytes, on the active backend.
FT_STATUS WaitForBytes(FT_HANDLE h, std::uint32_t count, std::uint32_t untilTick);

}  // namespace ftdi
