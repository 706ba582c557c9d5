// Port set-up and the frame exchange on the driver calls. The reply wait polls the receive
// queue once per tick and accepts only a queue of exactly the expected length: a reply with
// bytes to spare is as wrong as a short one. Between two polls the thread sleeps in the
// driver's wait, which bytes arriving on the line end early: the reply is then looked at
// at once instead of at the next tick, and no core spins meanwhile.
#include "press/Ft232u.h"

#include "os/Tick.h"
#include "press/PressWire.h"
#include "press/Usbbus.h"

namespace press {

void Delay(std::uint32_t ms) {
  std::uint32_t target = os::GetTickCount() + ms;
  while (target > os::GetTickCount()) os::SleepUntilTick(target);
}

namespace {

// One look at the receive queue: true when it holds exactly want bytes.
bool QueueHolds(TFtPort& port, std::uint32_t want) {
  ftdi::FT_GetStatus(port.Handle, &port.RxQueue, &port.TxQueue, &port.EventStatus);
  return port.RxQueue == want;
}

// One poll: the Delay of 1 ms with the same ending rule, spent in the driver's wait for the
// whole reply. A wait that arriving bytes end before the tick looks at the queue at once;
// the poll looks once more when the tick has come. A wait that fails leaves a plain sleep
// until the tick.
bool PollQueue(TFtPort& port, std::uint32_t want) {
  std::uint32_t target = os::GetTickCount() + 1;
  while (target > os::GetTickCount()) {
    if (ftdi::WaitForBytes(port.Handle, want, target) != ftdi::kStatusOk)
      os::SleepUntilTick(target);
    else if (target > os::PeekTickCount() && QueueHolds(port, want))
      return true;
  }
  return QueueHolds(port, want);
}

}  // namespace

bool OpenPort(TFtPort& port, std::uint8_t index) {
  UsbBus.LastStatus = ftdi::FT_Open(index, &port.Handle);
  if (UsbBus.LastStatus != ftdi::kStatusOk) return false;
  ftdi::FT_ResetDevice(port.Handle);
  UsbBus.LastStatus = ftdi::FT_SetBaudRate(port.Handle, 115200);
  if (UsbBus.LastStatus == ftdi::kStatusOk)
    UsbBus.LastStatus = ftdi::FT_SetDataCharacteristics(port.Handle, ftdi::kBits8, ftdi::kStopBits1,
                                                        ftdi::kParityNone);
  if (UsbBus.LastStatus == ftdi::kStatusOk) UsbBus.LastStatus = ftdi::FT_SetTimeouts(port.Handle, 0, 0);
  if (UsbBus.LastStatus == ftdi::kStatusOk)
    UsbBus.LastStatus = ftdi::FT_SetFlowControl(port.Handle, ftdi::kFlowNone, 0, 0);
  if (UsbBus.LastStatus != ftdi::kStatusOk) {
    ftdi::FT_Close(port.Handle);
    return false;
  }
  return true;
}

bool WriteFrame(TFtPort& port, std::uint32_t n) {
  if (n + kCrcLength > kFrameBufferSize) return false;  // no frame may outgrow Tx
  std::uint32_t length = SealRequest(port.Tx, n);
  std::uint32_t written = 0;
  UsbBus.LastStatus = ftdi::FT_Write(port.Handle, port.Tx, length, &written);
  return UsbBus.LastStatus == ftdi::kStatusOk && written == length;
}

bool ReadFrame(TFtPort& port, std::uint32_t n, std::int32_t polls) {
  std::uint32_t want = n + kCrcLength;
  if (want > kFrameBufferSize) return false;  // no reply may outgrow Rx
  for (std::int32_t i = 0; i < polls; ++i)
    if (PollQueue(port, want)) break;
  if (port.RxQueue != want) return false;
  UsbBus.LastStatus = ftdi::FT_Read(port.Handle, port.Rx, want, &port.BytesRead);
  if (UsbBus.LastStatus != ftdi::kStatusOk || port.BytesRead != want) return false;
  return ReplyCrcValid(port.Rx, n);
}

}  // namespace press
