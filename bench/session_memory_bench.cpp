// What the Vocabulary panel reads each time it opens (`get_session_memory`): the speaker state
// and the meeting's vocabulary view of a meeting of 20,000 lines with 200 terms, 200 correction
// notes, a memory of 100 entries and a summary document (target: under 200 ms, Release).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_size.h"
#include "memory/memory_entry_changes.h"
#include "memory/vocabulary_file.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/transcript_line.h"
#include "summary/summary_publication.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary/session_vocabulary.h"
#include "vocabulary_commands/meeting_memory_view.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;

constexpr storage::UserId kBenchUser = 14;
const std::string kMeeting = "2026-03-11_100000";

struct Meeting {
  fs::path folder;
  storage::StorageRoot root = storage::StorageRoot::active_account(fs::path());
};

// "Qa", "Qb", ... distinct word stems.
std::string stem(int i) { return std::string{'Q', char('a' + i / 26 % 26), char('a' + i % 26)}; }

Meeting make_meeting() {
  Meeting made;
  made.folder = fs::temp_directory_path() / ("quorvil-session-memory-bench-" + std::to_string(::getpid()));
  ::setenv("XDG_DATA_HOME", (made.folder / "xdg").c_str(), 1);
  storage::set_active_account_scope(kBenchUser);
  made.root = storage::StorageRoot::active_account(made.folder / "sessions");
  const fs::path data = made.folder / "sessions" / storage::account_scope_for_user(kBenchUser) / kMeeting / "data";
  fs::create_directories(data);
  storage::SessionMetadata record;
  record.id = kMeeting;
  record.name = "Vocabulary review";
  record.state = storage::SessionState::Completed;
  record.created_at = "2026-03-11T10:00:00+01:00";
  record.updated_at = record.created_at;
  record.meeting = storage::MeetingMetadata{"live", record.created_at, record.created_at, std::nullopt};
  (void)storage::save_session_metadata(made.root, record);

  const int terms = bench::sized(200, 4);
  std::vector<vocabulary::SessionTerm> list;
  std::vector<vocabulary::CorrectionNote> notes;
  for (int i = 0; i < terms; ++i) {
    const bool remembered = i % 2 == 0;
    list.push_back({stem(i) + "heard", stem(i) + "meant", vocabulary::SessionTermKind::Term,
                    remembered ? vocabulary::SessionTermSource::Correction : vocabulary::SessionTermSource::UserEdit,
                    remembered});
    notes.push_back({stem(i) + "heard", stem(i) + "meant", "heard wrong", {}, {}});
    if (remembered) {
      (void)memory::insert_memory_entry(memory::memory_dir(kBenchUser), stem(i) + "meant", memory::MemoryEntryKind::Term,
                                        memory::memory_panel_origin());
    }
  }
  std::ofstream(data / "vocabulary.json", std::ios::binary) << vocabulary::session_vocabulary_json(list);
  std::ofstream(data / "correction_notes.json", std::ios::binary) << vocabulary::serialize_correction_notes(notes);

  std::vector<storage::TranscriptLine> lines;
  const int count = bench::sized(20000, 200);
  for (int i = 0; i < count; ++i) {
    storage::TranscriptLine line;
    line.id = "line-" + std::to_string(i);
    line.timestamp = static_cast<std::uint64_t>(i) * 3000;
    line.speaker = "Person " + std::to_string(i % 12);
    line.text = stem(i % terms) + "heard said the pricing for region " + std::to_string(i) + " is settled.";
    lines.push_back(std::move(line));
  }
  std::ofstream(data / "transcript.json", std::ios::binary) << *storage::serialize_transcript_lines_pretty(lines);
  std::string summary = "## Decisions\n";
  for (int i = 0; i < 40; ++i) summary += "- " + stem(i % terms) + "meant keeps the price for region " + std::to_string(i) + ".\n";
  (void)summary::create_summary_document(made.root, kMeeting, summary, {}, {}, lines);
  return made;
}

void BM_SessionMemoryOfALargeMeeting(benchmark::State& state) {
  const Meeting meeting = make_meeting();
  for (auto _ : state) {
    auto speakers = speaker_evidence::load_speaker_state(meeting.root, kMeeting);
    if (!speakers) {
      state.SkipWithError(speakers.error().message().c_str());
      break;
    }
    auto view = vocabulary_commands::build_meeting_memory_view(meeting.root, kBenchUser, kMeeting, *speakers);
    if (!view) {
      state.SkipWithError(view.error().message.c_str());
      break;
    }
    auto answer = vocabulary_commands::meeting_memory_view_json(*view);
    state.counters["entries"] = static_cast<double>(view->entries.size());
    benchmark::DoNotOptimize(answer);
  }
  fs::remove_all(meeting.folder);
}
BENCHMARK(BM_SessionMemoryOfALargeMeeting)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(10));

}  // namespace
