// The rules by which one archive record becomes one row of the archive table. Every scaled
// value is formed in extended precision (long double) from the unsigned integer and the
// extended scale constant; a float assignment passes it rounded to a double.
#include "app/core/ArchiveDecode.h"

#include <initializer_list>
#include <utility>

#include "rtl/SysUtils.h"

namespace app {

namespace {

constexpr long double kMilli = 0.001L;
constexpr long double kCenti = 0.01L;
constexpr long double kMicro = 0.000001L;

bool IsOneOf(unsigned v, std::initializer_list<unsigned> set) {
  for (unsigned s : set)
    if (v == s) return true;
  return false;
}

AnsiString TwoDigits(unsigned v) { return (v < 10 ? "0" : "") + rtl::IntToStr(v); }

AnsiString Millimetres(std::uint32_t micrometres) { return rtl::FloatToStr(micrometres * kMilli); }

// One dimension of the dimension text: its prefix and the number in millimetres.
AnsiString DimensionText(std::string_view prefix, std::uint32_t micrometres) {
  return AnsiString(prefix) + Millimetres(micrometres);
}

FieldAssignment Integer(std::string_view field, std::int32_t v) {
  FieldAssignment a;
  a.FieldName = field;
  a.Operation = AssignOperation::Integer;
  a.Integer = v;
  return a;
}

FieldAssignment Float(std::string_view field, long double v) {
  FieldAssignment a;
  a.FieldName = field;
  a.Operation = AssignOperation::Float;
  a.Float = double(v);
  return a;
}

FieldAssignment Text(std::string_view field, AnsiString v) {
  FieldAssignment a;
  a.FieldName = field;
  a.Operation = AssignOperation::Text;
  a.Text = std::move(v);
  return a;
}

}  // namespace

AnsiString ArchiveDateText(const ArchiveRecord& r) {
  return rtl::IntToStr(r.TestDay) + "." + rtl::IntToStr(r.TestMonth) + "." +
         rtl::IntToStr(2000 + r.TestYear) + " " + TwoDigits(r.TestHour) + ":" +
         TwoDigits(r.TestMinute) + ":" + TwoDigits(r.TestSecond);
}

// The rules of each part are tried from the top; the first that holds applies. A record for
// which no rule of the first or second part holds (test kind 6 and above, or a compression
// test of an unknown shape) gets that part empty.
AnsiString ArchiveDimensionText(const ArchiveRecord& r, ArchiveKind archive) {
  const bool main = archive == ArchiveKind::Main;
  const unsigned kind = r.TestKindCode, material = r.MaterialCode, shape = r.ShapeCode;
  const bool lengthMaterial = IsOneOf(material, {5, 6, 17});  // bricks and asphalt: L, b, h

  AnsiString first, second, third;
  bool cylinder = false;

  if (kind == 0 && lengthMaterial) {
    first = DimensionText("L=", r.Dimension1);
  } else if (kind == 0 && shape == 0) {
    first = DimensionText(main ? "a=" : "W=", r.Dimension1);
  } else if (kind == 0 && shape == 1) {
    first = DimensionText("d=", r.Dimension1);
    cylinder = true;
  } else if (kind == 1) {
    first = DimensionText(main ? "b=" : "W=", r.Dimension1);
  } else if (kind >= 2 && kind <= 5) {
    first = DimensionText("d=", r.Dimension1);
    cylinder = true;
  }

  if (kind == 0 && lengthMaterial) {
    second = DimensionText(main ? "b=" : "W=", r.Dimension2);
  } else if (kind == 0 && shape == 0) {
    second = DimensionText(main ? "b=" : "h=", r.Dimension2);
  } else if (kind == 0 && shape == 1) {
    second = DimensionText("h=", r.Dimension2);
  } else if (kind >= 1 && kind <= 5) {
    second = DimensionText("h=", r.Dimension2);
  }

  if (kind == 1) {
    third = DimensionText("L=", r.Dimension3);
  } else if (main ? IsOneOf(material, {5, 6, 13, 17}) : lengthMaterial) {
    third = DimensionText("h=", r.Dimension3);
  }

  if (cylinder) return first + " " + second;
  return first + " " + second + " " + third;
}

AnsiString ArchiveForceText(const ArchiveRecord& r) {
  AnsiString s = rtl::FloatToStr(double(r.Force * kMilli));
  if (r.ForceFormatCode == 5) {
    long double kilonewtons = rtl::StrToFloat(s);
    if (kilonewtons > 10) s = rtl::FormatFloat("0.00", kilonewtons);
  }
  return s;
}

bool ArchiveHasRateText(const ArchiveRecord& r) { return r.RateUnit >= 1 && r.RateUnit <= 3; }

AnsiString ArchiveRateText(const ArchiveRecord& r) {
  if (!ArchiveHasRateText(r)) return {};
  const long double scale = r.RateUnit == 1 ? kMicro : kMilli;
  return rtl::FloatToStr(r.Rate * scale) + " " + AnsiString(RateUnitNames[r.RateUnit - 1u]);
}

RowAssignments DecodeArchiveRecord(const ArchiveRecord& r, ArchiveKind archive) {
  const bool main = archive == ArchiveKind::Main;
  const unsigned kind = r.TestKindCode, material = r.MaterialCode;
  RowAssignments row;
  row.reserve(16);
  row.push_back(Integer("NB_Type", r.SeriesNo));
  row.push_back(Integer("N", r.Number));
  row.push_back(Text("Date", ArchiveDateText(r)));
  row.push_back(Text("RO1", AnsiString(NameOf(MaterialNames, material))));
  row.push_back(Text("RO2", AnsiString(NameOf(ShapeNames, r.ShapeCode))));
  row.push_back(Text("RO3", AnsiString(NameOf(TestKindNames, kind))));
  if (main && kind == 1 && material != 6 && material != 7) row.push_back(Text("RO2", AnsiString("Призма"_a)));
  row.push_back(Text("TYP", main ? "1" : "2"));
  row.push_back(Text("RO4", ArchiveDimensionText(r, archive)));
  row.push_back(Text("S", ArchiveForceText(r)));
  row.push_back(Float("R1", r.Strength * kMilli));
  row.push_back(Float("V", r.Coefficient * kCenti));
  if (material == 16 || (material == 8 && kind == 1) || (material == 5 && (kind == 3 || kind == 5)))
    row.push_back(Float("R1", 0));
  if (ArchiveHasRateText(r)) row.push_back(Text("K", ArchiveRateText(r)));
  row.push_back(Float("T", r.Length < 100000 ? r.Length * kMilli : 0));
  if (!main) row.push_back(Float("w1", r.Work * kMilli));
  return row;
}

}  // namespace app
