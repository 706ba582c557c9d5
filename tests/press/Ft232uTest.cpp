// The port layer: the delay on the tick counter, opening with each refusal of the driver, the
// reply wait with its faults (missing, CRC order, a byte too many, in chunks), and how many
// polls the wait gives a reply when it sleeps between them.
#include <gtest/gtest.h>

#include <string_view>

#include "PressTestSupport.h"
#include "press/Ft232u.h"
#include "press/PressWire.h"

namespace {

using namespace press;

class PortTest : public presstest::SimPressTest {
 protected:
  // Sends the identify request and waits for its reply as the commands do.
  bool IdentifyExchange() {
    UsbBus.Port.Tx[0] = CmdIdentify;
    UsbBus.Port.Tx[1] = 0;
    return WriteFrame(UsbBus.Port, 2) && ReadFrame(UsbBus.Port, kIdentifyReplyLength, 500);
  }
  // Makes `bus`, with one press of the faults given, the driver.
  static void UseBusWithPress(ftdi::TSimBus& bus, const ftdi::TPressFaults& faults) {
    ftdi::SetDriver(&bus);
    auto p = std::make_shared<ftdi::TVirtualPress>();
    p->Faults = faults;
    bus.AddPress(p);
  }
};

TEST_F(PortTest, DelaySleepsToItsTickAndEndsAtOnceWhenTheTargetWraps) {
  struct Case {
    std::uint32_t Start, Ms, Step;
    std::uint64_t Reads;   // readings of the counter, the first one included
    std::uint64_t Sleeps;  // 0: the counter had got there by being read
    std::uint32_t End;
  } cases[] = {
      {1000, 0, 1, 2, 0, 1002},              // 0 ms: one more reading
      {1000, 1, 1, 2, 0, 1002},
      {1000, 5, 1, 3, 1, 1006},              // reads 1000 and 1001, sleeps to 1005, reads it
      {1000, 5, 0, 3, 1, 1005},              // a clock that only sleeps moves on
      {0xFFFFFFFEu, 5, 0, 2, 0, 0xFFFFFFFEu},  // target wraps past 2^32: ends at once
  };
  for (const auto& c : cases) {
    Clock.Now = c.Start;
    Clock.Step = c.Step;
    Clock.Reads = Clock.Sleeps = 0;
    Delay(c.Ms);
    EXPECT_EQ(Clock.Reads, c.Reads) << c.Start << " + " << c.Ms;
    EXPECT_EQ(Clock.Sleeps, c.Sleeps) << c.Start << " + " << c.Ms;
    EXPECT_EQ(Clock.Now, c.End) << c.Start << " + " << c.Ms;
  }
}

TEST_F(PortTest, OpenSetsUpTheLineAndEachRefusalClosesTheDevice) {
  using S = ftdi::TSimSetting;
  const std::vector<S> all = {S::Reset, S::BaudRate, S::DataCharacteristics, S::Timeouts, S::FlowControl};
  struct Case {
    bool RefuseOpen;
    S Refuse;
    bool Opens;
    ftdi::FT_STATUS Status;
    std::size_t Calls;  // set-up calls made: the refused one is the last
  } cases[] = {
      {false, S::None, true, ftdi::kStatusOk, 5},
      {true, S::None, false, ftdi::kStatusDeviceNotOpened, 0},
      {false, S::Reset, true, ftdi::kStatusOk, 5},  // the reset's status is not looked at
      {false, S::BaudRate, false, ftdi::kStatusIoError, 2},
      {false, S::DataCharacteristics, false, ftdi::kStatusIoError, 3},
      {false, S::Timeouts, false, ftdi::kStatusIoError, 4},
      {false, S::FlowControl, false, ftdi::kStatusIoError, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Refuse));
    ftdi::TSimBus bus;
    ftdi::SetDriver(&bus);
    ftdi::TSimDevice d;
    d.RefuseOpen = c.RefuseOpen;
    d.RefuseSetting = c.Refuse;
    bus.AddDevice(d);
    EXPECT_EQ(OpenPort(UsbBus.Port, 0), c.Opens);
    EXPECT_EQ(UsbBus.LastStatus, c.Status);
    const ftdi::TSimDevice& dev = bus.Device(0);
    EXPECT_EQ(dev.IsOpen, c.Opens);
    EXPECT_EQ(dev.SetupCalls, std::vector<S>(all.begin(), all.begin() + c.Calls)) << "in order, none after a refusal";
    if (c.Opens) {
      // 115200 baud, 8 data bits, 1 stop bit, no parity, time-outs 0, no flow control
      EXPECT_EQ(dev.BaudRate, 115200u);
      EXPECT_EQ(dev.DataBits, ftdi::kBits8);
      EXPECT_EQ(dev.StopBits, ftdi::kStopBits1);
      EXPECT_EQ(dev.Parity, ftdi::kParityNone);
      EXPECT_EQ(dev.ReadTimeoutMs, 0u);
      EXPECT_EQ(dev.WriteTimeoutMs, 0u);
      EXPECT_EQ(dev.FlowControl, ftdi::kFlowNone);
      EXPECT_EQ(dev.Xon, 0);
      EXPECT_EQ(dev.Xoff, 0);
    }
    if (!c.RefuseOpen && !c.Opens) {
      EXPECT_EQ(dev.Closes, 1u);
    }
  }
  ftdi::SetDriver(&Bus);
}

TEST_F(PortTest, OpenOfADeviceThatIsNotThereFails) {
  EXPECT_FALSE(OpenPort(UsbBus.Port, 3));
  EXPECT_NE(UsbBus.LastStatus, ftdi::kStatusOk);
}

TEST_F(PortTest, ReplyWaitAcceptsExactlyTheFrameAndNothingElse) {
  struct Case {
    const char* Name;
    ftdi::TPressFaults Faults;
    bool Ok;
    std::uint32_t Polls;  // 0: some, but far fewer than 500
  } cases[] = {
      {"valid", {}, true, 0},
      {"no reply", {.NoReply = true}, false, 500},
      {"crc low byte first", {.CrcLowFirst = true}, false, 0},
      {"one byte too many", {.ExtraByte = true}, false, 500},
      {"one byte short", {.DropLastByte = true}, false, 500},
      {"garbled", {.CorruptData = true}, false, 0},
      {"in chunks", {.Chunks = 4, .ChunkGapMs = 7}, true, 0},
      {"late: after the 500 polls", {}, false, 500},
  };
  for (const auto& c : cases) {
    ftdi::TSimBus bus;
    UseBusWithPress(bus, c.Faults);
    if (std::string_view(c.Name).starts_with("late")) bus.Device(0).ReplyLatencyMs = 1001;
    ASSERT_TRUE(OpenPort(UsbBus.Port, 0));
    Clock.Reads = 0;
    EXPECT_EQ(IdentifyExchange(), c.Ok) << c.Name;
    std::uint32_t polls = bus.Device(0).Polls;
    if (c.Polls) {
      EXPECT_EQ(polls, c.Polls) << c.Name;
      EXPECT_EQ(Clock.Reads, 2u * c.Polls) << c.Name << ": one step of the counter per poll";
    } else {
      EXPECT_LT(polls, 50u) << c.Name;
    }
    if (c.Faults.Chunks > 1) {
      EXPECT_GT(polls, 3u) << "the early polls saw only part of the reply";
    }
    ftdi::FT_Close(UsbBus.Port.Handle);
  }
  ftdi::SetDriver(&Bus);
}

// With a clock that moves only when the wait sleeps, every poll is one tick: the reply is
// accepted at the poll of the tick at which its last byte arrives, and 500 polls are 500
// ticks, each slept through once (no reading of the counter moves it on).
TEST_F(PortTest, TheWaitGivesAReplyExactlyFiveHundredPollsOfOneTick) {
  struct Case {
    const char* Name;
    std::uint32_t LatencyMs;
    ftdi::TPressFaults Faults;
    bool Ok;
    std::uint32_t Polls;
  } cases[] = {
      {"silent", 2, {.NoReply = true}, false, 500},
      {"at once", 1, {}, true, 1},
      {"497 ms late", 497, {}, true, 497},
      {"whole at poll 499", 499, {}, true, 499},
      {"whole at the last poll", 500, {}, true, 500},
      {"one tick too late", 501, {}, false, 500},
      {"503 ms late", 503, {}, false, 500},
      {"in chunks, whole at poll 23", 2, {.Chunks = 4, .ChunkGapMs = 7}, true, 23},
      {"in chunks, whole at poll 499", 433, {.Chunks = 3, .ChunkGapMs = 33}, true, 499},
      {"in chunks, whole one tick too late", 435, {.Chunks = 3, .ChunkGapMs = 33}, false, 500},
      {"one byte too many", 2, {.ExtraByte = true}, false, 500},
  };
  os::TDrivenClock sleeping(5000, 0);
  os::TScopedTickClock guard(&sleeping);
  for (const auto& c : cases) {
    ftdi::TSimBus bus;
    UseBusWithPress(bus, c.Faults);
    bus.Device(0).ReplyLatencyMs = c.LatencyMs;
    ASSERT_TRUE(OpenPort(UsbBus.Port, 0));
    const std::uint32_t start = sleeping.Now;
    sleeping.Sleeps = 0;
    EXPECT_EQ(IdentifyExchange(), c.Ok) << c.Name;
    EXPECT_EQ(bus.Device(0).Polls, c.Polls) << c.Name << ": looks at the queue";
    EXPECT_EQ(sleeping.Now - start, c.Polls) << c.Name << ": one tick a poll";
    EXPECT_EQ(bus.Device(0).Waits, c.Polls) << c.Name << ": one wait a poll, no spinning";
    EXPECT_EQ(sleeping.Sleeps, c.Polls) << c.Name;
    ftdi::FT_Close(UsbBus.Port.Handle);
  }
  ftdi::SetDriver(&Bus);
}

// A driver whose wait fails (the device gone) still leaves the poll asleep until its tick.
TEST_F(PortTest, AFailedWaitSleepsToTheTick) {
  struct TNoWait : ftdi::TSimBus {
    ftdi::FT_STATUS WaitForBytes(ftdi::FT_HANDLE, std::uint32_t, std::uint32_t) override {
      ++Calls;
      return ftdi::kStatusIoError;
    }
    std::uint32_t Calls = 0;
  } bus;
  ftdi::SetDriver(&bus);
  bus.AddDevice({});
  std::uint32_t n = 0;
  ASSERT_EQ(ftdi::FT_CreateDeviceInfoList(&n), ftdi::kStatusOk);
  ASSERT_TRUE(OpenPort(UsbBus.Port, 0));
  os::TDrivenClock sleeping(70, 0);
  os::TScopedTickClock guard(&sleeping);
  EXPECT_FALSE(ReadFrame(UsbBus.Port, 5, 500));
  EXPECT_EQ(bus.Calls, 500u);
  EXPECT_EQ(sleeping.Sleeps, 500u);
  EXPECT_EQ(sleeping.Now, 570u);
  EXPECT_EQ(bus.Device(0).Polls, 500u);
  ftdi::FT_Close(UsbBus.Port.Handle);
  ftdi::SetDriver(&Bus);
}

TEST_F(PortTest, FramesLargerThanTheBuffersAreRefused) {
  Bus.AddDevice({});
  Open(0);
  // The two CRC bytes count as well: kFrameBufferSize - 1 + 2 is one byte more than the buffer
  // holds. Both calls must refuse before they touch the device.
  EXPECT_FALSE(WriteFrame(UsbBus.Port, kFrameBufferSize - 1));
  EXPECT_TRUE(Bus.Device(0).Written.empty());
  EXPECT_FALSE(ReadFrame(UsbBus.Port, kFrameBufferSize - 1, 500));
  EXPECT_EQ(Bus.Device(0).Polls, 0u);
}

}  // namespace
