// A meeting's record of what the user did to its vocabulary by hand, "data/vocabulary_edits.json":
// the drafts awaiting review, the removed spellings, the groups tying a meeting spelling to a
// memory entry, the one pending undo and the spelling projection in force. One reader serves the
// file and content already in memory; one writer gives the file's bytes; the revision ties the
// undo to the state it was recorded for.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json_read.h"
#include "core/json_write.h"
#include "core/record.h"
#include "memory/memory_entry.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "vocabulary/session_vocabulary.h"

namespace quorvil::core {

// A memory entry inside a meeting record: its own JSON form, its reader's failure as the
// enclosing record's.
template <>
struct JsonRead<memory::MemoryEntry> {
  static Result<memory::MemoryEntry> read(const Json& value);
};
template <>
struct JsonWrite<memory::MemoryEntry> {
  static Json write(const memory::MemoryEntry& entry) { return memory::to_json(entry); }
};

}  // namespace quorvil::core

namespace quorvil::meeting_vocabulary {

using vocabulary::SessionTerm;
using vocabulary::SessionTermKind;

inline constexpr std::string_view kVocabularyEditsPath = "data/vocabulary_edits.json";

struct VocabularyDraft {
  std::string original;
  std::string previous;
  std::string term;
  SessionTermKind kind = SessionTermKind::Term;
  bool from_memory = false;

  friend bool operator==(const VocabularyDraft&, const VocabularyDraft&) = default;
  static constexpr auto fields() {
    return core::record<VocabularyDraft>(
               "VocabularyDraft", core::field("original", &VocabularyDraft::original),
               core::field("previous", &VocabularyDraft::previous), core::field("term", &VocabularyDraft::term),
               core::field("kind", &VocabularyDraft::kind), core::field("fromMemory", &VocabularyDraft::from_memory))
        .or_sequence();
  }
};

struct SessionAliasGroup {
  std::string original;
  memory::MemoryEntry entry;

  friend bool operator==(const SessionAliasGroup&, const SessionAliasGroup&) = default;
  static constexpr auto fields() {
    return core::record<SessionAliasGroup>("SessionAliasGroup", core::field("original", &SessionAliasGroup::original),
                                           core::field("entry", &SessionAliasGroup::entry))
        .or_sequence();
  }
};

struct ProjectionUndoFile {
  std::string path;  // relative to the meeting folder, "/" between its parts
  std::optional<std::string> before;  // none: the file did not exist
  std::string expected;  // SHA-256 of the content last written, lower-case hexadecimal

  friend bool operator==(const ProjectionUndoFile&, const ProjectionUndoFile&) = default;
  static constexpr auto fields() {
    return core::record<ProjectionUndoFile>("ProjectionUndoFile", core::field("path", &ProjectionUndoFile::path),
                                            core::field("before", &ProjectionUndoFile::before),
                                            core::field("expected", &ProjectionUndoFile::expected))
        .or_sequence();
  }
};

// (replaced spelling, spelling written in its place): a JSON array of exactly two strings.
using SpellingPair = std::array<std::string, 2>;

struct SpellingProjection {
  std::vector<SpellingPair> spellings;
  std::vector<ProjectionUndoFile> files;

  friend bool operator==(const SpellingProjection&, const SpellingProjection&) = default;
  static constexpr auto fields() {
    return core::record<SpellingProjection>("SpellingProjection",
                                            core::field("spellings", &SpellingProjection::spellings),
                                            core::field("files", &SpellingProjection::files))
        .or_sequence();
  }
};

struct VocabularyProjectionUndo {
  std::string raw_transcript;
  std::optional<std::uint8_t> transcript_source;  // none counts as 1
  std::uint64_t speaker_revision = 0;
  std::vector<ProjectionUndoFile> files;

  friend bool operator==(const VocabularyProjectionUndo&, const VocabularyProjectionUndo&) = default;
  static constexpr auto fields() {
    return core::record<VocabularyProjectionUndo>(
               "VocabularyProjectionUndo", core::field("raw_transcript", &VocabularyProjectionUndo::raw_transcript),
               core::field("transcript_source", &VocabularyProjectionUndo::transcript_source),
               core::field("speaker_revision", &VocabularyProjectionUndo::speaker_revision),
               core::field("files", &VocabularyProjectionUndo::files))
        .or_sequence();
  }
};

struct VocabularyKindUndo {
  std::string original;
  std::string term;
  SessionTermKind applied = SessionTermKind::Term;
  std::optional<SessionTerm> previous;

  friend bool operator==(const VocabularyKindUndo&, const VocabularyKindUndo&) = default;
  static constexpr auto fields() {
    return core::record<VocabularyKindUndo>("VocabularyKindUndo", core::field("original", &VocabularyKindUndo::original),
                                            core::field("term", &VocabularyKindUndo::term),
                                            core::field("applied", &VocabularyKindUndo::applied),
                                            core::field("previous", &VocabularyKindUndo::previous))
        .or_sequence();
  }
};

}  // namespace quorvil::meeting_vocabulary

namespace quorvil::core {

// A kind change's undo in the array form gives all four values, `previous` too, null or not.
template <>
struct JsonRead<meeting_vocabulary::VocabularyKindUndo> {
  static Result<meeting_vocabulary::VocabularyKindUndo> read(const Json& value);
};

}  // namespace quorvil::core

namespace quorvil::meeting_vocabulary {

struct VocabularyUndo {
  std::vector<VocabularyDraft> drafts;
  std::vector<std::string> removed;
  std::string expected_revision;
  std::optional<std::string> action_id;
  std::optional<std::string> library_undo;
  std::optional<SessionTerm> correction;
  std::vector<SessionAliasGroup> groups;
  std::vector<SessionTerm> group_corrections;
  std::vector<std::string> added;
  std::optional<VocabularyKindUndo> kind_change;
  std::optional<VocabularyProjectionUndo> projections;
  std::optional<SpellingProjection> spelling_projection;

  friend bool operator==(const VocabularyUndo&, const VocabularyUndo&) = default;
  static constexpr auto fields() {
    return core::record<VocabularyUndo>(
               "VocabularyUndo", core::field("drafts", &VocabularyUndo::drafts),
               core::field("removed", &VocabularyUndo::removed),
               core::field("expectedRevision", &VocabularyUndo::expected_revision),
               core::field("actionId", &VocabularyUndo::action_id),
               core::field("libraryUndo", &VocabularyUndo::library_undo),
               core::field("correction", &VocabularyUndo::correction),
               core::field("groups", &VocabularyUndo::groups).or_default(),
               core::field("groupCorrections", &VocabularyUndo::group_corrections).or_default(),
               core::field("added", &VocabularyUndo::added).or_default(),
               core::field("kindChange", &VocabularyUndo::kind_change),
               core::field("projections", &VocabularyUndo::projections).omit_when_none(),
               core::field("spellingProjection", &VocabularyUndo::spelling_projection).omit_when_none())
        .or_sequence();
  }
};

struct VocabularyEdits {
  std::vector<VocabularyDraft> drafts;
  std::vector<std::string> removed;
  std::vector<SessionAliasGroup> groups;
  std::optional<VocabularyUndo> undo;
  std::optional<SpellingProjection> spelling_projection;

  friend bool operator==(const VocabularyEdits&, const VocabularyEdits&) = default;
  static constexpr auto fields() {
    return core::record<VocabularyEdits>(
               "VocabularyEdits", core::field("drafts", &VocabularyEdits::drafts),
               core::field("removed", &VocabularyEdits::removed),
               core::field("groups", &VocabularyEdits::groups).or_default().omit_when_empty(),
               core::field("undo", &VocabularyEdits::undo).omit_when_none(),
               core::field("spellingProjection", &VocabularyEdits::spelling_projection).omit_when_none())
        .or_sequence();
  }
};

// The record from the file's bytes or from content a pass produced: one JSON value nested at
// most 128 deep with nothing but white space after it, no key twice in one object ("duplicate
// field `k`"), every required key there ("missing field `k`"); unknown keys are skipped.
core::Result<VocabularyEdits> parse_vocabulary_edits(std::string_view text);
// The file's bytes: two-space indentation, keys in declared order, no line feed at the end; a
// text that is not UTF-8 fails.
core::Result<std::string> write_vocabulary_edits_json(const VocabularyEdits& edits);

std::filesystem::path vocabulary_edits_path(const storage::StorageRoot& root, std::string_view session_id);
// A missing file is the empty record; another read failure the Io error, a parse failure the
// Json one. Nothing is repaired or written.
storage::StorageResult<VocabularyEdits> load_vocabulary_edits(const storage::StorageRoot& root,
                                                              std::string_view session_id);

// SHA-256 (lower-case hexadecimal) of the compact array [drafts, removed] with groups as a
// third element when there are any; undo and projection take no part.
core::Result<std::string> vocabulary_edits_revision(const VocabularyEdits& edits);
// The undo's actionId while the undo is usable: its expectedRevision is the record's revision,
// it carries no correction and no group corrections, and it has an actionId.
core::Result<std::optional<std::string>> current_undo_token(const VocabularyEdits& edits);

// Removes the drafts whose original is one of `originals` (Unicode case ignored). True when the
// undo was usable and none of the removed drafts is one of its drafts: its expectedRevision is
// then moved to the new revision so that it stays usable.
core::Result<bool> drop_vocabulary_drafts(VocabularyEdits& edits, const std::vector<std::string>& originals);

// After a change: no kind change and the revision as before clears the undo; otherwise a new
// undo holds the state before, the new revision and a fresh actionId. On error `edits` is kept.
core::Status record_vocabulary_undo(VocabularyEdits& edits, const VocabularyEdits& before,
                                    std::optional<VocabularyKindUndo> kind_change);
// The undo's added list: the one spelling, or empty; nothing without an undo.
void set_undo_added_spelling(VocabularyEdits& edits, std::optional<std::string> spelling);

}  // namespace quorvil::meeting_vocabulary
