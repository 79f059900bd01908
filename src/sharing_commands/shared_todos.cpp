/*
 * Reads a meeting's to-dos and rewrites their utterances for a package. The stored list decides
 * which to-dos exist and in what order; the latest to-do list artifact only overlays status and
 * completion time by id. Packing then uses the line maps built by `build_shared_session_package`,
 * and drops an utterance that no longer resolves while keeping its to-do.
 */
#include "sharing_commands/shared_todos.h"

#include <fmt/format.h>

#include <unordered_map>

#include "artifacts/artifact_store.h"
#include "sharing/package_validation.h"
#include "sharing_commands/storage_text.h"
#include "storage/account_scope.h"
#include "todos/todo_list_artifact.h"
#include "todos/todo_store.h"

namespace quorvil::sharing_commands {
namespace {

// The to-dos of the meeting's latest to-do list artifact, none when it has none.
core::Result<std::optional<std::vector<todos::IpcTodoItem>>> artifact_todos(std::string_view session_id) {
  // The listing covers the whole account, so both loops below filter by the meeting's id.
  auto listing = artifacts::list_artifacts(storage::account_artifacts_dir());
  if (!listing) return core::fail(fmt::format(fmt::runtime(kUnreadableArtifacts), listing.error().display()));
  for (const auto& unreadable : listing->unreadable) {
    // An unreadable artifact of this meeting refuses the share whatever its type; those of other
    // meetings do not matter.
    if (unreadable.workspace_id == session_id) return core::fail(std::string(kRepairArtifact));
  }
  const artifacts::Artifact* latest = nullptr;
  for (const auto& artifact : listing->artifacts) {
    if (artifact.type != artifacts::ArtifactType::TodoList || artifact.workspace_id != session_id) continue;
    // On equal versions the later entry wins: of versions 1, 3, 3 the second 3 is taken. The
    // pointer stays valid because `listing` is not changed afterwards.
    if (!latest || artifact.version >= latest->version) latest = &artifact;
  }
  if (!latest) return std::nullopt;
  auto items = todos::parse_todo_list_payload(latest->payload);
  if (!items) return core::fail(std::string(kInvalidTodoArtifact));
  return items;
}

// Either sign is enough: a non-empty file list, or an attribution that speaks of a file. An empty
// list does not count.
bool names_a_file(const todos::IpcTodoItem& item) {
  using todos::TodoAttribution;
  if (item.target_files && !item.target_files->empty()) return true;
  return item.attribution == TodoAttribution::File || item.attribution == TodoAttribution::NeedsFile;
}

// A line id stays; a passage reference on a line becomes the passage moved onto the corrected
// line; anything else gives none. Then the line's shared id.
std::optional<std::string> shared_utterance(const std::string& utterance, const LineTexts& uncorrected,
                                            const LineTexts& corrected,
                                            const std::vector<vocabulary::CorrectionNote>& notes,
                                            const LineMap& shared_ids) {
  // Tried first, so text that is exactly a line's id is treated as that line and is not parsed as
  // a passage.
  if (uncorrected.contains(utterance)) return remap_line_reference(utterance, shared_ids);
  auto reference = sharing::parse_passage_reference(utterance);
  if (!reference) return std::nullopt;
  auto line = uncorrected.find(std::string(reference->line_id));
  if (line == uncorrected.end()) return std::nullopt;
  // Offsets count UTF-16 units while the text is held in bytes: "é" is one unit but two UTF-8
  // bytes, an emoji such as "😀" two units but four bytes. The quote is cut from the uncorrected
  // text, which the offsets refer to.
  auto quote = utf16_slice(line->second, reference->start, reference->end);
  if (!quote) return std::nullopt;
  summary::CitationPassage passage{line->first, reference->start, reference->end, std::move(*quote)};
  auto moved = reanchor_passage(passage, uncorrected, corrected, notes);
  if (!moved) return std::nullopt;
  // The reference is rebuilt with the stored line id, for example "l1#passage:4:9", because the
  // remapping looks lines up by that id.
  return remap_line_reference(fmt::format("{}#passage:{}:{}", moved->line_id, moved->start_utf16, moved->end_utf16),
                              shared_ids);
}

}  // namespace

core::Result<std::vector<todos::IpcTodoItem>> read_shared_todos(const storage::StorageRoot& root,
                                                                std::string_view session_id) {
  auto overlay = QV_TRY(artifact_todos(session_id));
  auto listed = QV_TRY(stored(todos::read_session_todos(root, session_id)));
  if (overlay) {
    std::unordered_map<std::string, const todos::IpcTodoItem*> by_id;
    // The map points into `overlay`, which stays unchanged while it is used. For a repeated id the
    // first item counts.
    for (const auto& item : *overlay) by_id.emplace(item.id, &item);
    for (auto& item : listed) {
      auto partner = by_id.find(item.id);
      // A to-do missing from the artifact keeps its stored status, and one found only in the
      // artifact is not added.
      if (partner == by_id.end()) continue;
      item.status = partner->second->status;
      item.completed_at = partner->second->completed_at;
    }
  }
  // Runs after the overlay, so the artifact decides: stored as executing but finished in the
  // artifact passes, the reverse is refused.
  for (const auto& item : listed) {
    if (item.status == todos::TodoStatus::Executing) return core::fail(std::string(kFinishRunningTasks));
  }
  return listed;
}

std::vector<sharing::SharedTodo> package_todos(const std::vector<todos::IpcTodoItem>& items,
                                               const LineTexts& uncorrected, const LineTexts& corrected,
                                               const std::vector<vocabulary::CorrectionNote>& notes,
                                               const LineMap& shared_ids) {
  std::vector<sharing::SharedTodo> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    // The values are matched to the fields by position; the empty braces are the utterances,
    // filled in below.
    sharing::SharedTodo todo{item.id, item.description, item.status, item.priority, {}, item.created_at,
                             item.completed_at, names_a_file(item)};
    for (const auto& utterance : item.utterances) {
      auto shared = shared_utterance(utterance, uncorrected, corrected, notes, shared_ids);
      if (shared) todo.utterances.push_back(std::move(*shared));
    }
    out.push_back(std::move(todo));
  }
  return out;
}

}  // namespace quorvil::sharing_commands
