// Preparation: a template and a data set in, the prepared pages out. Two passes walk the data
// set from its first row to its last; the first counts the pages so that the page footers of
// the second know the total.
#pragma once

#include "report/ReportDataSet.h"
#include "report/ReportTemplate.h"
#include "report/ReportTypes.h"

namespace report {

// Told of every row walked; answering false cancels the preparation.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual bool Step(int pass, int page, long row) = 0;
};

enum class PrepareStatus { Ready, Cancelled };

// Lays out the report. On Ready, `out` holds the pages; on Cancelled it holds none. Failures of
// the data set (a missing field) propagate as exceptions, leaving `out` empty.
// `systemSeparator` is the locale's decimal separator for "as is" numbers.
PrepareStatus Prepare(const ReportTemplate& tmpl, ReportDataSet* data, ProgressSink* progress,
                      PreparedReport& out, char systemSeparator);

// The text of a footer or title memo on a page: [PAGE#] and [TOTALPAGES] filled in.
AnsiString ExpandPageVariables(const AnsiString& text, int page, int totalPages);

}  // namespace report
