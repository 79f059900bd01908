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

struct Meeting {
  fs::path folder;
  storage::StorageRoot root = storage::StorageRoot::active_account(fs::path());
};

Meeting make_meeting() {
  Meeting made;
  made.folder = fs::temp_directory_path() / ("quorvil-term-correction-bench-" + std::to_string(::getpid()));
  ::setenv("XDG_DATA_HOME", (made.folder / "xdg").c_str(), 1);
  ::setenv("QUORVIL_ARTIFACTS_DIR", (made.folder / "artifacts").c_str(), 1);
  storage::set_active_account_scope(kBenchUser);
  made.root = storage::StorageRoot::active_account(made.folder / "sessions");
  const fs::path data = made.folder / "sessions" / storage::account_scope_for_user(kBenchUser) / kMeeting / "data";
  fs::create_directories(data);
  storage::SessionMetadata record;
  record.id = kMeeting;
  record.name = "Pricing review";
  record.state = storage::SessionState::Completed;
  record.created_at = "2026-03-10T10:00:00+01:00";
  record.updated_at = record.created_at;
  record.meeting = storage::MeetingMetadata{"live", record.created_at, record.created_at, std::nullopt};
  (void)storage::save_session_metadata(made.root, record);

  std::vector<storage::TranscriptLine> lines;
  const int count = bench::sized(20000, 200);
  for (int i = 0; i < count; ++i) {
    storage::TranscriptLine line;
    line.id = "line-" + std::to_string(i);
    line.timestamp = static_cast<std::uint64_t>(i) * 3000;
    line.speaker = "Person " + std::to_string(i % 12);
    line.text = "jon smyth said the Akme pricing for region " + std::to_string(i) + " is settled.";
    lines.push_back(std::move(line));
  }
  std::ofstream(data / "transcript.json", std::ios::binary) << *storage::serialize_transcript_lines_pretty(lines);
  std::ofstream(data / "correction_notes.json", std::ios::binary)
      << vocabulary::serialize_correction_notes({{"jon smyth", "Jon Smith", "heard wrong", {}, {}}});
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
    entry.notes = "Akme asked for it";
    entry.action_category = "human_only";
    actions.push_back(std::move(entry));
  }
  (void)workstream::write_all_action_items(made.root, kMeeting, actions);
  return made;
}

const vocabulary_commands::TermCorrectionRequest kRequest{kMeeting, "Akme", "Acme", {"Akme"}};

void BM_TermCorrectionOfALargeMeeting(benchmark::State& state) {
  const Meeting meeting = make_meeting();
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
    state.counters["files"] = files ? static_cast<double>(files->size()) : 0;
  }
  fs::remove_all(meeting.folder);
}
BENCHMARK(BM_TermCorrectionOfALargeMeeting)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(10));

void BM_CorrectionStampOfALargeMeeting(benchmark::State& state) {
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
