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

constexpr storage::UserId kPreviewBenchUser = 14;
const std::string kPreviewMeeting = "2026-03-12_100000";

struct PreviewMeeting {
  fs::path folder;
  storage::StorageRoot root = storage::StorageRoot::active_account(fs::path());
};

void write_preview_meeting_files(const PreviewMeeting& made, const fs::path& data) {
  std::vector<storage::TranscriptLine> lines;
  const int count = bench::sized(20000, 200);
  for (int i = 0; i < count; ++i) {
    storage::TranscriptLine line;
    line.id = "line-" + std::to_string(i);
    line.timestamp = static_cast<std::uint64_t>(i) * 3000;
    line.speaker = "Person " + std::to_string(i % 12);
    line.text = "jon said the Akme pricing for product term" + std::to_string(i % 200) + " in region " +
                std::to_string(i) + " is settled with Jon.";
    lines.push_back(std::move(line));
  }
  std::ofstream(data / "transcript.json", std::ios::binary) << *storage::serialize_transcript_lines_pretty(lines);
  std::vector<vocabulary::CorrectionNote> notes;
  std::vector<vocabulary::SessionTerm> terms;
  for (int i = 0; i < 200; ++i) {
    const std::string heard = "term" + std::to_string(i);
    const std::string settled = "Term" + std::to_string(i) + "x";
    notes.push_back({heard, settled, "heard wrong", std::nullopt, std::nullopt});
    terms.push_back({heard, settled, vocabulary::SessionTermKind::Term, vocabulary::SessionTermSource::Correction, false});
  }
  notes.push_back({"jon", "Jonathan", "heard wrong", std::nullopt, std::nullopt});
  std::ofstream(data / "correction_notes.json", std::ios::binary) << vocabulary::serialize_correction_notes(notes);
  std::ofstream(data / "vocabulary.json", std::ios::binary) << vocabulary::session_vocabulary_json(terms);
  std::string summary = "## Participants\n\nJon, Al, Bo\n\n## Decisions\n";
  for (int i = 0; i < 200; ++i) summary += "- Jon holds the Akme price for region " + std::to_string(i) + ".\n";
  (void)summary::create_summary_document(made.root, kPreviewMeeting, summary, {}, {}, lines);
}

PreviewMeeting make_preview_meeting() {
  PreviewMeeting made;
  made.folder = fs::temp_directory_path() / ("quorvil-correction-preview-bench-" + std::to_string(::getpid()));
  ::setenv("XDG_DATA_HOME", (made.folder / "xdg").c_str(), 1);
  ::setenv("QUORVIL_ARTIFACTS_DIR", (made.folder / "artifacts").c_str(), 1);
  storage::set_active_account_scope(kPreviewBenchUser);
  made.root = storage::StorageRoot::active_account(made.folder / "sessions");
  const fs::path data =
      made.folder / "sessions" / storage::account_scope_for_user(kPreviewBenchUser) / kPreviewMeeting / "data";
  fs::create_directories(data);
  storage::SessionMetadata record;
  record.id = kPreviewMeeting;
  record.name = "Pricing review";
  record.state = storage::SessionState::Completed;
  record.created_at = "2026-03-12T10:00:00+01:00";
  record.updated_at = record.created_at;
  record.meeting = storage::MeetingMetadata{"live", record.created_at, record.created_at, std::nullopt};
  (void)storage::save_session_metadata(made.root, record);
  write_preview_meeting_files(made, data);
  return made;
}

const vocabulary_commands::TermCorrectionRequest kPreviewRequest{
    kPreviewMeeting, "Jon", "John", {"jon", "Akme", "Jonny", "Jhon", "Jonn", "Joan", "Jo", "Johm"}};

void BM_CorrectionPreviewOfALargeMeeting(benchmark::State& state) {
  const PreviewMeeting meeting = make_preview_meeting();
  for (auto _ : state) {
    vocabulary_commands::MemoryCorrectionPreview preview;
    auto done = speaker_evidence::with_speaker_state(
        meeting.root, kPreviewMeeting,
        [&](const speaker_evidence::SpeakerState& snapshot, const storage::StorageRoot& root) -> storage::StorageStatus {
          auto built = vocabulary_commands::build_memory_correction_preview(root, kPreviewRequest, snapshot);
          if (!built) return std::unexpected(built.error());
          preview = std::move(*built);
          return {};
        });
    if (!done) state.SkipWithError(done.error().message().c_str());
    state.counters["suggested"] = static_cast<double>(preview.suggested_variants.size());
    state.counters["jon"] = preview.variants.empty() ? 0 : static_cast<double>(preview.variants[0].transcript_count);
  }
  fs::remove_all(meeting.folder);
}
BENCHMARK(BM_CorrectionPreviewOfALargeMeeting)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(10));

}  // namespace
