// Prepares the main-archive report of 9,999 rows (about 600 pages, two passes) and writes it
// as an .xls workbook; prints the times and the peak memory.
// Run: report_bench [rows] [repeats] [keep.xls [keep.pdf]]  (the outputs kept for a look)
#include <QGuiApplication>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "report/PainterRenderer.h"
#include "report/ReportEngine.h"
#include "report/WorkbookRenderer.h"
#include "report/XlsWriter.h"

using namespace report;

namespace {

// The peak is a high-water mark of the whole process and never falls, so a difference of two calls
// shows only growth beyond the earlier peak. Linux reports it in kilobytes.
long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Derives each value from the row number, so every run prepares the same data. Row 250 gets N 51,
// DATE 27.11.2024 10:10:10, NB_TYPE 3, T 125.0, and a COMMENT because 250 divides by 5.
MemoryDataSet Archive(int rows) {
  MemoryDataSet t({{"N", true},    {"DATE", false}, {"NB_TYPE", true}, {"T", true},    {"V", true},
                   {"K", false},   {"S", true},     {"TYP", false},    {"RO1", false}, {"RO2", false},
                   {"RO3", false}, {"RO4", false},  {"W1", true},      {"R1", true},   {"COMMENT", false}});
  const char* materials[] = {"Бетон", "Раствор", "Кирпич", "Цемент"};
  for (int i = 1; i <= rows; ++i) {
    t.AddRow({});
    t.Set("N", FieldValue::Number(i % 100 + 1));
    char date[32];
    // The day stays within 1 to 28, so the date exists in each month.
    std::snprintf(date, sizeof date, "%02d.%02d.2024 %02d:%02d:%02d", i % 28 + 1, i % 12 + 1, i % 24, i % 60, i * 7 % 60);
    t.Set("DATE", FieldValue::Text(date));
    t.Set("NB_TYPE", FieldValue::Number(i / 100 + 1));
    t.Set("T", FieldValue::Number(100 + (i % 500) / 10.0));
    t.Set("V", FieldValue::Number(0.9 + (i % 10) / 100.0));
    t.Set("K", FieldValue::Text(rtl::Utf8ToCp1251("0,6 МПа/с")));
    t.Set("S", FieldValue::Number(200 + (i % 997) / 7.0));
    t.Set("TYP", FieldValue::Text("1"));
    t.Set("RO1", FieldValue::Text(rtl::Utf8ToCp1251(materials[i % 4])));
    t.Set("RO2", FieldValue::Text(rtl::Utf8ToCp1251("Куб")));
    t.Set("RO3", FieldValue::Text(rtl::Utf8ToCp1251("Одноосное")));
    t.Set("RO4", FieldValue::Text("100x100x100"));
    t.Set("R1", FieldValue::Number(10 + (i % 3001) / 97.0));
    if (i % 5 == 0) t.Set("COMMENT", FieldValue::Text(rtl::Utf8ToCp1251("Трещина по грани, образец №") + std::to_string(i)));
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform the user has already set. It must come before the
  // QGuiApplication, which picks its platform plugin when constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  int rows = argc > 1 ? std::atoi(argv[1]) : 9999;
  int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  ReportTemplate tmpl = LoadBuiltInTemplate("main_archive");
  MemoryDataSet data = Archive(rows);
  // Taken after the data set is built and before the first report, so that the final difference
  // leaves out the source rows.
  long baseKb = PeakKb();
  QTemporaryDir dir;
  // The default file lies in the temporary folder and disappears with it at the end of main; a
  // path from the command line stays.
  std::string path = argc > 3 ? std::string(argv[3]) : dir.filePath("bench.xls").toStdString();

  // The shortest of the repeats is kept, as it is the one least disturbed by other work on the
  // machine. The start value is only there to be beaten by the first pass.
  double bestPrepare = 1e9, bestRender = 1e9, bestBuild = 1e9, bestWrite = 1e9;
  std::size_t pages = 0, bytes = 0;
  for (int r = 0; r < repeats; ++r) {
    // Declared inside the loop so that the pages of one pass are freed before the next, and the
    // peak does not add up over the repeats.
    PreparedReport report;
    auto t0 = std::chrono::steady_clock::now();
    Prepare(tmpl, &data, nullptr, report, ',');
    bestPrepare = std::min(bestPrepare, Seconds(t0));
    pages = report.pages.size();

    t0 = std::chrono::steady_clock::now();
    XlsWorkbook book = RenderWorkbook(report);
    bestRender = std::min(bestRender, Seconds(t0));
    t0 = std::chrono::steady_clock::now();
    bytes = book.Build().size();
    bestBuild = std::min(bestBuild, Seconds(t0));
    t0 = std::chrono::steady_clock::now();
    // Starts again from the report rather than from book, so this time overlaps the two stages
    // above and must not be added to them.
    WriteWorkbook(report, path);
    bestWrite = std::min(bestWrite, Seconds(t0));
  }
  // Read before the optional PDF, which therefore does not count in the printed peak.
  long peakKb = PeakKb();
  if (argc > 4) {
    // The reports of the loop are gone by now. This one is prepared before the clock starts, so
    // only the PDF is timed.
    PreparedReport report;
    Prepare(tmpl, &data, nullptr, report, ',');
    auto t0 = std::chrono::steady_clock::now();
    WritePdf(report, QString::fromLocal8Bit(argv[4]));
    std::printf("PDF of every page        %8.1f ms\n", Seconds(t0) * 1e3);
  }
  std::printf("rows %d, pages %zu, workbook %zu bytes\n", rows, pages, bytes);
  std::printf("prepare (two passes)     %8.1f ms\n", bestPrepare * 1e3);
  std::printf("pages -> cells           %8.1f ms\n", bestRender * 1e3);
  std::printf("cells -> .xls bytes      %8.1f ms\n", bestBuild * 1e3);
  std::printf("write .xls (all of it)   %8.1f ms\n", bestWrite * 1e3);
  std::printf("peak memory %ld KB (data set and Qt: %ld KB, report and workbook: %ld KB)\n", peakKb, baseKb,
              peakKb - baseKb);
  return 0;
}
