// The simulated bus: a list of virtual FTDI devices, each with a device type and, when it is
// a press, the virtual press that answers on its line. Replies "travel" on the tick counter
// (os/Tick.h): a byte written at tick t is answered by bytes that become visible in the
// receive queue some ticks later, so a test that drives the clock never sleeps. The wait for
// bytes sleeps on the tick counter (os::SleepUntilTick) until the byte that makes the queue
// as long as asked becomes visible, or to the wait's end: a driven clock moves straight
// there, the real counter really sleeps.
//
// Invariants: a device is open under at most one handle; bytes in a receive queue carry the
// tick from which they are visible, in non-decreasing order.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ftdi/Ftdi.h"
#include "ftdi/VirtualPress.h"

namespace ftdi {

// The set-up calls of a device; RefuseSetting names the one it refuses (with kStatusIoError).
enum class TSimSetting { None, Reset, BaudRate, DataCharacteristics, Timeouts, FlowControl };

struct TSimDevice {
  std::uint32_t Type = kDeviceType232R;
  std::string SerialNumber;
  std::string Description;
  std::shared_ptr<TVirtualPress> Press;  // none: the line stays silent
  std::uint32_t ReplyLatencyMs = 2;      // ticks from a request to its reply's first part

  // Faults of the converter itself.
  bool RefuseOpen = false;
  int OpensAllowed = -1;  // opens that succeed before every further one is refused; -1: all
  TSimSetting RefuseSetting = TSimSetting::None;

  // What happened, for tests.
  bool IsOpen = false;
  std::uint32_t Opens = 0, Closes = 0, Polls = 0, Purges = 0;
  // The line as the accepted set-up calls left it (the values before any: none a caller
  // would ask for), every set-up call in order, refused ones included, and each purge's mask.
  std::uint32_t BaudRate = 0;
  std::uint8_t DataBits = 0, StopBits = 0xFF, Parity = 0xFF;
  std::uint32_t ReadTimeoutMs = 0xFFFFFFFF, WriteTimeoutMs = 0xFFFFFFFF;
  std::uint16_t FlowControl = 0xFFFF;
  std::uint8_t Xon = 0xFF, Xoff = 0xFF;
  std::vector<TSimSetting> SetupCalls;
  std::vector<std::uint32_t> PurgeMasks;
  std::vector<std::uint8_t> Written;  // every byte sent to the device since it was added
  std::uint32_t Waits = 0;            // calls of WaitForBytes

  struct TQueued {
    std::uint8_t Byte;
    std::uint32_t VisibleAt;
  };
  std::deque<TQueued> RxQueue;
};

class TSimBus : public TFtDriver {
 public:
  // Adds a device and returns its index in the list.
  std::size_t AddDevice(TSimDevice device);
  std::size_t AddPress(std::shared_ptr<TVirtualPress> press);
  TSimDevice& Device(std::size_t index) { return Devices.at(index); }
  std::size_t Count() const { return Devices.size(); }

  // Faults of the listing calls: the status to return, kStatusOk for none.
  FT_STATUS CreateListStatus = kStatusOk;
  FT_STATUS GetListStatus = kStatusOk;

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

 private:
  TSimDevice* Opened(FT_HANDLE h);
  FT_STATUS Setting(FT_HANDLE h, TSimSetting which);

  std::vector<TSimDevice> Devices;
  std::vector<FT_HANDLE> Handles;  // per device: its handle while open, else 0
  std::size_t Listed = 0;          // devices in the list of the last CreateDeviceInfoList
  FT_HANDLE NextHandle = 0x100;
};

}  // namespace ftdi
