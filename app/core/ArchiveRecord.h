// One test record as the press stores and sends it: 47 bytes, unsigned, little-endian, and
// the constant name tables that turn its codes into texts.
//
// Byte layout (offset size field):
//   0 1 SeriesNo       1 1 Number        2 1 MaterialCode   3 1 ShapeCode   4 1 TestKindCode
//   5 4 Dimension1 um  9 4 Dimension2 um 13 4 Dimension3 um 17 4 Force N    21 4 Strength kPa
//  25 2 Coefficient/100  27 1 RateUnit (1..3)  28 4 Rate (1e-6 unit 1, 1e-3 units 2, 3)
//  32 4 Length um     36..41 TestSecond, TestMinute, TestHour, TestDay, TestMonth, TestYear-2000
//  42 1 ForceFormatCode (5: two decimals above 10 kN)   43 4 Work mJ
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "rtl/AnsiString.h"

namespace app {

inline constexpr std::size_t kArchiveRecordSize = 47;

struct ArchiveRecord {
  std::uint8_t SeriesNo = 0;
  std::uint8_t Number = 0;
  std::uint8_t MaterialCode = 0;
  std::uint8_t ShapeCode = 0;
  std::uint8_t TestKindCode = 0;
  std::uint32_t Dimension1 = 0;
  std::uint32_t Dimension2 = 0;
  std::uint32_t Dimension3 = 0;
  std::uint32_t Force = 0;
  std::uint32_t Strength = 0;
  std::uint16_t Coefficient = 0;
  std::uint8_t RateUnit = 0;
  std::uint32_t Rate = 0;
  std::uint32_t Length = 0;
  std::uint8_t TestSecond = 0;
  std::uint8_t TestMinute = 0;
  std::uint8_t TestHour = 0;
  std::uint8_t TestDay = 0;
  std::uint8_t TestMonth = 0;
  std::uint8_t TestYear = 0;
  std::uint8_t ForceFormatCode = 0;
  std::uint32_t Work = 0;

  // The record from its 47 bytes (the first 47 of `bytes`; the span must hold them).
  static ArchiveRecord FromBytes(std::span<const std::uint8_t, kArchiveRecordSize> bytes);
  // The 47 bytes of the record, as the press sends them.
  std::array<std::uint8_t, kArchiveRecordSize> ToBytes() const;

  friend bool operator==(const ArchiveRecord&, const ArchiveRecord&) = default;
};

// ---- Name tables (Windows-1251). The 'h' of the brick names and the 'c' of the first two
// rate units are Latin letters, as the press's own documents write them. ----

inline constexpr std::array<std::string_view, 14> MaterialNames = {
    "Тяжелый бетон"_a,   "Легкий бетон"_a,   "Ячеистый бетон"_a, "Полистиролбетон"_a,
    "Раствор"_a,         "Асфальтобетон"_a,  "Кирпич h=65 мм"_a, "Кирпич h=88 мм"_a,
    "Цемент"_a,          "Гипс"_a,           "Щебень"_a,         "Шлакоблок"_a,
    "Заполнитель"_a,     "Скальный грунт"_a,
};

inline constexpr std::array<std::string_view, 2> ShapeNames = {"Куб"_a, "Цилиндр"_a};

inline constexpr std::array<std::string_view, 6> TestKindNames = {
    "Сжатие"_a, "Изгиб"_a, "Раскол"_a, "Сдвиг"_a, "Одноосное сжатие"_a, "Формование"_a,
};

// Indexed by RateUnit - 1.
inline constexpr std::array<std::string_view, 3> RateUnitNames = {"МПа/c"_a, "кН/c"_a,
                                                                  "мм/мин"_a};

// The name of a code, or "" for a code beyond the end of its table.
template <std::size_t N>
constexpr std::string_view NameOf(const std::array<std::string_view, N>& table, unsigned code) {
  return code < N ? table[code] : std::string_view();
}

}  // namespace app
