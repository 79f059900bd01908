// The small steps a batch transcription commit is built from: where the attempt's caches
// live, the removal of a stale failure record, the refusal of a speaker names revision that
// cannot grow, and the summary published again with the committed names and lines.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "storage/speaker_names.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "summary/summary_publication.h"

namespace quorvil::speaker_evidence {

inline constexpr std::string_view kSpeakerRevisionExhaustedText = "Speaker revision exhausted";

// "<meeting folder>/data/batch_words.json" and "<meeting folder>/data/batch_failures.json".
std::filesystem::path batch_words_path(const storage::StorageRoot& root, std::string_view session_id);
std::filesystem::path batch_failures_path(const storage::StorageRoot& root, std::string_view session_id);

// Deletes the file; a missing file or any other failure is ignored.
void remove_file_ignoring_errors(const std::filesystem::path& path);

// InvalidPath "Speaker revision exhausted": the revision is at its largest value.
storage::SessionStorageError speaker_revision_exhausted_error();

// The meeting has no summary document: nothing was published.
struct NoSummaryDocument {};
using SummaryRepublication = std::variant<summary::RenderedSummary, NoSummaryDocument>;

// The meeting's summary document published again with these names and lines; the errors of
// loading and publishing it are returned.
storage::StorageResult<SummaryRepublication> republish_summary_after_speaker_commit(
    const storage::StorageRoot& root, std::string_view session_id, const storage::SpeakerNames& names,
    const std::vector<storage::TranscriptLine>& lines);
// The files of that publication, for a caller that publishes them with files of its own;
// none without a summary document. Writes nothing.
storage::StorageResult<std::optional<summary::SummaryPublication>> prepare_summary_after_speaker_commit(
    const storage::StorageRoot& root, std::string_view session_id, const storage::SpeakerNames& names,
    const std::vector<storage::TranscriptLine>& lines);

}  // namespace quorvil::speaker_evidence
