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
#include "finished_meeting.h"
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

// Times the reads for one stored meeting. make_meeting writes everything to disk once, outside the
// timed loop; each iteration then loads the speaker state, builds the vocabulary view from it and
// turns that view into JSON. The stored parts share the stems from stem, so a term, its correction
// note, its memory entry and the transcript lines all concern the same words.
constexpr storage::UserId kBenchUser = 14;
const std::string kMeeting = "2026-03-11_100000";

using Meeting = bench::FinishedMeeting;

// "Qa", "Qb", ... distinct word stems.
std::string stem(int i) { return std::string{'Q', char('a' + i / 26 % 26), char('a' + i % 26)}; }

Meeting make_meeting() {
  Meeting made = bench::make_finished_meeting("quorvil-session-memory-bench", kBenchUser, kMeeting, "Vocabulary review",
                                              "2026-03-11T10:00:00+01:00");
  const fs::path& data = made.data;

  // Keep this at 676 or below: a stem has two varying letters, 26 × 26 values, and repeats after
  // that. Term 199 gives 199 / 26 = 7 and 199 % 26 = 17, so its stem is "Qhr".
  const int terms = bench::sized(200, 4);
  std::vector<vocabulary::SessionTerm> list;
  std::vector<vocabulary::CorrectionNote> notes;
  for (int i = 0; i < terms; ++i) {
    // Even terms count as remembered and are also inserted into the user's memory, so 200 terms
    // lead to 100 insertions.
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
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the benchmark reads it.
  std::ofstream(data / "vocabulary.json", std::ios::binary) << vocabulary::session_vocabulary_json(list);
  std::ofstream(data / "correction_notes.json", std::ios::binary) << vocabulary::serialize_correction_notes(notes).value();

  // Terms recur through the transcript: number 205 takes stem(205 % 200) and reads "Qafheard said
  // the pricing for region 205 is settled."
  const auto lines = bench::write_numbered_transcript(made, bench::sized(20000, 200), [&](int i) {
    return stem(i % terms) + "heard said the pricing for region " + std::to_string(i) + " is settled.";
  });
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
      // Leaves the loop rather than the function, so the meeting's folder is still removed below.
      break;
    }
    auto view = vocabulary_commands::build_meeting_vocabulary_view(meeting.root, kBenchUser, kMeeting, *speakers);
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
