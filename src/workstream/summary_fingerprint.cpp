/*
 * Reduces the stored inputs of a summary to one comparable text. The inputs are read in a fixed
 * sequence, and the first failure ends the work before anything is hashed. A caller keeps the text
 * from summary_inputs_fingerprint and later hands it to summary_inputs_unchanged, which computes a
 * new one and compares the two.
 */
#include "workstream/summary_fingerprint.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/json.h"
#include "core/sha256.h"
#include "storage/session_record.h"
#include "summary/summary_citations.h"
#include "todos/todo_store.h"
#include "vocabulary/correction_notes.h"
#include "workstream/action_items_store.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;

// The file's bytes; none when it does not exist.
storage::StorageResult<std::optional<std::string>> read_action_items_bytes(const storage::StorageRoot& root,
                                                                           std::string_view session_id) {
  // The id becomes part of a path below, so an unsuitable one is turned away before the file
  // system is touched.
  if (!storage::is_plain_path_component(session_id)) {
    return std::unexpected(storage::SessionStorageError::invalid_path(std::string(storage::kInvalidSessionId)));
  }
  auto scoped = storage::scoped_storage_root(root);
  if (!scoped) return std::unexpected(scoped.error());
  const fs::path path = all_action_items_path(*scoped / session_id);
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  // Absence is tested before the error code, since symlink_status can set the code for a missing
  // file too; in the other order a missing file would be an I/O failure. A dangling link counts as
  // present here and goes on to the read.
  if (status.type() == fs::file_type::not_found) return std::optional<std::string>{};
  if (ec) return std::unexpected(storage::SessionStorageError::io(ec));
  auto bytes = core::read_text_file(path);
  if (!bytes) return std::unexpected(storage::SessionStorageError::io(bytes.error().message));
  return std::optional{std::move(*bytes)};
}

core::Json hashed(std::string_view bytes) { return core::sha256_hex(bytes); }

}  // namespace

storage::StorageResult<std::string> summary_inputs_fingerprint(const storage::StorageRoot& root,
                                                               std::string_view session_id) {
  auto record = storage::load_session_metadata(root, session_id);
  if (!record) return std::unexpected(record.error());
  auto notes = vocabulary::load_merged_correction_notes(root, session_id);
  if (!notes) return std::unexpected(notes.error());
  auto todo_items = todos::read_session_todos(root, session_id);
  if (!todo_items) return std::unexpected(todo_items.error());
  auto action_items = read_action_items_bytes(root, session_id);
  if (!action_items) return std::unexpected(action_items.error());
  auto citations = summary::load_summary_citations(root, session_id);
  if (!citations) return std::unexpected(citations.error());
  auto citations_text = summary::summary_citations_compact(*citations);
  if (!citations_text) return std::unexpected(storage::SessionStorageError::json(citations_text.error().message));

  core::Json parts = core::Json::array();
  // The position of each element is part of the text: reordering these lines makes every
  // fingerprint taken earlier compare as changed.
  parts.push_back(hashed(core::to_compact_json(core::Json(record->context_files))));
  parts.push_back(hashed(core::to_compact_json(vocabulary::correction_notes_to_json(*notes))));
  parts.push_back(hashed(core::to_compact_json(todos::todo_items_to_json(*todo_items))));
  // A missing file gives null while an empty one gives the hash of zero bytes, so creating an
  // empty file counts as a change. This input alone is hashed as stored; the others are serialised
  // from their loaded values.
  parts.push_back(*action_items ? hashed(**action_items) : core::Json(nullptr));
  parts.push_back(hashed(*citations_text));
  return core::to_compact_json(parts);
}

storage::StorageResult<bool> summary_inputs_unchanged(std::string_view earlier, const storage::StorageRoot& root,
                                                      std::string_view session_id) {
  auto now = summary_inputs_fingerprint(root, session_id);
  // A failed read is passed on as an error, so that it is not mistaken for a changed input.
  if (!now) return std::unexpected(now.error());
  return *now == earlier;
}

}  // namespace quorvil::workstream
