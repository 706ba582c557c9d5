// The lowest layer of the press link: the press-link object's form (TUsbBus with its port
// TFtPort), the Delay on the tick counter, and opening the port, sending a request
// frame and receiving a reply frame. Every routine returns true on success and shows nothing;
// the status of the last driver call that counts is left in UsbBus.LastStatus.
#pragma once

#include <cstdint>
#include <memory>

#include "ftdi/Ftdi.h"

namespace press {

inline constexpr std::uint32_t kFrameBufferSize = 560;

struct TFtPort {
  ftdi::FT_HANDLE Handle;              // meaningful only while the device is open
  std::uint8_t Tx[kFrameBufferSize];   // request: payload from byte 0, then the CRC
  std::uint8_t Rx[kFrameBufferSize];   // reply as read: payload from byte 0, then the CRC
  std::uint32_t RxQueue;               // bytes waiting at the last poll
  std::uint32_t TxQueue;               // bytes unsent at the last poll (not read)
  std::uint32_t EventStatus;           // the driver's event status at the last poll (not read)
  std::uint32_t BytesRead;             // bytes returned by the last read
};

// The press link's one object (UsbBus, Usbbus.h). All zero at start-up.
struct TUsbBus {
  std::uint32_t DeviceCount;        // FTDI devices in the driver's list at the last scan
  TFtPort Port;
  char DeviceType[17];              // texts of the last valid identify reply, NUL-terminated
  char MakerName[17];
  char FirmwareVersion[9];
  std::unique_ptr<ftdi::TFtDeviceInfo[]> DeviceList;  // DeviceCount records of the last scan
  std::uint32_t PressCount;         // devices that passed identification in the last scan
  std::uint32_t PressIndex;         // driver index of the last of them
  bool Connected;                   // the press's port is open for commands
  ftdi::FT_STATUS LastStatus;       // status of the last driver call whose result counts
};
static_assert(sizeof(bool) == 1, "Connected is one byte, 0 or 1");

// Waits ms milliseconds of the tick counter (os::GetTickCount), asleep: it ends at the first
// reading that is not below the tick at its start + ms (32-bit, so a target that wraps past
// 2^32 ends it at once).
void Delay(std::uint32_t ms);
// Opens device number index of the driver's list into the port and sets it up for the press.
bool OpenPort(TFtPort& port, std::uint8_t index);
// Sends Tx[0..n-1] followed by their CRC, low byte first.
bool WriteFrame(TFtPort& port, std::uint32_t n);
// Waits up to polls steps of the tick counter for exactly n + 2 queued bytes, reads them into
// Rx and checks their CRC (high byte first). The queue is looked at after every step and
// whenever bytes arrive during one; the thread sleeps in between.
bool ReadFrame(TFtPort& port, std::uint32_t n, std::int32_t polls);

}  // namespace press
