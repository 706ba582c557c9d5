// The press commands: identification and its text rules, the bootloader flag, the counts,
// the cell reads with their range check, and that a failed command changes nothing.
#include <gtest/gtest.h>

#include "PressTestSupport.h"
#include "press/Protocol1.h"

namespace {

using namespace press;
using presstest::Bytes;

// Drives the press commands against a simulated press on a simulated bus and checks what they
// leave in the global link state. A test alters the press through Press, runs a command over the
// port opened in SetUp, then compares StatusWord, the counts, the UsbBus texts or the archive
// buffers, and often the raw request the press received. That state is global, so the base fixture
// resets it before and after each test. The last test needs no device and works on the port
// buffers alone.
class CommandTest : public presstest::SimPressTest {
 protected:
  // The order matters: the base installs the driver and zeroes the port, so an earlier open would
  // lose its handle, and the press must be on the bus before Open lists the devices.
  void SetUp() override {
    SimPressTest::SetUp();
    Press = AddPress();
    Open(0);
  }
  std::string Text(const char* field) { return rtl::Cp1251ToUtf8(field); }
  // Shared with Bus, so a change made here in mid-test shows in the next reply.
  std::shared_ptr<ftdi::TVirtualPress> Press;
};

TEST_F(CommandTest, IdentifyComparesBothTextsExactly) {
  struct Case {
    const char* Name;
    std::string Type, Maker;  // raw field bytes, Windows-1251
    bool Ok;
  } cases[] = {
      {"expected texts", std::string("КЛВ-ВР7"_a), std::string("Велтакомпромтек"_a), true},
      {"type followed by a blank", std::string("КЛВ-ВР7 "_a), std::string("Велтакомпромтек"_a), false},
      {"maker of 16 characters without NUL", std::string("КЛВ-ВР7"_a), std::string("Велтакомпромтекс"_a), false},
      {"another maker", std::string("КЛВ-ВР7"_a), std::string("Прочий"_a), false},
      {"another type", std::string("КЛВ-ВР5"_a), std::string("Велтакомпромтек"_a), false},
      {"lower case type", std::string("клв-вр7"_a), std::string("Велтакомпромтек"_a), false},
  };
  for (const auto& c : cases) {
    Press->SetDeviceType(c.Type);
    Press->SetMaker(c.Maker);
    Press->SetFirmware("3.01"_a);
    Press->StatusWord = 0x0102;
    // Cleared for each case, so that 0x0102 can only come from this case's reply; its unequal
    // bytes would also expose a swap.
    StatusWord = 0;
    EXPECT_EQ(IdentifyPress(), c.Ok) << c.Name;
    // A valid reply leaves its texts and status word whether or not they matched.
    EXPECT_EQ(StatusWord, 0x0102u) << c.Name;
    // The field is 16 bytes wide. The 15-character maker leaves room for a NUL, the 16-character
    // one fills it, and the stored copy must still end after those 16.
    EXPECT_EQ(std::string(UsbBus.DeviceType), c.Type.substr(0, 16)) << c.Name;
    EXPECT_EQ(std::string(UsbBus.MakerName), c.Maker.substr(0, 16)) << c.Name;
    EXPECT_EQ(Text(UsbBus.FirmwareVersion), "3.01");
  }
}

TEST_F(CommandTest, BootloaderStatusStillIdentifies) {
  Press->StatusWord = 0x8000;
  ASSERT_TRUE(IdentifyPress());
  EXPECT_EQ(StatusWord, 0x8000u);
  EXPECT_TRUE(StatusWord & BootloaderMode);
  // Every bit but the top one of the word: the flag must be bit 15 alone.
  Press->StatusWord = 0x7FFF;
  ASSERT_TRUE(IdentifyPress());
  EXPECT_FALSE(StatusWord & BootloaderMode);
}

TEST_F(CommandTest, RepliesWithAWrongCommandByteFailAndChangeNothing) {
  ASSERT_TRUE(IdentifyPress());
  ASSERT_TRUE(ReadRecordCounts());
  ASSERT_TRUE(ReadMainCell(1));
  std::vector<std::uint8_t> slot(MainArchiveBuffer + 47, MainArchiveBuffer + 94);
  Press->Faults.WrongCommandByte = true;
  // From here the press differs from what was read before in status, type, counts and the bytes of
  // cell 1, so anything taken from a rejected reply would show below.
  Press->StatusWord = 0x8000;
  Press->SetDeviceType("ДРУГОЙ"_a);
  Press->Archive.Main.assign(9, ftdi::TPressRecord{});
  Press->Archive.Additional.clear();
  EXPECT_FALSE(IdentifyPress());
  EXPECT_FALSE(ReadRecordCounts());
  EXPECT_FALSE(ReadMainCell(1));
  EXPECT_EQ(StatusWord, 0u);
  EXPECT_EQ(Text(UsbBus.DeviceType), "КЛВ-ВР7");
  EXPECT_EQ(MainRecordCount, 3u);
  EXPECT_EQ(AdditionalRecordCount, 2u);
  EXPECT_EQ(std::vector<std::uint8_t>(MainArchiveBuffer + 47, MainArchiveBuffer + 94), slot);
}

TEST_F(CommandTest, CountsAreBigEndianWords) {
  Press->Archive.Main.resize(5);
  // 256 travels as 01 00; read low byte first it would come out as 1.
  Press->Archive.Additional.resize(256);
  ASSERT_TRUE(ReadRecordCounts());
  EXPECT_EQ(Press->LastRequest, Bytes({0x30}));
  EXPECT_EQ(MainRecordCount, 5u);
  EXPECT_EQ(AdditionalRecordCount, 256u);
  Press->Faults.NoReply = true;
  Press->Archive.Main.resize(7);
  EXPECT_FALSE(ReadRecordCounts());
  EXPECT_EQ(MainRecordCount, 5u);
}

TEST_F(CommandTest, CellsFillTheirSlotsAndNothingBeyond) {
  ASSERT_TRUE(ReadMainCell(1));
  ASSERT_TRUE(ReadMainCell(2));
  ASSERT_TRUE(ReadAdditionalCell(2));
  EXPECT_EQ(Press->LastRequest, Bytes({0x31, 0x00, 0x02, 0x01}));
  // Cells count from 1 and records from 0: cell 2 holds Main[1] and starts at byte 94 of the
  // buffer.
  for (std::size_t cell : {1, 2}) {
    const auto& rec = Press->Archive.Main[cell - 1];
    EXPECT_EQ(0, std::memcmp(MainArchiveBuffer + 47 * cell, rec.data(), 47)) << cell;
  }
  EXPECT_EQ(0, std::memcmp(AdditionalArchiveBuffer + 94, Press->Archive.Additional[1].data(), 47));
  // Slot 0, slot 3 and the untouched slots of the other archive stay empty: the 19 further
  // bytes of a reply reach no slot.
  for (const std::uint8_t* empty : {MainArchiveBuffer, MainArchiveBuffer + 141, AdditionalArchiveBuffer + 47,
                                    AdditionalArchiveBuffer + 141})
    for (int k = 0; k < 47; ++k) ASSERT_EQ(empty[k], 0) << k;
}

TEST_F(CommandTest, TheLastCellIsTheLastSlot) {
  // 9999 is 0x270F, the highest cell accepted. The press holds only three main records but still
  // answers, so this tests the range check and not the archive's size.
  ASSERT_TRUE(ReadMainCell(9999));
  EXPECT_EQ(Press->LastRequest, Bytes({0x31, 0x27, 0x0F, 0x00}));
  EXPECT_TRUE(Voice.Said.empty());
}

TEST_F(CommandTest, CellsOutOfRangeAreRefusedWithAMessageAndNothingSent) {
  struct Case {
    bool Main;
    std::int32_t Cell;
  } cases[] = {{true, 10000}, {false, 10000}, {true, -1}, {false, 65535}};
  for (const auto& c : cases) {
    Bus.Device(0).Written.clear();
    Voice.Said.clear();
    std::uint32_t purges = Bus.Device(0).Purges;
    EXPECT_FALSE(c.Main ? ReadMainCell(c.Cell) : ReadAdditionalCell(c.Cell)) << c.Cell;
    EXPECT_EQ(Voice.Said, std::vector<std::string>{"dialog: Ячейка архива вне диапазона!"});
    EXPECT_TRUE(Bus.Device(0).Written.empty());
    // An unchanged purge count shows that the range check comes before any use of the port.
    EXPECT_EQ(Bus.Device(0).Purges, purges);
  }
}

TEST_F(CommandTest, EveryCommandPurgesBeforeItSends) {
  // Bytes left over from an earlier exchange are dropped, so they cannot pass for the reply.
  ASSERT_TRUE(IdentifyPress());
  Bus.Device(0).RxQueue.push_back({0x55, 0});
  EXPECT_TRUE(ReadRecordCounts());
  EXPECT_EQ(Bus.Device(0).Purges, 2u);
  // Both queues, the receive and the transmit one.
  EXPECT_EQ(Bus.Device(0).PurgeMasks, (std::vector<std::uint32_t>{3, 3}));
}

TEST(RequestWords, AreWrittenHighByteFirstAndRepliesReadSo) {
  // The filler shows which bytes are written: the word goes to Tx[1] and Tx[2], the archive
  // selector to Tx[3], and Tx[4] must keep 0xEE.
  std::memset(UsbBus.Port.Tx, 0xEE, 8);
  PutRequestWord(0x270F, 1);
  EXPECT_EQ(Bytes({UsbBus.Port.Tx[1], UsbBus.Port.Tx[2], UsbBus.Port.Tx[3], UsbBus.Port.Tx[4]}),
            Bytes({0x27, 0x0F, 0x00, 0xEE}));
  UsbBus.Port.Rx[3] = 0x01;
  UsbBus.Port.Rx[4] = 0x02;
  EXPECT_EQ(ReplyWord(3), 0x0102);
}

}  // namespace
