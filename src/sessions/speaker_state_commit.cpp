#include "sessions/speaker_state_commit.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "core/ids.h"
#include "core/text.h"
#include "speaker_evidence/speaker_snapshot.h"
#include "storage/file_replace.h"
#include "storage/session_record.h"
#include "storage/transcript_store.h"
#include "summary/transcript_evidence.h"
#include "todos/meeting_markdown.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;

storage::StorageStatus raise_speaker_revision(const speaker_evidence::SpeakerState& state, const storage::StorageRoot& root, std::string_view session_id) {
  const fs::path transcript = session_data_dir(root, session_id) / "transcript.json";
  std::error_code ec;
  // Without a final transcript nothing was based on one yet.
  if (!fs::exists(fs::symlink_status(transcript, ec))) return {};
  if (state.names.revision == std::numeric_limits<std::uint64_t>::max()) {
    return std::unexpected(storage::SessionStorageError::invalid_path(std::string(kSpeakerRevisionExhausted)));
  }
  auto names = state.names;
  ++names.revision;
  return storage::write_file_atomic(session_data_dir(root, session_id) / "speaker_names.json",
                           storage::serialize_speaker_names(names));
}

}  // namespace

bool same_speaker_evidence(const std::vector<storage::TranscriptLine>& a, const std::vector<storage::TranscriptLine>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].timestamp != b[i].timestamp || a[i].text != b[i].text ||
        a[i].speaker_identity != b[i].speaker_identity) {
      return false;
    }
  }
  return true;
}

storage::StorageResult<std::optional<storage::PublicationItem>> summary_source_evidence_item(
    const storage::StorageRoot& root, std::string_view session_id, const std::vector<storage::TranscriptLine>& previous) {
  using Item = std::optional<storage::PublicationItem>;
  auto text = read_session_summary(root, session_id);
  if (!text) return std::unexpected(text.error());
  if (!*text || core::trim(**text).empty()) return Item{};
  const auto path = summary::summary_transcript_evidence_path(root, session_id);
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(storage::SessionStorageError::io(ec));
  if (std::filesystem::exists(status)) return Item{};
  return Item{{path, summary::transcript_evidence_text(summary::transcript_evidence_digest(previous))}};
}

storage::StorageStatus keep_summary_source_evidence(const storage::StorageRoot& root, std::string_view session_id,
                                           const std::vector<storage::TranscriptLine>& previous) {
  auto item = summary_source_evidence_item(root, session_id, previous);
  if (!item) return std::unexpected(item.error());
  if (!*item) return {};
  return storage::write_file_atomic((*item)->target, *(*item)->content);
}

storage::StorageStatus store_speaker_state_change(const speaker_evidence::SpeakerState& state, const std::vector<storage::TranscriptLine>& lines,
                                         const storage::StorageRoot& root, std::string_view session_id) {
  if (!same_speaker_evidence(state.lines, lines)) {
    if (auto kept = keep_summary_source_evidence(root, session_id, state.lines); !kept) return kept;
    if (auto raised = raise_speaker_revision(state, root, session_id); !raised) return raised;
  }
  std::error_code ec;
  std::filesystem::create_directories(session_data_dir(root, session_id), ec);
  if (ec) return std::unexpected(storage::SessionStorageError::io(ec));
  if (auto saved = save_final_transcript(root, session_id, lines); !saved) return saved;
  auto named = lines;
  speaker_evidence::apply_speaker_display_names(state.names.assignments, named);
  auto republished = speaker_evidence::republish_summary_after_speaker_commit(root, session_id, state.names, named);
  if (!republished) return std::unexpected(republished.error());
  return todos::write_transcript_markdown(root, session_id, named);
}

storage::StorageStatus commit_session_speaker_state(const storage::StorageRoot& root, std::string_view session_id,
                                           std::vector<storage::TranscriptLine> lines) {
  const std::string attempt_id = core::new_uuid();
  for (auto& line : lines) {
    if (line.speaker && !line.speaker_identity) line.speaker_identity = storage::SpeakerIdentity{attempt_id, *line.speaker};
  }
  return speaker_evidence::with_consistent_speaker_state(root, session_id, [&lines, session_id](const speaker_evidence::SpeakerState& state, const storage::StorageRoot& pinned) {
    return store_speaker_state_change(state, lines, pinned, session_id);
  });
}

}  // namespace quorvil::sessions
