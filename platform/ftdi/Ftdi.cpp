// The active driver backend and the calls that forward to it.
#include "ftdi/Ftdi.h"

#include <cstdlib>
#include <cstring>

#include "ftdi/SerialBus.h"
#include "ftdi/SimBus.h"
#include "ftdi/VirtualPress.h"

namespace ftdi {

namespace {
// Not owned through this pointer: it refers to gOwned's object or to one the caller of SetDriver
// keeps alive. Null until a backend is first needed or set.
TFtDriver* gDriver = nullptr;
std::unique_ptr<TFtDriver> gOwned;  // the backend chosen from the environment
}  // namespace

// Each call builds a fresh backend and destroys the previous one, so references from Driver() and
// handles opened on the old one end with it.
void SelectDriverFromEnvironment() {
  const char* which = std::getenv("KLV_FTDI");
  if (which && std::strcmp(which, "sim") == 0) {
    auto bus = std::make_unique<TSimBus>();
    // The press is added before the move, because gOwned exposes only the TFtDriver interface.
    bus->AddPress(std::make_shared<TVirtualPress>(MakeDemoArchive()));
    gOwned = std::move(bus);
  } else {
    gOwned = std::make_unique<TSerialBus>();
  }
  // Also replaces a backend installed through SetDriver.
  gDriver = gOwned.get();
}

TFtDriver& Driver() {
  if (!gDriver) SelectDriverFromEnvironment();
  return *gDriver;
}

// With nullptr before any selection gOwned is still empty, so gDriver stays null and the next
// Driver() call reads the environment.
void SetDriver(TFtDriver* driver) { gDriver = driver ? driver : gOwned.get(); }

FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) { return Driver().CreateDeviceInfoList(count); }
FT_STATUS FT_GetDeviceInfoList(TFtDeviceInfo* list, std::uint32_t* count) {
  return Driver().GetDeviceInfoList(list, count);
}
FT_STATUS FT_Open(int index, FT_HANDLE* handle) { return Driver().Open(index, handle); }
FT_STATUS FT_ResetDevice(FT_HANDLE h) { return Driver().ResetDevice(h); }
FT_STATUS FT_SetBaudRate(FT_HANDLE h, std::uint32_t baud) { return Driver().SetBaudRate(h, baud); }
FT_STATUS FT_SetDataCharacteristics(FT_HANDLE h, std::uint8_t bits, std::uint8_t stopBits,
                                    std::uint8_t parity) {
  return Driver().SetDataCharacteristics(h, bits, stopBits, parity);
}
FT_STATUS FT_SetTimeouts(FT_HANDLE h, std::uint32_t readMs, std::uint32_t writeMs) {
  return Driver().SetTimeouts(h, readMs, writeMs);
}
FT_STATUS FT_SetFlowControl(FT_HANDLE h, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) {
  return Driver().SetFlowControl(h, flow, xon, xoff);
}
FT_STATUS FT_Purge(FT_HANDLE h, std::uint32_t mask) { return Driver().Purge(h, mask); }
FT_STATUS FT_Write(FT_HANDLE h, const void* data, std::uint32_t n, std::uint32_t* written) {
  return Driver().Write(h, data, n, written);
}
FT_STATUS FT_GetStatus(FT_HANDLE h, std::uint32_t* rxQueue, std::uint32_t* txQueue,
                       std::uint32_t* eventStatus) {
  return Driver().GetStatus(h, rxQueue, txQueue, eventStatus);
}
// On the serial backend a time-out still returns kStatusOk: if 10 bytes are asked for and 4 come,
// *bytesRead is 4.
FT_STATUS FT_Read(FT_HANDLE h, void* data, std::uint32_t n, std::uint32_t* bytesRead) {
  return Driver().Read(h, data, n, bytesRead);
}
FT_STATUS FT_Close(FT_HANDLE h) { return Driver().Close(h); }
// untilTick is a point on the tick counter, not a duration: for at most 50 ms, pass the current
// tick plus 50.
FT_STATUS WaitForBytes(FT_HANDLE h, std::uint32_t count, std::uint32_t untilTick) {
  return Driver().WaitForBytes(h, count, untilTick);
}

}  // namespace ftdi
