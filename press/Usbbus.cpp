// Bus scan and connection. Every failure of the scan is told twice, in a message dialog and
// then in status panel 0; a device that cannot be opened or does not identify itself is
// passed over, silently unless it is a port the user named by its path: that one is said in
// status panel 0 with its path, as the press that cannot be opened again is.
#include "press/Usbbus.h"

#include <cstring>
#include <string>
#include <string_view>

#include "press/PressVoice.h"

namespace press {

TUsbBus UsbBus{};

// Port, DeviceCount, DeviceList and LastStatus are left alone here; they hold the zeros of static
// initialisation until the first scan.
void UsbbusInitialize() {
  std::memset(UsbBus.DeviceType, 0, sizeof UsbBus.DeviceType);
  std::memset(UsbBus.MakerName, 0, sizeof UsbBus.MakerName);
  std::memset(UsbBus.FirmwareVersion, 0, sizeof UsbBus.FirmwareVersion);
  UsbBus.PressCount = 0;
  UsbBus.PressIndex = 0;
  UsbBus.Connected = false;
}

namespace {

// Returns false in each case, so a failing step of FindPress can report and leave in one
// statement.
bool Fail(std::string_view text) {
  AnsiString message(text);
  PressVoice().ShowMessage(message);
  PressVoice().SetStatusText(message);
  return false;
}

// The path is the environment's (UTF-8); the status panel takes Windows-1251.
void SayNamedPortNotOpened(const ftdi::TFtDeviceInfo& device) {
  std::string_view path(device.Description, strnlen(device.Description, sizeof device.Description));
  PressVoice().SetStatusText(AnsiString("Ошибка открытия устройства на шине: "_a) + rtl::Utf8ToCp1251(path));
}

}  // namespace

bool FindPress(TUsbBus& bus) {
  PressVoice().SetStatusText(AnsiString("Ищу устройства..."_a));
  bus.PressCount = 0;
  bus.PressIndex = 0;
  bus.LastStatus = ftdi::FT_CreateDeviceInfoList(&bus.DeviceCount);
  if (bus.LastStatus != ftdi::kStatusOk) return Fail("Ошибка создания списка устройств на шине."_a);
  if (bus.DeviceCount == 0) return Fail("Устройство не подключено. Повторить попытку."_a);
  bus.DeviceList.reset();
  bus.DeviceList = std::make_unique<ftdi::TFtDeviceInfo[]>(bus.DeviceCount);
  bus.LastStatus = ftdi::FT_GetDeviceInfoList(bus.DeviceList.get(), &bus.DeviceCount);
  if (bus.LastStatus != ftdi::kStatusOk) return Fail("Не могу считать информацию об устройствах на шине."_a);
  PressVoice().SetStatusText(AnsiString(" FTDI устройств на шине найдено: "_a) + std::to_string(bus.DeviceCount));
  for (std::uint32_t i = 0; i < bus.DeviceCount; ++i) {
    if (bus.DeviceList[i].Type != ftdi::kDeviceType232R) continue;
    if (!OpenPort(bus.Port, std::uint8_t(i))) {
      if (bus.DeviceList[i].Flags & ftdi::kDeviceFlagNamed) SayNamedPortNotOpened(bus.DeviceList[i]);
      continue;
    }
    if (IdentifyPress()) {
      bus.PressCount += 1;
      bus.PressIndex = i;
    }
    ftdi::FT_Close(bus.Port.Handle);
  }
  if (bus.PressCount == 0) return Fail("Устройство не подключено.  Повторить попытку."_a);
  if (bus.PressCount > 1) return Fail("Подключено более одного устройства на шину!"_a);
  return true;
}

void DisconnectPress(TUsbBus& bus) {
  if (bus.Connected) ftdi::FT_Close(bus.Port.Handle);
  PressVoice().SetStatusText(AnsiString("Устройство отключено"_a));
  bus.Connected = false;
}

void ConnectPress(TUsbBus& bus) {
  DisconnectPress(bus);
  // Connected is already false from DisconnectPress, and panel 0 keeps the text of the failure.
  if (!FindPress(bus)) return;
  if (OpenPort(bus.Port, std::uint8_t(bus.PressIndex))) {
    PressVoice().SetStatusText(AnsiString("Устройство "_a) + bus.DeviceType + AnsiString(" подключено! "_a));
    bus.Connected = true;
  } else {
    PressVoice().SetStatusText(AnsiString("Ошибка открытия устройства на шине"_a));
    bus.Connected = false;
  }
}

}  // namespace press
