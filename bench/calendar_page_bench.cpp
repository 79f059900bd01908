// Reading one page of a busy Outlook calendar and what the panel is sent of a full fetch:
// the 50-event page with 20 attendees each read and normalised, then 250 such events
// written as the connection's JSON and its text. Target: under 5 ms (Release).
#include <benchmark/benchmark.h>

#include "bench_size.h"
#include "calendars/event_normalise.h"
#include "calendars/provider_pages.h"
#include "outlook_calendar_pages.h"

namespace {

using namespace quorvil;

void BM_ReadNormaliseAndWriteAnOutlookPage(benchmark::State& state) {
  const std::string body = bench::outlook_page(0, "").dump();
  std::vector<calendars::CalendarEvent> fetched;
  for (int page = 0; page < 5; ++page) {
    auto read = calendars::read_outlook_page(bench::outlook_page(page, "").dump());
    for (const auto& event : read->value) fetched.push_back(*calendars::normalise_outlook_event(event));
  }
  std::size_t kept = 0;
  for (auto _ : state) {
    auto page = calendars::read_outlook_page(body);
    if (!page) {
      state.SkipWithError("the page was refused");
      return;
    }
    std::vector<calendars::CalendarEvent> events;
    for (const auto& event : page->value) {
      if (auto normalised = calendars::normalise_outlook_event(event)) events.push_back(std::move(*normalised));
    }
    kept = events.size();
    benchmark::DoNotOptimize(calendars::write_calendar_events(fetched).dump());
  }
  if (kept != 50 || fetched.size() != 250 || fetched[0].participant_names.size() != 19) {
    state.SkipWithError("the page did not keep every event and attendee");
  }
}
BENCHMARK(BM_ReadNormaliseAndWriteAnOutlookPage)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(quorvil::bench::iterations(200))
    ->Repetitions(quorvil::bench::repetitions(9))
    ->ReportAggregatesOnly(true);

}  // namespace
