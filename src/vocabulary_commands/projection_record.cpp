/*
 * Records, for a set of planned file replacements, what each file holds now and the digest it will
 * have afterwards. Both recorders read the present content from disk, so they have to run before
 * the replacements are written. One works group by group for a spelling projection and can chain
 * onto an earlier one; the other extends the undo's snapshot file by file. Targets are matched to
 * recorded files through their meeting-relative paths.
 */
#include "vocabulary_commands/projection_record.h"

#include <algorithm>
#include <span>

#include "core/sha256.h"
#include "core/unicode_case.h"
#include "vocabulary_commands/meeting_files.h"
#include "vocabulary_commands/preview_completion.h"

namespace quorvil::vocabulary_commands {

namespace fs = std::filesystem;
using meeting_vocabulary::ProjectionUndoFile;

// Compares whole path parts after lexical normalization, without looking at the disk, so links are
// not resolved. The folder itself as target leaves no parts and gives none.
std::optional<std::string> meeting_relative_path(const fs::path& folder, const fs::path& target) {
  const fs::path base = folder.lexically_normal();
  const fs::path full = target.lexically_normal();
  auto [base_end, full_at] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
  if (base_end != base.end() && !(std::next(base_end) == base.end() && base_end->empty())) return std::nullopt;
  std::string relative;
  for (auto it = full_at; it != full.end(); ++it) {
    const std::string part = it->string();
    if (part.empty()) continue;
    // Normalization keeps leading ".." parts: folder ".." and target "../../x" share the first
    // part, and the ".." left over is refused here.
    if (part == ".." || part == ".") return std::nullopt;
    if (!relative.empty()) relative += '/';
    relative += part;
  }
  if (relative.empty()) return std::nullopt;
  std::ranges::replace(relative, '\\', '/');
  return relative;
}

namespace {

const FileReplacement* replacement_for(const fs::path& folder, const std::vector<FileReplacement>& replacements,
                                       std::string_view relative) {
  for (const auto& replacement : replacements) {
    // A target outside the folder has no relative path, which equals no text, so it is passed
    // over.
    if (meeting_relative_path(folder, replacement.target) == relative) return &replacement;
  }
  return nullptr;
}

// The group's entries; none at all when one of its replaced files is missing.
storage::StorageResult<std::vector<ProjectionUndoFile>> group_entries(const fs::path& folder,
                                                                     std::span<const std::string_view> group,
                                                                     const std::vector<FileReplacement>& replacements) {
  std::vector<ProjectionUndoFile> entries;
  for (const auto path : group) {
    const auto* replacement = replacement_for(folder, replacements, path);
    if (!replacement) continue;
    auto before = QV_TRY(read_meeting_file(folder, path));
    if (!before) return std::vector<ProjectionUndoFile>{};
    entries.push_back({std::string(path), std::move(*before), core::sha256_hex(replacement->content)});
  }
  return entries;
}

std::string digest_of(const std::optional<std::string>& content) {
  return content ? core::sha256_hex(*content) : std::string();
}

// A chained correction of a file nobody touched since keeps the content before the first one.
void carry_earlier_before(std::vector<ProjectionUndoFile>& entries, const meeting_vocabulary::SpellingProjection& earlier) {
  std::vector<const ProjectionUndoFile*> recorded;
  for (const auto& file : earlier.files) {
    if (std::ranges::any_of(entries, [&](const ProjectionUndoFile& e) { return e.path == file.path; })) {
      recorded.push_back(&file);
    }
  }
  if (recorded.empty()) return;
  // One file that differs from its earlier digest stops the carry for the whole group, so old and
  // new contents are not mixed within it. Example: a file went from A to B, and C is planned. The
  // earlier record holds A and B's digest; B is still on disk, so the entry becomes A with C's
  // digest, and putting it back skips B.
  const bool untouched = std::ranges::all_of(recorded, [&](const ProjectionUndoFile* file) {
    return std::ranges::any_of(entries, [&](const ProjectionUndoFile& e) {
      return e.path == file->path && e.before && digest_of(e.before) == file->expected;
    });
  });
  if (!untouched) return;
  for (auto& entry : entries) {
    for (const auto* file : recorded) {
      if (file->path == entry.path) entry.before = file->before;
    }
  }
}

// The speaker revision and the summary document do not count by themselves: a group in which those
// two alone differ is dropped. An absent earlier content has the empty digest, which differs from
// any real one and so counts as a change.
bool changes_text(const std::vector<ProjectionUndoFile>& entries) {
  return std::ranges::any_of(entries, [](const ProjectionUndoFile& e) {
    return e.path != "data/summary_speaker_revision.json" && e.path != "data/summary_document.json" &&
           digest_of(e.before) != e.expected;
  });
}

// Every spelling replaced earlier must be replaced again, ignoring case; further pairs do not
// matter. With "Jon" recorded, pairs for "jon" and "Jhon" chain, while a pair for "Jhon" alone
// does not.
bool earlier_projection_applies(const meeting_vocabulary::SpellingProjection& earlier,
                                const std::vector<meeting_vocabulary::SpellingPair>& pairs) {
  return std::ranges::all_of(earlier.spellings, [&](const meeting_vocabulary::SpellingPair& recorded) {
    const std::string replaced = core::to_lower_unicode(recorded[0]);
    return std::ranges::any_of(pairs, [&](const auto& pair) { return core::to_lower_unicode(pair[0]) == replaced; });
  });
}

}  // namespace

storage::StorageStatus record_spelling_projection(const fs::path& folder,
                                                  const std::vector<meeting_vocabulary::SpellingPair>& pairs,
                                                  const std::vector<FileReplacement>& replacements,
                                                  meeting_vocabulary::VocabularyEdits& edits, bool todos_unchanged,
                                                  bool action_items_unchanged) {
  const auto& earlier = edits.spelling_projection;
  const bool chained = earlier && earlier_projection_applies(*earlier, pairs);
  std::vector<std::span<const std::string_view>> groups = {kSummaryGroup};
  if (todos_unchanged) groups.emplace_back(kTodoGroup);
  if (action_items_unchanged) groups.emplace_back(kActionItemGroup);
  std::vector<ProjectionUndoFile> result;
  for (const auto group : groups) {
    auto entries = QV_TRY(group_entries(folder, group, replacements));
    // Runs before the change test, which therefore compares the new text with the oldest content
    // carried over.
    if (chained) carry_earlier_before(entries, *earlier);
    if (!changes_text(entries)) continue;
    std::ranges::move(entries, std::back_inserter(result));
  }
  if (result.empty()) return {};
  // Assigned last because `earlier` refers to this same field and is read throughout the loop.
  edits.spelling_projection = meeting_vocabulary::SpellingProjection{pairs, std::move(result)};
  return {};
}

storage::StorageStatus record_projection_undo(const fs::path& folder, std::string_view session_id,
                                              const storage::StorageRoot& root, const TranscriptState& transcript,
                                              const std::vector<FileReplacement>& replacements,
                                              meeting_vocabulary::VocabularyEdits& edits) {
  if (!edits.undo) return {};
  // Works on a copy, so an error return below leaves the edits as they were.
  auto snapshot = edits.undo->projections.value_or(meeting_vocabulary::VocabularyProjectionUndo{
      transcript.raw_transcript, transcript.transcript_source, transcript.speaker_revision, {}});
  // Has to precede the loop, which replaces the digests of files still holding their old content.
  // A snapshot just started passes the transcript test and has no files to compare.
  QV_TRY(check_projection_current(root, session_id, transcript, snapshot));
  for (const auto& replacement : replacements) {
    auto relative = meeting_relative_path(folder, replacement.target);
    if (!relative) return std::unexpected(memory_code_error(kStaleCorrection));
    // Skipped ahead of the projectable test, which would refuse the preview's path.
    if (*relative == kSummaryPreviewPath || *relative == meeting_vocabulary::kVocabularyEditsPath) continue;
    if (!is_projectable_path(*relative)) return std::unexpected(memory_code_error(kStaleCorrection));
    auto current = QV_TRY(read_meeting_file(folder, *relative));
    // An absent file differs from any content, even empty, and is recorded without an earlier one.
    // A recorded file left unchanged keeps its digest, which the check above has just confirmed.
    if (current == replacement.content) continue;
    auto expected = core::sha256_hex(replacement.content);
    auto recorded = std::ranges::find(snapshot.files, *relative, &ProjectionUndoFile::path);
    if (recorded != snapshot.files.end()) {
      // The digest alone moves on: after A to B and then B to C, the entry holds A and C's digest.
      recorded->expected = std::move(expected);
    } else {
      snapshot.files.push_back({*relative, std::move(current), std::move(expected)});
    }
  }
  if (snapshot.files.empty()) {
    edits.undo->projections.reset();
  } else {
    edits.undo->projections = std::move(snapshot);
  }
  return {};
}

}  // namespace quorvil::vocabulary_commands
