// CRC-16/XMODEM over every frame exchanged with the press: polynomial 0x1021, initial value
// given (0 in every call), no reflection, no final XOR; one table look-up per byte.
#pragma once

#include <array>
#include <cstdint>

namespace press {

namespace detail {
constexpr std::array<std::uint16_t, 256> MakeCrc16Table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t reg = std::uint16_t(i << 8);
    for (int step = 0; step < 8; ++step)
      reg = (reg & 0x8000) ? std::uint16_t((reg << 1) ^ 0x1021) : std::uint16_t(reg << 1);
    table[i] = reg;
  }
  return table;
}
}  // namespace detail

// Entry i: the register holding i in its high byte after eight shifts with the polynomial.
inline constexpr std::array<std::uint16_t, 256> Crc16Table = detail::MakeCrc16Table();
static_assert(Crc16Table[0] == 0 && Crc16Table[1] == 0x1021 && Crc16Table[2] == 0x2042);

// CRC of data[start .. start+len-1], continued from init.
std::uint16_t Crc16(std::uint16_t init, const std::uint8_t* data, std::uint32_t len, std::uint32_t start);

}  // namespace press
