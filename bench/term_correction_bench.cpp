// The term correction pass on a meeting of 20,000 lines with a summary document, 300 to-dos and
// 100 action items, both stamps included (target: under 400 ms, Release); and one stamp of the
// meeting's eighteen files (target: under 30 ms).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_size.h"
#include "finished_meeting.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/transcript_line.h"
#include "summary/summary_publication.h"
#include "todos/todo_store.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary_commands/term_correction.h"
#include "workstream/action_items_store.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;

constexpr storage::UserId kBenchUser = 12;
const std::string kMeeting = "2026-03-10_100000";

using Meeting = bench::FinishedMeeting;

// Builds the meeting with the misheard "Akme" in its transcript, summary, to-dos and action items,
// so that a correction finds work in each of them. The folder stays on disk; the benchmark that
// asked for it removes it.
Meeting make_meeting() {
  Meeting made = bench::make_finished_meeting("quorvil-term-correction-bench", kBenchUser, kMeeting, "Pricing review",
                                              "2026-03-10T10:00:00+01:00");
  const fs::path& data = made.data;
  // Every line holds the term once, which makes each of them a line to correct. The lines are kept
  // because the summary document below is created against them.
  const auto lines = bench::write_numbered_transcript(made, bench::sized(20000, 200), [](int i) {
    return "jon smyth said the Akme pricing for region " + std::to_string(i) + " is settled.";
  });
  // The notes hold another pair than the request: "jon smyth", which every line also contains,
  // while the request corrects "Akme". The stream closes with this statement, so the file is
  // complete before anything reads it.
  std::ofstream(data / "correction_notes.json", std::ios::binary)
      << vocabulary::serialize_correction_notes({{"jon smyth", "Jon Smith", "heard wrong", {}, {}}}).value();
  std::string summary = "## Decisions\n";
  for (int i = 0; i < 40; ++i) summary += "- The Akme price for region " + std::to_string(i) + " holds.\n";
  (void)summary::create_summary_document(made.root, kMeeting, summary, {}, {}, lines);
  std::vector<todos::IpcTodoItem> items;
  for (int i = 0; i < bench::sized(300, 3); ++i) {
    auto item = todos::new_todo_item("todo-" + std::to_string(i), "Send Akme the price sheet of region " + std::to_string(i));
    items.push_back(std::move(item));
  }
  (void)todos::save_todos(made.root, kMeeting, items);
  std::vector<workstream::LlmTodoEntry> actions;
  for (int i = 0; i < bench::sized(100, 2); ++i) {
    workstream::LlmTodoEntry entry;
    entry.description = "Call Akme about region " + std::to_string(i);
    // The term stands in the notes as well as in the description, so each action item has two
    // places to correct.
    entry.notes = "Akme asked for it";
    entry.action_category = "human_only";
    actions.push_back(std::move(entry));
  }
  (void)workstream::write_all_action_items(made.root, kMeeting, actions);
  return made;
}

// Shared by both benchmarks. It uses kMeeting, so it must stay below it: globals of one file are
// initialised in the order they are written.
const vocabulary_commands::TermCorrectionRequest kRequest{kMeeting, "Akme", "Acme", {"Akme"}};

void BM_TermCorrectionOfALargeMeeting(benchmark::State& state) {
  const Meeting meeting = make_meeting();
  // The speaker state and the transcript state made from it are loaded once, before the loop.
  // Their cost is not in the result; every round is handed the same pair as its snapshot.
  auto speakers = speaker_evidence::load_speaker_state(meeting.root, kMeeting);
  if (!speakers) {
    state.SkipWithError(speakers.error().message().c_str());
    return;
  }
  auto transcript = vocabulary_commands::transcript_state_for(meeting.root, kMeeting, *speakers);
  if (!transcript) {
    state.SkipWithError(transcript.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    auto files = vocabulary_commands::run_term_correction(meeting.root, {kRequest},
                                                          vocabulary_commands::MeetingSnapshot{*speakers, *transcript});
    if (!files) state.SkipWithError(files.error().message().c_str());
    // Assigned, not added up, so the counter shows the file count of the last round, or 0 if that
    // round failed.
    state.counters["files"] = files ? static_cast<double>(files->size()) : 0;
  }
  fs::remove_all(meeting.folder);
}
// A fixed iteration count spares the library's trial runs, each of which would build the large
// meeting again.
BENCHMARK(BM_TermCorrectionOfALargeMeeting)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(10));

void BM_CorrectionStampOfALargeMeeting(benchmark::State& state) {
  // A meeting of its own, since the benchmark above removes its folder when it ends. The stamp
  // needs only the root and the request, so no state is loaded first.
  const Meeting meeting = make_meeting();
  for (auto _ : state) {
    auto stamp = vocabulary_commands::correction_stamp(meeting.root, kRequest);
    if (!stamp) state.SkipWithError(stamp.error().message().c_str());
    benchmark::DoNotOptimize(stamp);
  }
  fs::remove_all(meeting.folder);
}
BENCHMARK(BM_CorrectionStampOfALargeMeeting)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(20));

}  // namespace
