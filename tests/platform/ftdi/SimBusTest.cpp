// The simulated bus: its device list, open and close, and replies travelling on the driven
// clock. Also the choice of backend by KLV_FTDI.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ftdi/Ftdi.h"
#include "ftdi/SerialBus.h"
#include "ftdi/SimBus.h"
#include "os/Tick.h"

namespace {

using namespace ftdi;

// The count request ({0x30, 0x53, 0x36}) sent on a bus whose press gives its 7-byte reply in 3
// chunks 10 ticks apart; `h` the device's handle.
const std::uint8_t kCountRequest[] = {0x30, 0x53, 0x36};
void SendCountRequestToAChunkingPress(TSimBus& bus, FT_HANDLE& h) {
  auto press = std::make_shared<TVirtualPress>();
  press->Faults.Chunks = 3;
  press->Faults.ChunkGapMs = 10;
  bus.AddPress(press);
  ASSERT_EQ(bus.Open(0, &h), kStatusOk);
  std::uint32_t written = 0;
  ASSERT_EQ(bus.Write(h, kCountRequest, 3, &written), kStatusOk);
  ASSERT_EQ(written, 3u);
}

// Exercises the simulated bus as a program would use the driver: add devices, build the list, open
// by index, then transfer through the handle. Attached presses produce the replies, and a clock
// moved by the test decides when their bytes become readable, so timing is checked without
// waiting. The last test selects the global driver through the environment instead.
TEST(SimBus, ListsItsDevicesWithinTheRoomGiven) {
  TSimBus bus;
  TSimDevice other;
  other.Type = kDeviceTypeBM;
  bus.AddDevice(other);
  bus.AddPress(std::make_shared<TVirtualPress>());
  bus.AddPress(std::make_shared<TVirtualPress>());
  std::uint32_t n = 0;
  ASSERT_EQ(bus.CreateDeviceInfoList(&n), kStatusOk);
  ASSERT_EQ(n, 3u);
  TFtDeviceInfo list[3];
  // The fill pattern exposes stray writes: an untouched 32-bit field still reads 0xEEEEEEEE.
  std::memset(list, 0xEE, sizeof list);
  // Goes in as the capacity and comes out as the number of entries written.
  std::uint32_t room = 2;
  ASSERT_EQ(bus.GetDeviceInfoList(list, &room), kStatusOk);
  EXPECT_EQ(room, 2u);
  EXPECT_EQ(list[0].Type, kDeviceTypeBM);
  EXPECT_EQ(list[1].Type, kDeviceType232R);
  EXPECT_EQ(list[2].Type, 0xEEEEEEEEu) << "nothing written past the room given";
}

// An index outside the list and a device already open fail with different statuses. After Close
// the old handle is refused by each call that is given it.
TEST(SimBus, OpenCloseAndHandles) {
  TSimBus bus;
  bus.AddPress(std::make_shared<TVirtualPress>());
  FT_HANDLE h = 0, h2 = 0;
  EXPECT_EQ(bus.Open(1, &h), kStatusDeviceNotFound);
  EXPECT_EQ(bus.Open(-1, &h), kStatusDeviceNotFound);
  ASSERT_EQ(bus.Open(0, &h), kStatusOk);
  EXPECT_NE(h, 0u);
  EXPECT_EQ(bus.Open(0, &h2), kStatusDeviceNotOpened) << "busy";
  EXPECT_EQ(bus.Close(h), kStatusOk);
  EXPECT_EQ(bus.Close(h), kStatusInvalidHandle);
  std::uint32_t rx = 0;
  EXPECT_EQ(bus.GetStatus(h, &rx, nullptr, nullptr), kStatusInvalidHandle);
  EXPECT_EQ(bus.Write(h, "x", 1, &rx), kStatusInvalidHandle);
}

TEST(SimBus, RepliesBecomeVisibleAsTheClockMoves) {
  os::TDrivenClock clock(500, 1);
  os::TScopedTickClock guard(&clock);
  TSimBus bus;
  FT_HANDLE h = 0;
  ASSERT_NO_FATAL_FAILURE(SendCountRequestToAChunkingPress(bus, h));
  std::uint32_t written = 0, rx = 0, got = 0;
  std::vector<std::uint32_t> seen;
  for (std::uint32_t t : {0u, 2u, 11u, 12u, 22u, 40u}) {
    clock.Now = 500 + t;
    bus.GetStatus(h, &rx, nullptr, nullptr);
    seen.push_back(rx);
  }
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0, 3, 3, 6, 7, 7}));
  std::uint8_t buf[16];
  ASSERT_EQ(bus.Read(h, buf, 16, &got), kStatusOk);
  EXPECT_EQ(got, 7u) << "a read returns what has arrived, never more";
  EXPECT_EQ(buf[0], 0x30);
  ASSERT_EQ(bus.Write(h, kCountRequest, 3, &written), kStatusOk);
  clock.Now += 100;
  ASSERT_EQ(bus.Purge(h, kPurgeRx | kPurgeTx), kStatusOk);
  bus.GetStatus(h, &rx, nullptr, nullptr);
  EXPECT_EQ(rx, 0u);
}

// The wait sleeps on the tick counter to the tick at which the queue first holds as many
// bytes as asked, at most to its end; it returns without sleeping when they are there, and
// sleeps to the end when more than asked are there already.
TEST(SimBus, TheWaitForBytesSleepsToTheByteThatCompletesTheQueue) {
  struct Case {
    const char* Name;
    std::uint32_t Elapsed;  // ticks since the request
    std::uint32_t Count, For;
    std::uint32_t WakesAt;  // ticks since the request
  } cases[] = {
      // The count reply (7 bytes) comes in 3 chunks 10 ticks apart from tick 2: 3, 3, 1 bytes.
      {"first chunk", 0, 3, 50, 2},
      {"the whole reply", 0, 7, 50, 22},
      {"the end comes first", 0, 7, 5, 5},
      {"there already", 12, 6, 50, 12},
      {"more than asked", 12, 5, 50, 62},
      {"more than will ever come", 0, 8, 50, 50},
  };
  for (const auto& c : cases) {
    os::TDrivenClock clock(500, 0);
    os::TScopedTickClock guard(&clock);
    TSimBus bus;
    FT_HANDLE h = 0;
    ASSERT_NO_FATAL_FAILURE(SendCountRequestToAChunkingPress(bus, h));
    clock.Now += c.Elapsed;
    ASSERT_EQ(bus.WaitForBytes(h, c.Count, clock.Now + c.For), kStatusOk);
    EXPECT_EQ(clock.Now - 500, c.WakesAt) << c.Name;
    EXPECT_EQ(clock.Reads, 0u) << c.Name << ": the wait reads no tick";
    EXPECT_EQ(bus.Device(0).Waits, 1u);
    EXPECT_EQ(bus.Device(0).Polls, 0u) << c.Name << ": nor does it look at the queue for the caller";
  }
  TSimBus bus;
  EXPECT_EQ(bus.WaitForBytes(0x100, 1, 0), kStatusInvalidHandle);
}

TEST(DriverChoice, FollowsKlvFtdi) {
  setenv("KLV_FTDI", "sim", 1);
  SelectDriverFromEnvironment();
  auto* sim = dynamic_cast<TSimBus*>(&Driver());
  ASSERT_NE(sim, nullptr);
  ASSERT_EQ(sim->Count(), 1u);
  EXPECT_GE(sim->Device(0).Press->Archive.Main.size(), 10u);
  std::uint32_t n = 0;
  EXPECT_EQ(FT_CreateDeviceInfoList(&n), kStatusOk);
  EXPECT_EQ(n, 1u);
  // An empty value selects the same backend as "serial", and so does an unset variable below.
  for (const char* value : {"serial", ""}) {
    setenv("KLV_FTDI", value, 1);
    SelectDriverFromEnvironment();
    EXPECT_NE(dynamic_cast<TSerialBus*>(&Driver()), nullptr) << value;
  }
  // Also leaves the process with the default driver for tests that run later.
  unsetenv("KLV_FTDI");
  SelectDriverFromEnvironment();
  EXPECT_NE(dynamic_cast<TSerialBus*>(&Driver()), nullptr);
}

}  // namespace
