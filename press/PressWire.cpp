// Sealing requests and checking replies: the CRC byte orders of the two directions.
#include "press/PressWire.h"

#include "press/Checksum1.h"

namespace press {

std::uint32_t SealRequest(std::uint8_t* frame, std::uint32_t n) {
  std::uint16_t crc = Crc16(0, frame, n, 0);
  frame[n] = std::uint8_t(crc & 0xFF);
  frame[n + 1] = std::uint8_t(crc >> 8);
  return n + kCrcLength;
}

bool ReplyCrcValid(const std::uint8_t* frame, std::uint32_t n) {
  std::uint16_t computed = Crc16(0, frame, n, 0);
  std::uint16_t received = std::uint16_t(frame[n] * 256 + frame[n + 1]);
  return computed == received;
}

}  // namespace press
