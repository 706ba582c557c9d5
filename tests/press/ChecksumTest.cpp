// CRC-16/XMODEM: the standard check value, the table, ranges, and the request frames that go
// out on the line.
#include <gtest/gtest.h>

#include <random>

#include "PressTestSupport.h"
#include "ftdi/VirtualPress.h"
#include "press/Checksum1.h"
#include "press/PressWire.h"

namespace {

using presstest::Bytes;

// Crc16 takes the initial value, the data, a length and a start offset, in that order, so the last
// two arguments must not be confused.
TEST(Crc16, CheckValueTableAndRanges) {
  const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(press::Crc16(0, check, 9, 0), 0x31C3);
  EXPECT_EQ(press::Crc16Table[255], 0x1EF0);
  EXPECT_EQ(press::Crc16(0x1234, check, 0, 5), 0x1234);  // empty range: the initial value
  // A range from start, and a CRC continued from a first part.
  const std::uint8_t padded[] = {0xFF, 0xFF, '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(press::Crc16(0, padded, 9, 2), 0x31C3);
  // The CRC of the first four digits serves as the initial value for the five from offset 4. This
  // works because nothing is inverted or added when a part ends.
  EXPECT_EQ(press::Crc16(press::Crc16(0, check, 4, 0), check, 5, 4), 0x31C3);
}

TEST(Crc16, AgreesWithThePressOwnBitwiseCrc) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 gen(7);
  std::vector<std::uint8_t> data(300);
  for (auto& b : data) b = std::uint8_t(gen());
  for (std::uint32_t len : {1u, 2u, 47u, 67u, 300u})
    EXPECT_EQ(press::Crc16(0, data.data(), len, 0), ftdi::PressCrc16(data.data(), len)) << len;
}

class RequestFrames : public presstest::SimPressTest {};

// For the payload 11 00 the CRC is 0x3042, and it leaves as 42 30.
TEST_F(RequestFrames, GoOutWithTheirCrcLowByteFirst) {
  struct Case {
    std::vector<std::uint8_t> Payload, Line;
  } cases[] = {
      {Bytes({0x11, 0x00}), Bytes({0x11, 0x00, 0x42, 0x30})},
      {Bytes({0x30}), Bytes({0x30, 0x53, 0x36})},
      {Bytes({0x31, 0x00, 0x01, 0x00}), Bytes({0x31, 0x00, 0x01, 0x00, 0x6C, 0x69})},
  };
  Bus.AddDevice({});  // a silent FT232R: only what is written matters
  Open(0);
  for (const auto& c : cases) {
    // Written collects bytes across frames, so each case starts from an empty record.
    Bus.Device(0).Written.clear();
    std::memcpy(press::UsbBus.Port.Tx, c.Payload.data(), c.Payload.size());
    // The payload is taken from Port.Tx and the length leaves out the CRC, which WriteFrame adds
    // itself.
    ASSERT_TRUE(press::WriteFrame(press::UsbBus.Port, std::uint32_t(c.Payload.size())));
    EXPECT_EQ(Bus.Device(0).Written, c.Line);
    std::vector<std::uint8_t> frame = c.Payload;
    // SealRequest puts the CRC behind the payload, so the buffer needs two spare bytes. It returns
    // the full length, for example 2 + 2 = 4.
    frame.resize(frame.size() + 2);
    EXPECT_EQ(press::SealRequest(frame.data(), std::uint32_t(c.Payload.size())), c.Line.size());
    EXPECT_EQ(frame, c.Line);
  }
}

TEST(ReplyCrc, IsCheckedHighByteFirst) {
  std::uint8_t reply[] = {0x30, 0x00, 0x05, 0x01, 0x00, 0, 0};
  std::uint16_t crc = ftdi::PressCrc16(reply, 5);
  reply[5] = std::uint8_t(crc >> 8);
  reply[6] = std::uint8_t(crc);
  EXPECT_TRUE(press::ReplyCrcValid(reply, 5));
  // With the CRC bytes swapped, the reply has the order of a request and must be refused.
  std::swap(reply[5], reply[6]);
  EXPECT_FALSE(press::ReplyCrcValid(reply, 5));
}

}  // namespace
