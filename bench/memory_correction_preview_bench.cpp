// The correction preview as the Vocabulary panel asks for it, on a meeting of 20,000 lines with
// 200 terms, 200 correction notes and a summary document: the speaker-checked load of the
// meeting, the counts of eight spellings, the suggestions and the stamp (target: under 300 ms,
// Release).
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
#include "vocabulary/correction_notes.h"
#include "vocabulary/session_vocabulary.h"
#include "vocabulary_commands/memory_correction_preview.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;

// The account that owns the generated meeting; it is handed to make_finished_meeting together with
// the id below.
constexpr storage::UserId kPreviewBenchUser = 14;
const std::string kPreviewMeeting = "2026-03-12_100000";

using PreviewMeeting = bench::FinishedMeeting;

// Fills a meeting that already exists: the transcript first, because its returned lines go into
// the summary document at the end, then the correction notes, the vocabulary and the summary.
void write_preview_meeting_files(const PreviewMeeting& made) {
  const fs::path& data = made.data;
  // Each line holds the name twice, as "jon" and "Jon". The term number wraps at 200, so in the
  // full run of 20,000 lines every term occurs in 100 of them, and in the small run of 200 in one.
  const auto lines = bench::write_numbered_transcript(made, bench::sized(20000, 200), [](int i) {
    return "jon said the Akme pricing for product term" + std::to_string(i % 200) + " in region " + std::to_string(i) +
           " is settled with Jon.";
  });
  std::vector<vocabulary::CorrectionNote> notes;
  std::vector<vocabulary::SessionTerm> terms;
  // Each pair goes into both files, so notes and terms agree: i = 7 gives "term7" settled as
  // "Term7x".
  for (int i = 0; i < 200; ++i) {
    const std::string heard = "term" + std::to_string(i);
    const std::string settled = "Term" + std::to_string(i) + "x";
    notes.push_back({heard, settled, "heard wrong", std::nullopt, std::nullopt});
    terms.push_back({heard, settled, vocabulary::SessionTermKind::Term, vocabulary::SessionTermSource::Correction, false});
  }
  // The request below corrects the same word to "John", so the preview meets a heard spelling that
  // already has a stored note.
  notes.push_back({"jon", "Jonathan", "heard wrong", std::nullopt, std::nullopt});
  // The temporary stream closes at the end of the statement, so the file is written out before the
  // next step. value() throws if the notes can't be serialized.
  std::ofstream(data / "correction_notes.json", std::ios::binary) << vocabulary::serialize_correction_notes(notes).value();
  std::ofstream(data / "vocabulary.json", std::ios::binary) << vocabulary::session_vocabulary_json(terms);
  std::string summary = "## Participants\n\nJon, Al, Bo\n\n## Decisions\n";
  for (int i = 0; i < 200; ++i) summary += "- Jon holds the Akme price for region " + std::to_string(i) + ".\n";
  (void)summary::create_summary_document(made.root, kPreviewMeeting, summary, {}, {}, lines);
}

PreviewMeeting make_preview_meeting() {
  PreviewMeeting made = bench::make_finished_meeting("quorvil-correction-preview-bench", kPreviewBenchUser, kPreviewMeeting,
                                                     "Pricing review", "2026-03-12T10:00:00+01:00");
  write_preview_meeting_files(made);
  return made;
}

// "jon" must stay first among the spellings: the "jon" counter reads variants[0].
const vocabulary_commands::TermCorrectionRequest kPreviewRequest{
    kPreviewMeeting, "Jon", "John", {"jon", "Akme", "Jonny", "Jhon", "Jonn", "Joan", "Jo", "Johm"}};

void BM_CorrectionPreviewOfALargeMeeting(benchmark::State& state) {
  // Built before the loop, so writing the files is not timed.
  const PreviewMeeting meeting = make_preview_meeting();
  for (auto _ : state) {
    vocabulary_commands::MemoryCorrectionPreview preview;
    // The callback returns only a status, so the preview leaves through the captured variable.
    auto done = speaker_evidence::with_consistent_speaker_state(
        meeting.root, kPreviewMeeting,
        [&](const speaker_evidence::SpeakerState& snapshot, const storage::StorageRoot& root) -> storage::StorageStatus {
          auto built = vocabulary_commands::build_memory_correction_preview(root, kPreviewRequest, snapshot);
          if (!built) return std::unexpected(built.error());
          preview = std::move(*built);
          return {};
        });
    if (!done) state.SkipWithError(done.error().message().c_str());
    state.counters["suggested"] = static_cast<double>(preview.suggested_variants.size());
    // After a failed build the preview is still empty and this line still runs, hence the check
    // before indexing.
    state.counters["jon"] = preview.variants.empty() ? 0 : static_cast<double>(preview.variants[0].transcript_count);
  }
  fs::remove_all(meeting.folder);
}
BENCHMARK(BM_CorrectionPreviewOfALargeMeeting)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(10));

}  // namespace
