// A report template: the page, the bands in their print order and the memos (cells) of each
// band, read from the readable text format of resources/reports/*.report (UTF-8):
//   # comment
//   report <name>
//   page paper=<code> width-mm=<w> height-mm=<h> orientation=landscape|portrait [columns=1] [passes=1|2]
//   margins left=<u> top=<u> right=<u> bottom=<u>
//   band <name> kind=report-title|page-header|master-data|page-footer height=<u> [dataset=<component>]
//   memo <name> x=<u> y=<u> width=<u> height=<u> font="<family>" size=<pt> [bold=yes|no]
//        [italic=yes|no] [color=black|#rrggbb] [charset=204] align=left|center|right
//        valign=top|center|bottom frame=none|all|left,top,right,bottom [frame-width=1]
//        [frame-color=black] [fill=none|#rrggbb] [wrap=yes|no] [spacing=<u>] [gap-x=<u>] [gap-y=<u>]
//        (text="<text with [PAGE#] and [TOTALPAGES]>" | field="<name>" [rule=<value rule>])
// One statement per line; <u> are units of 1/3.6 mm; memos belong to the band above them; x
// counts from the paper's left edge, y from the band's top. Unknown keys are errors.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "report/ReportTypes.h"
#include "report/ValueRules.h"

namespace report {

enum class BandKind { ReportTitle, PageHeader, MasterData, PageFooter };

struct MemoTemplate {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;  // y from the band's top
  CellStyle style;
  AnsiString text;    // static text, may hold [PAGE#] and [TOTALPAGES]; Windows-1251
  std::string field;  // data memos: the field whose value the cell shows
  ValueRule rule;
  bool IsData() const { return !field.empty(); }
};

struct BandTemplate {
  std::string name;
  BandKind kind = BandKind::MasterData;
  int height = 0;
  std::string dataSet;  // master data: the data-set component it walks
  std::vector<MemoTemplate> memos;
};

struct ReportTemplate {
  std::string name;
  PageSetup page;
  int passes = 2;
  std::vector<BandTemplate> bands;

  const BandTemplate* FindBand(BandKind kind) const;
};

// A template file that does not parse: the message names the line.
class TemplateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

ReportTemplate ParseTemplate(std::string_view utf8Text);
ReportTemplate LoadTemplateFile(const std::string& path);
// The templates built into the library: "main_archive" (frReport1) and "additional_archive"
// (frReport2).
ReportTemplate LoadBuiltInTemplate(const std::string& name);

}  // namespace report
