// The shapes shared by the templates, the engine and the renderers: cell styles, the page
// setup, and the prepared report (pages of boxes) that preparation yields.
// Units: every position and size is in units of 1/3.6 mm; x from the paper's left edge, y from
// the paper's top edge in a prepared page. Font sizes in points.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "rtl/AnsiString.h"

namespace report {

inline constexpr double kUnitsPerMm = 3.6;

enum class HAlign : std::uint8_t { Left, Center, Right };
enum class VAlign : std::uint8_t { Top, Center, Bottom };

struct FontStyle {
  std::string family = "Arial";
  double sizePt = 10;
  bool bold = false;
  bool italic = false;
  std::uint32_t color = 0x000000;  // RGB
  int charset = 204;               // Russian
  friend bool operator==(const FontStyle&, const FontStyle&) = default;
};

struct FrameStyle {
  bool left = false, top = false, right = false, bottom = false;
  double width = 1;
  std::uint32_t color = 0x000000;
  bool Any() const { return left || top || right || bottom; }
  friend bool operator==(const FrameStyle&, const FrameStyle&) = default;
};

// How one cell draws its text: font, alignment, frame and wrapping.
struct CellStyle {
  FontStyle font;
  HAlign hAlign = HAlign::Left;
  VAlign vAlign = VAlign::Top;
  bool wrap = true;       // wrap at word boundaries inside the cell
  int lineSpacing = 2;    // extra space between lines
  int gapX = 2;           // inner gap, left and right
  int gapY = 1;           // inner gap, top and bottom
  FrameStyle frame;
  std::optional<std::uint32_t> fill;  // no fill when empty
  friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

struct Margins {
  int left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Margins&, const Margins&) = default;
};

struct PageSetup {
  int paperCode = 9;  // A4
  double widthMm = 297.0;   // of the paper as it lies (landscape: the long side)
  double heightMm = 210.0;
  bool landscape = true;
  Margins margins;
  int columns = 1;
  double WidthUnits() const { return widthMm * kUnitsPerMm; }
  double HeightUnits() const { return heightMm * kUnitsPerMm; }
};

// One drawn cell of a prepared page.
struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  std::uint16_t style = 0;  // index into PreparedReport::styles
  AnsiString text;          // Windows-1251
  std::optional<double> number;  // the number behind a numeric text
  std::int8_t decimals = -1;     // its fixed decimals, -1 general
};

struct PreparedPage {
  std::vector<Box> boxes;
};

// The pages of one preparation. Invariant: every box's style indexes `styles`.
struct PreparedReport {
  AnsiString name;
  PageSetup page;
  std::vector<CellStyle> styles;
  std::vector<PreparedPage> pages;
};

}  // namespace report

namespace report {

// A failure inside the report tool (a field that is not there, a file that cannot be
// written); the message is Windows-1251 text, shown as it stands.
class ReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace report
