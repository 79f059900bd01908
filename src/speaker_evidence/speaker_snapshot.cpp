/*
 * Checks that a meeting's folders really lie where the storage root says, then reads its speaker
 * names and transcript into one snapshot with labelled lines. Callers run resolve_speaker_data_dir
 * before load_speaker_names_file and hold the speaker storage lock across both. The raw texts kept
 * in the snapshot form its key, which lets a second read take over the lines of an equal earlier
 * one instead of parsing again.
 */
#include "speaker_evidence/speaker_snapshot.h"

#include <sys/stat.h>

#include <map>
#include <string_view>
#include <utility>

#include "storage/session_record.h"
#include "summary/speaker_labels.h"

namespace quorvil::speaker_evidence {
namespace {

namespace fs = std::filesystem;
using storage::SessionStorageError;

// Uses lstat, which looks at the link itself, so a link whose target is missing is still seen.
bool is_link(const fs::path& path) {
  struct stat status{};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Uses stat, which follows links and would report a dangling link as absent; that is why is_link
// is asked first for the same path.
bool present(const fs::path& path) {
  struct stat status{};
  return ::stat(path.c_str(), &status) == 0;
}

storage::StorageResult<fs::path> canonical_of(const fs::path& path) {
  std::error_code ec;
  auto resolved = fs::canonical(path, ec);
  if (ec) return std::unexpected(SessionStorageError::io(ec));
  return resolved;
}

}  // namespace

storage::StorageStatus resolve_speaker_data_dir(const storage::StorageRoot& root, std::string_view session_id) {
  auto scoped = storage::scoped_storage_root(root);
  if (!scoped) return std::unexpected(scoped.error());
  const fs::path& base = *scoped;
  fs::path folder = base / session_id;
  fs::path data = folder / "data";
  auto data_moved = SessionStorageError::invalid_path("Speaker data origin changed");
  auto moved = SessionStorageError::invalid_path("Speaker origin changed");

  // The data folder is judged first, which decides the message. With base /r and session s1 linked
  // to /x, an existing data folder resolves to /x/data, whose parent is not /r/s1, so the data
  // message is given; without a data folder the link is caught further down.
  if (is_link(data)) return std::unexpected(data_moved);
  if (present(data)) {
    auto resolved = canonical_of(data);
    if (!resolved) return std::unexpected(resolved.error());
    if (resolved->parent_path() != folder) return std::unexpected(data_moved);
  }
  if (is_link(base)) return std::unexpected(moved);
  if (present(base)) {
    auto resolved = canonical_of(base);
    if (!resolved) return std::unexpected(resolved.error());
    // Compared as paths, so the root must already be in canonical form, with no link in any parent
    // folder.
    if (*resolved != base) return std::unexpected(moved);
  }
  if (is_link(folder)) return std::unexpected(moved);
  // A meeting with no folder yet passes; there is nothing that could have moved.
  if (!present(folder)) return {};
  auto resolved = canonical_of(folder);
  if (!resolved) return std::unexpected(resolved.error());
  if (resolved->parent_path() != base) return std::unexpected(moved);
  return {};
}

storage::StorageResult<SpeakerStateSnapshot> load_speaker_names_file(const storage::StorageRoot& root,
                                                                      std::string_view session_id,
                                                                      SpeakerStateSnapshot* earlier) {
  SpeakerStateSnapshot snapshot;
  auto names = storage::load_speaker_names(root, session_id);
  if (!names) return std::unexpected(names.error());
  snapshot.names = std::move(*names);

  // The names were parsed from a separate read of the same file, so both reads must happen under
  // one lock for text and names to agree. An absent file leaves the text empty; other errors fail
  // the load.
  auto raw = storage::read_utf8_file(storage::session_data_dir(root, session_id) / "speaker_names.json");
  if (raw) {
    snapshot.names_text = std::move(*raw);
  } else if (!raw.error().is_not_found()) {
    return std::unexpected(raw.error());
  }

  auto source = storage::read_session_transcript_source(root, session_id);
  if (!source) return std::unexpected(source.error());
  snapshot.transcript_source = source->file;
  snapshot.transcript_text = std::move(source->text);
  if (earlier && snapshot.same_key(*earlier)) {
    // Empties the lines of the earlier snapshot but leaves its texts, so the caller can still
    // compare keys with it afterwards.
    snapshot.lines = std::move(earlier->lines);
    snapshot.lines_evidence = earlier->lines_evidence;
    return snapshot;
  }

  auto lines = parse_transcript_lines_with_legacy_identities(snapshot.transcript_text, snapshot.names.assignments);
  if (!lines) return std::unexpected(lines.error());
  snapshot.lines = std::move(*lines);
  return snapshot;
}

storage::StorageResult<std::vector<storage::TranscriptLine>> parse_transcript_lines_with_legacy_identities(
    std::string_view text, const std::vector<storage::SpeakerAssignment>& assignments) {
  auto lines = storage::parse_transcript_lines(text);
  if (!lines) return std::unexpected(SessionStorageError::json(lines.error().message));
  for (auto& line : *lines) {
    // Lines stored before identities existed name their speaker by label only.
    if (!line.speaker_identity && line.speaker) line.speaker_identity = storage::SpeakerIdentity{"legacy", *line.speaker};
  }
  // Must follow the loop above, because lines without an identity are skipped when names are
  // applied.
  apply_speaker_display_names(assignments, *lines);
  return std::move(*lines);
}

void apply_speaker_display_names(const std::vector<storage::SpeakerAssignment>& assignments,
                                 std::vector<storage::TranscriptLine>& lines) {
  // A meeting's lines share a few speakers: each one's name is worked out once (the checks of
  // an automatic name's binding are costly) and copied to the rest of its lines.
  std::map<std::pair<std::string_view, std::string_view>, std::string> names;
  // The map's keys are views into the lines' own identities, so this loop may change only the
  // speaker text; altering an identity or resizing the vector would leave keys dangling.
  for (auto& line : lines) {
    if (!line.speaker_identity) continue;
    const auto& identity = *line.speaker_identity;
    // The attempt is part of the key because two attempts may use the same provider label for
    // different people. The name depends on the identity, not on the label shown now, so lines can
    // be labelled again after the assignments change.
    auto [known, added] = names.try_emplace({identity.attempt_id, identity.provider_speaker_id});
    if (added) known->second = summary::speaker_display_name(assignments, identity);
    line.speaker = known->second;
  }
}

}  // namespace quorvil::speaker_evidence
