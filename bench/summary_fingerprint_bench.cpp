// Taking the fingerprint of what a meeting's summary is composed from, as regenerating the
// summary does before and after the model writes: a meeting with 500 to-dos, a summary document
// with 1,000 citations, a 1 MB action-items file and a few context files.
// Target: under 30 ms (Release).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_size.h"
#include "finished_meeting.h"
#include "grouped_todos.h"
#include "storage/session_record.h"
#include "storage/speaker_names.h"
#include "summary/summary_publication.h"
#include "todos/todo_store.h"
#include "workstream/summary_fingerprint.h"

namespace {

using namespace quorvil;

// An action-items file of about `bytes` bytes: a JSON list of action items.
std::string action_items_text(std::size_t bytes) {
  std::string text = "[";
  for (int i = 0; text.size() < bytes; ++i) {
    if (i) text += ",";
    text += R"({"id":"a)" + std::to_string(i) +
            R"(","text":"Send the revised budget figures to the finance team before the review","owner":"Person )" +
            std::to_string(i % 12) + R"("})";
  }
  return text + "]";
}

void seed(const bench::FinishedMeeting& meeting, int todo_count, int citation_count, std::size_t action_bytes) {
  auto record = storage::load_session_metadata(meeting.root, "m1");
  if (!record) std::abort();
  record->context_files = {"/work/docs/plan.docx", "/work/docs/budget.xlsx", "/work/docs/notes.md"};
  if (!storage::save_session_metadata(meeting.root, *record)) std::abort();
  if (!todos::save_todos(meeting.root, "m1", bench::grouped_todos(todo_count, bench::report_files(20)))) std::abort();
  std::ofstream(meeting.data / "all_action_items.json", std::ios::binary) << action_items_text(action_bytes);
  const auto lines = bench::write_numbered_transcript(meeting, citation_count, [](int i) {
    return "We agreed on the next steps for item " + std::to_string(i) + ".";
  });
  std::string markdown = "## Decisions\n";
  std::vector<summary::SummaryCitationItem> items;
  for (int i = 0; i < citation_count; ++i) {
    const std::string bullet = "The team agreed on item " + std::to_string(i);
    markdown += "- " + bullet + ".\n";
    items.push_back({bullet, {"line-" + std::to_string(i)}, {"agreed"}, false, std::nullopt});
  }
  if (!summary::create_summary_document(meeting.root, "m1", markdown, items, storage::SpeakerNames{}, lines)) {
    std::abort();
  }
}

void BM_SummaryInputsFingerprint(benchmark::State& state) {
  const auto meeting = bench::make_finished_meeting("quorvil-summary-fingerprint-bench", 5, "m1", "Planning",
                                                    "2026-03-01T10:00:00+00:00");
  seed(meeting, bench::sized(500, 5), bench::sized(1000, 10), bench::sized<std::size_t>(1 << 20, 1024));
  std::string first;
  for (auto _ : state) {
    auto fingerprint = workstream::summary_inputs_fingerprint(meeting.root, "m1");
    if (!fingerprint) {
      state.SkipWithError(fingerprint.error().message().c_str());
      break;
    }
    // Nothing changed: every run takes the same fingerprint, and the action-items file's part
    // is a hash, not null.
    if (first.empty()) first = *fingerprint;
    if (*fingerprint != first || first.find("null") != std::string::npos) std::abort();
    benchmark::DoNotOptimize(fingerprint);
  }
  std::filesystem::remove_all(meeting.folder);
}
BENCHMARK(BM_SummaryInputsFingerprint)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(quorvil::bench::iterations(20))
    ->Repetitions(quorvil::bench::repetitions(5));

}  // namespace
