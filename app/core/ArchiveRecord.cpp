// The 47-byte test record: little-endian fields at fixed offsets.
#include "app/core/ArchiveRecord.h"

namespace app {

namespace {

std::uint32_t Le(std::span<const std::uint8_t, kArchiveRecordSize> b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | b[at + std::size_t(i)];
  return v;
}

void PutLe(std::array<std::uint8_t, kArchiveRecordSize>& b, std::size_t at, int size,
           std::uint32_t v) {
  for (int i = 0; i < size; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

}  // namespace

ArchiveRecord ArchiveRecord::FromBytes(std::span<const std::uint8_t, kArchiveRecordSize> b) {
  ArchiveRecord r;
  r.SeriesNo = b[0];
  r.Number = b[1];
  r.MaterialCode = b[2];
  r.ShapeCode = b[3];
  r.TestKindCode = b[4];
  r.Dimension1 = Le(b, 5, 4);
  r.Dimension2 = Le(b, 9, 4);
  r.Dimension3 = Le(b, 13, 4);
  r.Force = Le(b, 17, 4);
  r.Strength = Le(b, 21, 4);
  r.Coefficient = std::uint16_t(Le(b, 25, 2));
  r.RateUnit = b[27];
  r.Rate = Le(b, 28, 4);
  r.Length = Le(b, 32, 4);
  r.TestSecond = b[36];
  r.TestMinute = b[37];
  r.TestHour = b[38];
  r.TestDay = b[39];
  r.TestMonth = b[40];
  r.TestYear = b[41];
  r.ForceFormatCode = b[42];
  r.Work = Le(b, 43, 4);
  return r;
}

std::array<std::uint8_t, kArchiveRecordSize> ArchiveRecord::ToBytes() const {
  std::array<std::uint8_t, kArchiveRecordSize> b{};
  b[0] = SeriesNo;
  b[1] = Number;
  b[2] = MaterialCode;
  b[3] = ShapeCode;
  b[4] = TestKindCode;
  PutLe(b, 5, 4, Dimension1);
  PutLe(b, 9, 4, Dimension2);
  PutLe(b, 13, 4, Dimension3);
  PutLe(b, 17, 4, Force);
  PutLe(b, 21, 4, Strength);
  PutLe(b, 25, 2, Coefficient);
  b[27] = RateUnit;
  PutLe(b, 28, 4, Rate);
  PutLe(b, 32, 4, Length);
  b[36] = TestSecond;
  b[37] = TestMinute;
  b[38] = TestHour;
  b[39] = TestDay;
  b[40] = TestMonth;
  b[41] = TestYear;
  b[42] = ForceFormatCode;
  PutLe(b, 43, 4, Work);
  return b;
}

}  // namespace app
