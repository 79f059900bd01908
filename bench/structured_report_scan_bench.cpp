// Asking for a meeting's current visual report reads the saved summary's identity and scans the
// output folder, reading every report page: over 20 stale pages of 300 KB under 50 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_size.h"
#include "core/ids.h"
#include "templates/report_files.h"
#include "templates/report_page.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A meeting folder whose summary.md is newer than 20 reports made for earlier summaries.
class StaleReports {
 public:
  StaleReports() {
    std::string pattern = (fs::temp_directory_path() / "quorvil-report-scan-XXXXXX").string();
    m_dir = ::mkdtemp(pattern.data());
    fs::create_directories(output());
    const std::string page_start = "<!doctype html><html lang=\"en\"><head>" + std::string(templates::kReportPageMarker) +
                                   std::string(templates::kSummarySourceMetaOpening) + std::string(64, '0') +
                                   "\"></head><body><main>";
    const std::size_t pages = bench::sized<std::size_t>(20, 2);
    for (std::size_t i = 0; i < pages; ++i) {
      write(output() / templates::report_file_name(core::new_uuid()),
            page_start + std::string(300 * 1024, 'x') + "</main></body></html>");
    }
    write(m_dir / "summary.md", "## Decisions\n- Ship the budget on Friday.\n");
  }
  ~StaleReports() { fs::remove_all(m_dir); }
  fs::path output() const { return m_dir / "output"; }

 private:
  fs::path m_dir;
};

void BM_FindCurrentReportAmongStalePages(benchmark::State& state) {
  StaleReports meeting;
  for (auto _ : state) {
    auto source = templates::read_summary_source(meeting.output());
    if (!source || !*source) state.SkipWithError("no summary");
    auto found = templates::find_current_report(meeting.output(), **source);
    if (!found || *found) state.SkipWithError("a stale report was taken for current");
  }
}
BENCHMARK(BM_FindCurrentReportAmongStalePages)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(quorvil::bench::repetitions(5))
    ->ReportAggregatesOnly();

}  // namespace
