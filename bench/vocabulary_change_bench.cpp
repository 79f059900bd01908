// One change of a meeting's vocabulary from its Vocabulary panel (`change_session_vocabulary`,
// through the command bridge) while the meeting carries 199 remembered respellings: a new term
// that makes the memory's 200th row, as the panel adds it (aim: under 50 ms, Release).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_size.h"
#include "finished_meeting.h"
#include "sessions/session_manager.h"
#include "support/command_harness.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary/session_vocabulary.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;

// Times one command that adds a term to a meeting already full of remembered respellings. The
// meeting is written to disk once and copied aside; before each timed call the copy is put back
// and the current memory revision is read, both with the clock stopped. The command goes through
// the harness, whose session manager works on the same root folder as the meeting.
constexpr storage::UserId kBenchUser = 7;
const std::string kMeeting = "m1";

// `rows` respellings of the meeting, each remembered and found once in its transcript.
void write_rows(const bench::FinishedMeeting& meeting, int rows) {
  std::vector<vocabulary::SessionTerm> terms;
  std::vector<vocabulary::CorrectionNote> notes;
  std::string text;
  for (int i = 0; i < rows; ++i) {
    // Two letters number the rows in base 26: row 0 is "aa", row 30 is "be", row 198 is "hq". The
    // tails stay distinct and within a to z up to 676 rows.
    const std::string tail{char('a' + i / 26), char('a' + i % 26)};
    // The first spelling is the one that stands in the transcript, the second the one it is
    // corrected to; the term and its note must carry the same pair.
    terms.push_back({"Zqx" + tail, "Zqy" + tail, vocabulary::SessionTermKind::Term,
                     vocabulary::SessionTermSource::Correction, true});
    notes.push_back({"Zqx" + tail, "Zqy" + tail, "heard wrong", {}, {}});
    // Each heard spelling goes in once, with a space after it so that it stays a word of its own.
    text += "Zqx" + tail + " ";
  }
  std::ofstream(meeting.data / "vocabulary.json", std::ios::binary) << vocabulary::session_vocabulary_json(terms);
  std::ofstream(meeting.data / "correction_notes.json", std::ios::binary) << vocabulary::serialize_correction_notes(notes).value();
  storage::TranscriptLine line;
  line.id = "l1";
  line.text = text;
  line.speaker = "Al";
  std::ofstream(meeting.data / "realtime_transcript.json", std::ios::binary)
      << *storage::serialize_transcript_lines_pretty({line});
}

void BM_AddATermBeside199Rows(benchmark::State& state) {
  const bench::FinishedMeeting meeting = bench::make_finished_meeting(
      "quorvil-vocabulary-change-bench", kBenchUser, kMeeting, "Vocabulary review", "2026-03-01T10:00:00+00:00");
  write_rows(meeting, bench::sized(199, 3));
  // Kept beside the meeting's folder, not inside it, since that folder is deleted before every
  // iteration.
  const fs::path pristine = meeting.folder.string() + "-pristine";
  fs::copy(meeting.folder, pristine, fs::copy_options::recursive);
  testing::CommandHarness harness;
  harness.states().manage(std::make_shared<sessions::SessionManagerState>(
      sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(meeting.root)}));
  for (auto _ : state) {
    state.PauseTiming();
    // Without the restored folder, the second iteration would find "Brandnew" already added and
    // would no longer measure the step from 199 rows to 200.
    fs::remove_all(meeting.folder);
    fs::copy(pristine, meeting.folder, fs::copy_options::recursive);
    // Read anew each time, because the change names the revision it expects and an earlier
    // iteration may have moved it on.
    auto settings = harness.call("get_memory_settings");
    if (!settings || !settings->ok) {
      state.SkipWithError("the memory's revision could not be read");
      break;
    }
    const core::Json args = {{"expectedUserId", kBenchUser},
                             {"expectedMemoryRevision", settings->value.at("revision")},
                             {"sessionId", kMeeting},
                             {"change", {{"mode", "add"}, {"term", "Brandnew"}, {"kind", "term"}}}};
    state.ResumeTiming();
    auto answer = harness.call("change_session_vocabulary", args);
    // The call can succeed without the change being made, so the answer's kind must also say
    // "applied"; otherwise a refusal would be timed as a change.
    if (!answer || !answer->ok || answer->value.value("kind", "") != "applied") {
      state.SkipWithError(answer ? answer->value.dump().c_str() : answer.error().message.c_str());
      break;
    }
  }
  fs::remove_all(meeting.folder);
  fs::remove_all(pristine);
}
BENCHMARK(BM_AddATermBeside199Rows)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(20));

}  // namespace
