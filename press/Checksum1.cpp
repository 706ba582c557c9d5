// Table-driven CRC-16/XMODEM.
#include "press/Checksum1.h"

namespace press {

std::uint16_t Crc16(std::uint16_t init, const std::uint8_t* data, std::uint32_t len, std::uint32_t start) {
  std::uint16_t crc = init;
  // From crc 0, the single byte 0x01 looks up entry 1 and gives 0x1021; len 0 returns init.
  for (std::uint32_t i = 0; i < len; ++i)
    crc = std::uint16_t(Crc16Table[((crc >> 8) ^ data[start + i]) & 0xFF] ^ std::uint16_t(crc << 8));
  return crc;
}

}  // namespace press
