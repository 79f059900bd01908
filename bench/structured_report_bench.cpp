// The visual report's page is built while the report command waits: a Latin report under 10 ms,
// a Chinese one that embeds every font slice under 30 ms (the Base64 of the slices alone is
// about 3 ms).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_size.h"
#include "core/code_points.h"
#include "templates/report_page_assets.h"
#include "templates/report_page.h"

namespace {

using namespace quorvil;
using namespace std::chrono_literals;

templates::ReportPageContext page_context(std::string language) {
  return {std::move(language), "2026-12-14T09:30:00+01:00", {core::SystemTime(1797235200s), 0min}};
}

std::string latin_body() {
  std::string body = "<main><header><h1>Weekly planning</h1></header>";
  for (int section = 0; section < 16; ++section) {
    body += "<section><h2>Section " + std::to_string(section) + "</h2><ul class=\"points\">";
    for (int item = 0; item < 8; ++item) {
      body += "<li><span aria-hidden=\"true\">\u2022</span><span>The budget for the next quarter was approved with a "
              "small reserve for hiring.</span></li>";
    }
    body += "</ul></section>";
  }
  return body + "</main>";
}

// One character of every slice, so that the page embeds them all.
std::string every_slice_body() {
  std::string body = "<main><header><h1>会议纪要</h1></header><p>";
  for (const auto& slice : templates::report_font_slices()) core::append_utf8(body, slice.ranges.back().last);
  return body + "</p>" + latin_body().substr(6);
}

void BM_BuildLatinReportPage(benchmark::State& state) {
  const std::string body = latin_body();
  for (auto _ : state) benchmark::DoNotOptimize(templates::build_report_page("Weekly planning", "en", body, page_context("en")));
}
BENCHMARK(BM_BuildLatinReportPage)->Unit(benchmark::kMillisecond)->Repetitions(quorvil::bench::repetitions(5))->ReportAggregatesOnly();

void BM_BuildChineseReportPageWithEverySlice(benchmark::State& state) {
  const std::string body = every_slice_body();
  for (auto _ : state) {
    benchmark::DoNotOptimize(templates::build_report_page("会议纪要", "zh-CN", body, page_context("zh-CN")));
  }
}
BENCHMARK(BM_BuildChineseReportPageWithEverySlice)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(quorvil::bench::repetitions(5))
    ->ReportAggregatesOnly();

}  // namespace
