/*
 * Stores, reads and fingerprints a meeting's hand-made vocabulary changes and manages their single
 * pending undo. Text from disk goes through the JSON tree and the JsonRead specialisations into a
 * VocabularyEdits value; writing and hashing start from that value again. The revision links the
 * parts: recording an undo stores it, and the undo stays usable while a recomputed revision equals
 * the stored one. Code that changes drafts, removed or groups therefore has to record a new undo,
 * move the stored revision, or accept that the old undo lapses.
 */
#include "meeting_vocabulary/vocabulary_edits.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <set>

#include "core/ids.h"
#include "core/json.h"
#include "core/json_tree.h"
#include "core/sha256.h"
#include "core/unicode_case.h"
#include "storage/session_record.h"

namespace quorvil::core {

// The entry parser reports a malformed entry by throwing; only that exception type becomes an
// Error here, and others pass through.
Result<memory::MemoryEntry> JsonRead<memory::MemoryEntry>::read(const Json& value) {
  try {
    return memory::memory_entry_from_json(value);
  } catch (const memory::RecordFormError& error) {
    return std::unexpected(Error{error.what(), {}});
  }
}

namespace {

// The same record read by the general reader, which lets optional values end an array early.
struct AnyLengthKindUndo : meeting_vocabulary::VocabularyKindUndo {};

}  // namespace

// The length is checked before the general reader runs, since that reader would accept an array
// ending before `previous`. Three elements fail with the count 3 against the 4 declared fields; an
// object skips the check.
Result<meeting_vocabulary::VocabularyKindUndo> JsonRead<meeting_vocabulary::VocabularyKindUndo>::read(
    const Json& value) {
  static constexpr auto fields = meeting_vocabulary::VocabularyKindUndo::fields();
  if (value.is_array() && value.size() < fields.size()) {
    return std::unexpected(invalid_length(value.size(), fmt::format("struct {} with {} elements", fields.name, fields.size())));
  }
  // Reading through the derived type selects the general reader; naming VocabularyKindUndo here
  // would call this same function without end.
  auto read = QV_TRY(JsonRead<AnyLengthKindUndo>::read(value));
  return std::move(static_cast<meeting_vocabulary::VocabularyKindUndo&>(read));
}

}  // namespace quorvil::core

namespace quorvil::meeting_vocabulary {

namespace {

// The library throws on a text that is not UTF-8; that is the one way a record cannot be written.
template <class Write>
core::Result<std::string> written(Write&& write) {
  try {
    return write();
  } catch (const std::exception& error) {
    return std::unexpected(core::Error{error.what(), {}});
  }
}

}  // namespace

core::Result<VocabularyEdits> parse_vocabulary_edits(std::string_view text) {
  auto tree = QV_TRY(core::parse_json_tree(text));
  auto value = QV_TRY(core::node_to_json(std::move(tree)));
  return core::read_json<VocabularyEdits>(value);
}

core::Result<std::string> write_vocabulary_edits_json(const VocabularyEdits& edits) {
  return written([&] { return core::to_pretty_json(core::to_json_value(edits)); });
}

std::filesystem::path vocabulary_edits_path(const storage::StorageRoot& root, std::string_view session_id) {
  return storage::session_dir_path(root, session_id) / std::filesystem::path(kVocabularyEditsPath);
}

storage::StorageResult<VocabularyEdits> load_vocabulary_edits(const storage::StorageRoot& root,
                                                              std::string_view session_id) {
  auto text = storage::read_utf8_file(vocabulary_edits_path(root, session_id));
  if (!text) {
    // Only absence means an empty record. Treating other read failures so would let a caller that
    // loads, changes and writes back replace a file it never read.
    if (text.error().is_not_found()) return VocabularyEdits{};
    return std::unexpected(text.error());
  }
  auto edits = parse_vocabulary_edits(*text);
  if (!edits) return std::unexpected(storage::SessionStorageError::json(edits.error().message));
  return std::move(*edits);
}

core::Result<std::string> vocabulary_edits_revision(const VocabularyEdits& edits) {
  return written([&] {
    core::Json parts = core::Json::array();
    parts.push_back(core::to_json_value(edits.drafts));
    parts.push_back(core::to_json_value(edits.removed));
    // An empty groups list is left out, not hashed as `[]`, so a record without groups keeps the
    // hash of the two-element array. Adding the empty list would change the revision and unfit
    // undos already stored.
    if (!edits.groups.empty()) parts.push_back(core::to_json_value(edits.groups));
    return core::sha256_hex(core::to_compact_json(parts));
  });
}

core::Result<std::optional<std::string>> current_undo_token(const VocabularyEdits& edits) {
  const auto& undo = edits.undo;
  if (!undo) return std::nullopt;
  auto revision = QV_TRY(vocabulary_edits_revision(edits));
  if (undo->expected_revision != revision || undo->correction || !undo->group_corrections.empty()) return std::nullopt;
  return undo->action_id;
}

core::Result<bool> drop_vocabulary_drafts(VocabularyEdits& edits, const std::vector<std::string>& originals) {
  std::set<std::string> wanted;
  for (const auto& original : originals) wanted.insert(core::to_lower_unicode(original));
  std::vector<VocabularyDraft> dropped;
  std::vector<VocabularyDraft> kept;
  for (const auto& draft : edits.drafts) {
    (wanted.contains(core::to_lower_unicode(draft.original)) ? dropped : kept).push_back(draft);
  }
  if (dropped.empty()) return false;
  // Must come before the drafts are replaced: the revision covers them, so afterwards a usable
  // undo would look stale.
  auto token = QV_TRY(current_undo_token(edits));
  edits.drafts = std::move(kept);
  // False here does not mean that nothing was removed; the drafts are already gone from the
  // record.
  if (!token) return false;
  const auto& undo_drafts = edits.undo->drafts;
  // Whole drafts are compared, not just originals. With undo drafts [A] and current drafts [A, B],
  // dropping B moves the revision on, while dropping A leaves the old one, so current_undo_token
  // then gives none.
  const bool touches_undo = std::ranges::any_of(
      dropped, [&](const VocabularyDraft& draft) { return std::ranges::find(undo_drafts, draft) != undo_drafts.end(); });
  if (touches_undo) return false;
  edits.undo->expected_revision = QV_TRY(vocabulary_edits_revision(edits));
  return true;
}

core::Status record_vocabulary_undo(VocabularyEdits& edits, const VocabularyEdits& before,
                                    std::optional<VocabularyKindUndo> kind_change) {
  auto revision = QV_TRY(vocabulary_edits_revision(edits));
  // The revision does not cover a kind change, so equal revisions prove "nothing happened" only
  // without one.
  if (!kind_change) {
    auto before_revision = QV_TRY(vocabulary_edits_revision(before));
    if (before_revision == revision) {
      edits.undo.reset();
      return {};
    }
  }
  // The correction fields stay empty, as current_undo_token requires, so the new undo is usable at
  // once. It replaces any earlier undo.
  VocabularyUndo undo;
  undo.drafts = before.drafts;
  undo.removed = before.removed;
  undo.groups = before.groups;
  undo.spelling_projection = before.spelling_projection;
  undo.expected_revision = std::move(revision);
  undo.action_id = core::new_uuid();
  undo.kind_change = std::move(kind_change);
  edits.undo = std::move(undo);
  return {};
}

// Call it after record_vocabulary_undo, which installs a fresh undo with an empty added list.
void set_undo_added_spelling(VocabularyEdits& edits, std::optional<std::string> spelling) {
  if (!edits.undo) return;
  edits.undo->added.clear();
  if (spelling) edits.undo->added.push_back(std::move(*spelling));
}

}  // namespace quorvil::meeting_vocabulary
