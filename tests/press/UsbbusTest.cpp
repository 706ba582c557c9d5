// The bus scan and the connection: each row of the failure table with what the user is told,
// several devices on one bus, and disconnecting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "PressTestSupport.h"
#include "press/Usbbus.h"

namespace {

using namespace press;
using Said = std::vector<std::string>;

class BusScanTest : public presstest::SimPressTest {
 protected:
  // No press is attached to the device, so it can be listed and opened but never answers.
  ftdi::TSimDevice Plain(std::uint32_t type) {
    ftdi::TSimDevice d;
    d.Type = type;
    return d;
  }
};

// Each row breaks the connection one step later than the row before, from creating the list to
// opening the press again. That last failure is the exception to the title: it appears in the
// status panel without a dialog.
TEST_F(BusScanTest, EachFailureIsToldInADialogAndThenInTheStatusPanel) {
  const std::string found1 = "status:  FTDI устройств на шине найдено: 1";
  struct Case {
    const char* Name;
    std::function<void(ftdi::TSimBus&)> Setup;
    Said Told;  // after "Устройство отключено" and "Ищу устройства..."
  } cases[] = {
      {"no device list", [](ftdi::TSimBus& b) { b.AddPress(std::make_shared<ftdi::TVirtualPress>()); b.CreateListStatus = ftdi::kStatusIoError; },
       {"dialog: Ошибка создания списка устройств на шине.", "status: Ошибка создания списка устройств на шине."}},
      {"no FTDI device", [](ftdi::TSimBus&) {},
       {"dialog: Устройство не подключено. Повторить попытку.", "status: Устройство не подключено. Повторить попытку."}},
      {"no device records", [](ftdi::TSimBus& b) { b.AddPress(std::make_shared<ftdi::TVirtualPress>()); b.GetListStatus = ftdi::kStatusIoError; },
       {"dialog: Не могу считать информацию об устройствах на шине.", "status: Не могу считать информацию об устройствах на шине."}},
      {"no device passed identification",
       [](ftdi::TSimBus& b) {
         auto p = std::make_shared<ftdi::TVirtualPress>();
         // The device type stays correct, so the maker alone must be enough to reject the device.
         p->SetMaker("Другой завод"_a);
         b.AddPress(p);
       },
       {found1, "dialog: Устройство не подключено.  Повторить попытку.", "status: Устройство не подключено.  Повторить попытку."}},
      {"two presses",
       [](ftdi::TSimBus& b) {
         // Both presses pass identification, so the scan has to go on after the first match to
         // notice the second.
         b.AddPress(std::make_shared<ftdi::TVirtualPress>());
         b.AddPress(std::make_shared<ftdi::TVirtualPress>());
       },
       {"status:  FTDI устройств на шине найдено: 2", "dialog: Подключено более одного устройства на шину!",
        "status: Подключено более одного устройства на шину!"}},
      {"the press cannot be opened again",
       [](ftdi::TSimBus& b) {
         ftdi::TSimDevice d;
         d.Press = std::make_shared<ftdi::TVirtualPress>();
         // The probe uses up the one permitted open, so the scan succeeds and the connection that
         // follows is refused.
         d.OpensAllowed = 1;
         b.AddDevice(d);
       },
       {found1, "status: Ошибка открытия устройства на шине"}},
  };
  for (const auto& c : cases) {
    ftdi::TSimBus bus;
    c.Setup(bus);
    ftdi::SetDriver(&bus);
    Voice.Said.clear();
    ConnectPress(UsbBus);
    // ConnectPress disconnects before it scans, and that step reports itself even when nothing was
    // connected.
    Said expected = {"status: Устройство отключено", "status: Ищу устройства..."};
    expected.insert(expected.end(), c.Told.begin(), c.Told.end());
    EXPECT_EQ(Voice.Said, expected) << c.Name;
    EXPECT_FALSE(UsbBus.Connected) << c.Name;
    // The row without devices skips this loop. In the others no handle may stay open, whichever
    // step failed.
    for (std::size_t i = 0; i < bus.Count(); ++i) {
      EXPECT_FALSE(bus.Device(i).IsOpen) << c.Name << ": every probed device is closed again";
      EXPECT_EQ(bus.Device(i).Opens, bus.Device(i).Closes) << c.Name;
    }
  }
  // The buses of the rows no longer exist, so the fixture's own bus takes over again.
  ftdi::SetDriver(&Bus);
}

// Other types count as devices found but are never opened, so they cost no reply wait.
TEST_F(BusScanTest, DevicesOfOtherTypesAreNotProbed) {
  Bus.AddDevice(Plain(ftdi::kDeviceTypeBM));
  Bus.AddDevice(Plain(ftdi::kDeviceType2232H));
  EXPECT_FALSE(FindPress(UsbBus));
  // The failure text has two blanks between its sentences. The text for an empty bus has one, so
  // the two cases can be told apart.
  EXPECT_EQ(Voice.Said, (Said{"status: Ищу устройства...", "status:  FTDI устройств на шине найдено: 2",
                              "dialog: Устройство не подключено.  Повторить попытку.",
                              "status: Устройство не подключено.  Повторить попытку."}));
  EXPECT_EQ(Bus.Device(0).Opens + Bus.Device(1).Opens, 0u);
  EXPECT_EQ(UsbBus.DeviceCount, 2u);
}

TEST_F(BusScanTest, APressIsFoundBesideADeviceThatDoesNotAnswer) {
  Bus.AddDevice(Plain(ftdi::kDeviceType232R));  // silent: costs the whole reply wait
  ftdi::TSimDevice refusing = Plain(ftdi::kDeviceType232R);
  refusing.RefuseOpen = true;  // passed over silently
  Bus.AddDevice(refusing);
  auto press = AddPress();
  press->SetDeviceType("КЛВ-ВР7"_a);
  ConnectPress(UsbBus);
  EXPECT_TRUE(UsbBus.Connected);
  EXPECT_EQ(UsbBus.PressCount, 1u);
  // The index is the place in the device list and not among the presses, so the two failed devices
  // before it count.
  EXPECT_EQ(UsbBus.PressIndex, 2u);
  // The silent device was asked once and given the full wait, without a second try.
  EXPECT_EQ(Bus.Device(0).Polls, 500u);
  EXPECT_EQ(Bus.Device(0).Closes, 1u);
  EXPECT_TRUE(Bus.Device(2).IsOpen);
  EXPECT_EQ(Bus.Device(2).Opens, 2u);  // probed, then opened for the commands
  EXPECT_EQ(Voice.Said.back(), "status: Устройство КЛВ-ВР7 подключено! ");
  // The four lines are disconnected, searching, devices found and connected. Neither the silent
  // nor the refusing device adds a line.
  EXPECT_EQ(Voice.Said.size(), 4u);
  EXPECT_TRUE(ReadRecordCounts());
  EXPECT_EQ(MainRecordCount, 3u);
}

// A device is opened by an 8-bit index: with more than 256 devices listed, the FT232R at
// list place 257 is opened (probed and connected) as device 1. Here device 1 is a press that
// the list shows as another type, so only the probe through 257 can reach it.
TEST_F(BusScanTest, IndicesAbove255AreOpenedModulo256) {
  // 257 modulo 256 is 1. The scan skips places 0 to 256 because of their type, probes place 257,
  // and the open lands on device 1.
  for (int i = 0; i < 258; ++i) {
    ftdi::TSimDevice d = Plain(ftdi::kDeviceTypeBM);
    if (i == 1) {
      ftdi::TPressArchive archive;
      archive.Main.resize(4);
      d.Press = std::make_shared<ftdi::TVirtualPress>(archive);
    }
    if (i == 257) d.Type = ftdi::kDeviceType232R;  // silent itself; never opened as 257
    Bus.AddDevice(d);
  }
  ConnectPress(UsbBus);
  EXPECT_TRUE(UsbBus.Connected);
  EXPECT_EQ(UsbBus.DeviceCount, 258u);
  EXPECT_EQ(UsbBus.PressCount, 1u);
  // The stored index keeps the full list place; the reduction to 8 bits happens only when the
  // device is opened.
  EXPECT_EQ(UsbBus.PressIndex, 257u);
  EXPECT_EQ(Bus.Device(1).Opens, 2u);  // the probe and the connection
  EXPECT_TRUE(Bus.Device(1).IsOpen);
  EXPECT_EQ(Bus.Device(257).Opens, 0u);
  EXPECT_EQ(Voice.Said.back(), "status: Устройство КЛВ-ВР7 подключено! ");
  ASSERT_TRUE(ReadRecordCounts());
  // Four records are what device 1 holds, so the commands reach it as well and not just the probe.
  EXPECT_EQ(MainRecordCount, 4u);
}

// The second device answers after the real press and leaves its texts and status word behind,
// although it is rejected. Connecting does not identify again, so the final message names the type
// of the rejected device while the link is open to device 0.
TEST_F(BusScanTest, TextsAreThoseOfTheLastValidReplyEvenWhenTheyDidNotMatch) {
  AddPress();
  auto other = std::make_shared<ftdi::TVirtualPress>();
  other->SetDeviceType("ИП-1000"_a);
  other->SetMaker("Прочие"_a);
  other->StatusWord = 0x0042;
  Bus.AddPress(other);
  ConnectPress(UsbBus);
  EXPECT_TRUE(UsbBus.Connected);
  EXPECT_EQ(UsbBus.PressIndex, 0u);
  EXPECT_EQ(rtl::Cp1251ToUtf8(UsbBus.DeviceType), "ИП-1000");
  EXPECT_EQ(StatusWord, 0x0042u);
  EXPECT_EQ(Voice.Said.back(), "status: Устройство ИП-1000 подключено! ");
}

TEST_F(BusScanTest, DisconnectWhileNothingIsConnectedOnlySaysSo) {
  AddPress();
  DisconnectPress(UsbBus);
  EXPECT_EQ(Voice.Said, Said{"status: Устройство отключено"});
  // No handle was ever opened, so the device must not see a close call.
  EXPECT_EQ(Bus.Device(0).Closes, 0u);
  EXPECT_FALSE(UsbBus.Connected);
}

TEST_F(BusScanTest, ConnectWhileConnectedClosesScansAndReopens) {
  AddPress();
  ConnectPress(UsbBus);
  ASSERT_TRUE(UsbBus.Connected);
  Voice.Said.clear();
  ConnectPress(UsbBus);
  EXPECT_TRUE(UsbBus.Connected);
  // The first connection opens twice, for the probe and for use, and closes once after the probe.
  // The second closes the old handle, then probes and opens again in the same way: 2 + 2 opens and
  // 1 + 1 + 1 closes.
  EXPECT_EQ(Bus.Device(0).Opens, 4u);
  EXPECT_EQ(Bus.Device(0).Closes, 3u);
  EXPECT_EQ(Voice.Said, (Said{"status: Устройство отключено", "status: Ищу устройства...",
                              "status:  FTDI устройств на шине найдено: 1", "status: Устройство КЛВ-ВР7 подключено! "}));
  DisconnectPress(UsbBus);
  EXPECT_FALSE(Bus.Device(0).IsOpen);
  EXPECT_FALSE(UsbBus.Connected);
}

TEST_F(BusScanTest, ABootloaderPressConnectsAndReportsItsMode) {
  auto p = AddPress();
  p->StatusWord = 0x8000;
  ConnectPress(UsbBus);
  // The bootloader flag is only reported; it does not keep the press from being connected.
  EXPECT_TRUE(UsbBus.Connected);
  EXPECT_TRUE(StatusWord & BootloaderMode);
}

TEST_F(BusScanTest, EachScanReplacesTheDeviceList) {
  AddPress();
  ASSERT_TRUE(FindPress(UsbBus));
  Bus.AddDevice(Plain(ftdi::kDeviceTypeX));
  ASSERT_TRUE(FindPress(UsbBus));
  EXPECT_EQ(UsbBus.DeviceCount, 2u);
  // The first scan listed a single device, so entry 1 exists only if the list was built anew.
  EXPECT_EQ(UsbBus.DeviceList[1].Type, ftdi::kDeviceTypeX);
}

TEST_F(BusScanTest, StartUpWorkEmptiesTheTextsAndClearsTheFlags) {
  AddPress();
  // Connecting first fills the texts and sets the flags, so there is something to clear.
  ConnectPress(UsbBus);
  UsbbusInitialize();
  EXPECT_STREQ(UsbBus.DeviceType, "");
  EXPECT_STREQ(UsbBus.MakerName, "");
  EXPECT_STREQ(UsbBus.FirmwareVersion, "");
  EXPECT_EQ(UsbBus.PressCount, 0u);
  EXPECT_EQ(UsbBus.PressIndex, 0u);
  EXPECT_FALSE(UsbBus.Connected);
}

}  // namespace

namespace {

TEST_F(BusScanTest, TheDemoPressOfKlvFtdiSimServesItsArchive) {
  setenv("KLV_FTDI", "sim", 1);
  ftdi::SelectDriverFromEnvironment();
  // Removed as soon as it has been read, so that the second selection at the end no longer picks
  // the simulator.
  unsetenv("KLV_FTDI");
  ConnectPress(UsbBus);
  ASSERT_TRUE(UsbBus.Connected);
  ASSERT_TRUE(ReadRecordCounts());
  auto demo = ftdi::MakeDemoArchive();
  // The loops below run to the counts the press reported, so these must match the demo archive
  // first.
  ASSERT_EQ(MainRecordCount, demo.Main.size());
  ASSERT_EQ(AdditionalRecordCount, demo.Additional.size());
  for (std::int32_t i = 1; i <= std::int32_t(MainRecordCount); ++i) ASSERT_TRUE(ReadMainCell(i));
  for (std::int32_t i = 1; i <= std::int32_t(AdditionalRecordCount); ++i) ASSERT_TRUE(ReadAdditionalCell(i));
  // Slots follow each other without gaps from slot 1 on, as do the 47-byte records of the demo
  // archive, so one comparison covers a whole archive.
  EXPECT_EQ(0, std::memcmp(MainArchiveBuffer + 47, demo.Main.data(), 47 * demo.Main.size()));
  EXPECT_EQ(0, std::memcmp(AdditionalArchiveBuffer + 47, demo.Additional.data(), 47 * demo.Additional.size()));
  DisconnectPress(UsbBus);
  ftdi::SelectDriverFromEnvironment();  // back to the serial backend for later tests
}

}  // namespace
