// Shared by the press link tests: a recording voice, and a fixture that puts the press link
// on a fresh simulated bus with a driven clock, so that no test waits on real time.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ftdi/SimBus.h"
#include "os/Tick.h"
#include "press/PressVoice.h"
#include "press/Usbbus.h"
#include "rtl/AnsiString.h"

namespace presstest {

// What the press link told the user, in order: "status: ..." and "dialog: ..." (UTF-8).
class TRecordingVoice : public press::TPressVoice {
 public:
  void SetStatusText(const AnsiString& text) override { Said.push_back("status: " + rtl::Cp1251ToUtf8(text)); }
  void ShowMessage(const AnsiString& text) override { Said.push_back("dialog: " + rtl::Cp1251ToUtf8(text)); }
  std::vector<std::string> Said;
};

// Back to the state of program start.
inline void ResetPressLink() {
  using namespace press;
  UsbBus.DeviceList.reset();
  UsbBus.DeviceCount = 0;
  std::memset(&UsbBus.Port, 0, sizeof UsbBus.Port);
  UsbBus.LastStatus = 0;
  UsbbusInitialize();
  StatusWord = 0;
  MainRecordCount = 0;
  AdditionalRecordCount = 0;
  std::memset(MainArchiveBuffer, 0, sizeof MainArchiveBuffer);
  std::memset(AdditionalArchiveBuffer, 0, sizeof AdditionalArchiveBuffer);
}

class SimPressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ftdi::SetDriver(&Bus);
    press::SetPressVoice(&Voice);
    ResetPressLink();
  }
  void TearDown() override {
    ftdi::SetDriver(nullptr);
    press::SetPressVoice(nullptr);
    ResetPressLink();
  }

  // A press on the bus, with a small archive whose bytes tell records apart.
  std::shared_ptr<ftdi::TVirtualPress> AddPress(std::size_t mainCount = 3, std::size_t additionalCount = 2) {
    ftdi::TPressArchive archive;
    for (std::size_t i = 0; i < mainCount + additionalCount; ++i) {
      ftdi::TPressRecord r;
      for (std::size_t k = 0; k < r.size(); ++k) r[k] = std::uint8_t(i * 47 + k + 1);
      (i < mainCount ? archive.Main : archive.Additional).push_back(r);
    }
    auto p = std::make_shared<ftdi::TVirtualPress>(archive);
    Bus.AddPress(p);
    return p;
  }
  // Opens device i of the bus as the press link does.
  void Open(std::uint8_t i = 0) {
    std::uint32_t n = 0;
    ASSERT_EQ(ftdi::FT_CreateDeviceInfoList(&n), ftdi::kStatusOk);
    ASSERT_TRUE(press::OpenPort(press::UsbBus.Port, i));
  }

  os::TDrivenClock Clock{1000, 1};
  os::TScopedTickClock ClockGuard{&Clock};
  ftdi::TSimBus Bus;
  TRecordingVoice Voice;
};

inline std::vector<std::uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<std::uint8_t> out;
  for (int b : v) out.push_back(std::uint8_t(b));
  return out;
}

}  // namespace presstest
