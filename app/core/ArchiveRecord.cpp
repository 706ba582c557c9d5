// The 47-byte test record: little-endian fields at fixed offsets.
#include "app/core/ArchiveRecord.h"

#include <type_traits>

namespace app {

namespace {

// The byte layout, once for both directions: calls f(field, offset) for each field in
// record order; a field's width on the wire is its own size.
template <class Record, class F>
void ForEachField(Record& r, F&& f) {
  f(r.SeriesNo, 0);
  f(r.Number, 1);
  f(r.MaterialCode, 2);
  f(r.ShapeCode, 3);
  f(r.TestKindCode, 4);
  f(r.Dimension1, 5);
  f(r.Dimension2, 9);
  f(r.Dimension3, 13);
  f(r.Force, 17);
  f(r.Strength, 21);
  f(r.Coefficient, 25);
  f(r.RateUnit, 27);
  f(r.Rate, 28);
  f(r.Length, 32);
  f(r.TestSecond, 36);
  f(r.TestMinute, 37);
  f(r.TestHour, 38);
  f(r.TestDay, 39);
  f(r.TestMonth, 40);
  f(r.TestYear, 41);
  f(r.ForceFormatCode, 42);
  f(r.Work, 43);
}

}  // namespace

ArchiveRecord ArchiveRecord::FromBytes(std::span<const std::uint8_t, kArchiveRecordSize> b) {
  ArchiveRecord r;
  ForEachField(r, [&b](auto& field, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = sizeof field; i-- > 0;) v = v << 8 | b[at + i];
    field = static_cast<std::remove_reference_t<decltype(field)>>(v);
  });
  return r;
}

std::array<std::uint8_t, kArchiveRecordSize> ArchiveRecord::ToBytes() const {
  std::array<std::uint8_t, kArchiveRecordSize> b{};
  ForEachField(*this, [&b](const auto& field, std::size_t at) {
    for (std::size_t i = 0; i < sizeof field; ++i) b[at + i] = std::uint8_t(std::uint32_t(field) >> (8 * i));
  });
  return b;
}

}  // namespace app
