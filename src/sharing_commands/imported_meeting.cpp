/*
 * Builds a complete meeting in a staging folder and then makes it appear in the sessions folder in
 * one step. The converted_ functions translate the package's lines, to-dos, citations and notes
 * into the store's types; all references to lines go through the one LineMap made from the
 * transcript. The write_ functions save the results, and write_imported_session fixes their order.
 * The to-do artifact is the exception to staging: it goes straight to the account's artifacts
 * folder. move_into_place flushes the staged folder before renaming it, so the step that publishes
 * the meeting comes after its contents are on the disk.
 */
#include "sharing_commands/imported_meeting.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>

#include "artifacts/artifact_store.h"
#include "core/clock.h"
#include "core/file_io.h"
#include "core/ids.h"
#include "sessions/session_creation.h"
#include "sessions/session_notes.h"
#include "sessions/speaker_state_commit.h"
#include "sharing_commands/line_references.h"
#include "sharing_commands/storage_text.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/file_replace.h"
#include "storage/session_record.h"
#include "storage/speaker_names.h"
#include "storage/transcript_store.h"
#include "summary/citations_rewrite.h"
#include "summary/speaker_labels.h"
#include "summary/summary_publication.h"
#include "todos/todo_store.h"

namespace quorvil::sharing_commands {
namespace {

using storage::SessionStorageError;
using storage::StorageRoot;

// Gives each line its new id and marks it final. `map` must have been built from this same
// transcript, since at() throws for an id it does not hold.
std::vector<storage::TranscriptLine> converted_lines(const sharing::SharedSessionPackage& package, const LineMap& map,
                                                     std::string_view source_key) {
  std::vector<storage::TranscriptLine> lines;
  lines.reserve(package.transcript.size());
  for (const auto& shared : package.transcript) {
    storage::TranscriptLine line;
    line.id = map.at(shared.id);
    line.timestamp = shared.timestamp;
    line.end_timestamp = shared.end_timestamp;
    line.speaker = shared.speaker;
    line.text = shared.text;
    line.is_final = true;
    // The speaker is read from the package's id, not from the new one: "U001" no longer says who
    // spoke.
    line.speaker_identity = shared_speaker_identity(shared.id, source_key);
    lines.push_back(std::move(line));
  }
  return lines;
}

// One manual name per speaker, from the first of its lines whose label is a name.
core::Status write_speaker_names(const StorageRoot& root, std::string_view id,
                                 const std::vector<storage::TranscriptLine>& lines) {
  // Held over the load, the additions and the write, so that no other holder of the lock can
  // change the names in between and have its change overwritten.
  std::lock_guard lock(storage::speaker_storage_lock());
  auto names = QV_TRY(stored(storage::load_speaker_names(root, id)));
  for (const auto& line : lines) {
    if (!line.speaker_identity || !line.speaker) continue;
    const auto& label = *line.speaker;
    // A label that only repeats the provider's speaker id, or is a placeholder, says nothing about
    // the name. It is passed over, and a later line of the same speaker may still supply one.
    if (label == line.speaker_identity->provider_speaker_id || summary::is_placeholder_speaker_label(label)) continue;
    bool named = false;
    // Looks through the loaded assignments and those added in this loop alike, so an identity
    // keeps its first name. If its lines say "Ann" and then "Anna", "Ann" stays.
    for (const auto& assignment : names.assignments) named = named || assignment.identity == *line.speaker_identity;
    if (named) continue;
    // A label that looks like a name but fails validation ends the whole import; it is not skipped
    // like a placeholder.
    auto name = summary::validate_speaker_name(label);
    if (!name) return std::unexpected(session_storage_error_text(SessionStorageError::invalid_path(name.error().message)));
    names.assignments.push_back({*line.speaker_identity, storage::DecisionKind::Manual, std::move(*name), std::nullopt});
  }
  auto path = storage::session_data_dir(root, id) / "speaker_names.json";
  return stored(storage::write_file_atomic(path, storage::serialize_speaker_names(names)));
}

// Numbers the to-dos by position, T001 first, whatever ids they had before, and carries over
// status, priority and times.
std::vector<todos::IpcTodoItem> converted_todos(const sharing::SharedSessionPackage& package, const LineMap& map) {
  std::vector<todos::IpcTodoItem> items;
  items.reserve(package.todos.size());
  for (std::size_t i = 0; i < package.todos.size(); ++i) {
    const auto& shared = package.todos[i];
    auto item = todos::new_todo_item(numbered_id('T', i + 1), shared.description);
    item.status = shared.status;
    item.priority = shared.priority;
    item.created_at = shared.created_at;
    item.completed_at = shared.completed_at;
    for (const auto& utterance : shared.utterances) {
      // A reference that leads to no line of the transcript is dropped, and the to-do itself
      // stays.
      if (auto remapped = remap_line_reference(utterance, map)) item.utterances.push_back(std::move(*remapped));
    }
    // The file a to-do depended on did not travel with the package, so the item is marked as
    // needing it and grouped under a text that says why.
    if (shared.omitted_file_dependency) {
      item.attribution = todos::TodoAttribution::NeedsFile;
      item.group_key = "File not included in shared session";
    } else {
      item.attribution = todos::TodoAttribution::None;
    }
    items.push_back(std::move(item));
  }
  return items;
}

// Works on a copy of the package's citations and changes only the line references in it. The two
// kinds are treated differently: an unknown entry in `line_ids` is dropped, while a passage must
// name a line of the transcript, because at() throws otherwise.
std::vector<summary::SummaryCitationItem> converted_citations(const sharing::SharedSessionPackage& package,
                                                              const LineMap& map) {
  std::vector<summary::SummaryCitationItem> items = package.summary_citations;
  for (auto& item : items) {
    std::vector<std::string> ids;
    for (const auto& line_id : item.line_ids) {
      if (auto remapped = remap_line_reference(line_id, map)) ids.push_back(std::move(*remapped));
    }
    item.line_ids = std::move(ids);
    if (!item.passages) continue;
    for (auto& passage : *item.passages) passage.line_id = map.at(passage.line_id);
  }
  return items;
}

// Note ids join the meeting's id and the position counted from 0, so the first note of meeting "m"
// is "note-m-0". The texts, the edited mark and both times are taken over as they are.
std::vector<summary::MeetingNote> converted_notes(const sharing::SharedSessionPackage& package, std::string_view id) {
  std::vector<summary::MeetingNote> notes;
  notes.reserve(package.notes.size());
  for (std::size_t i = 0; i < package.notes.size(); ++i) {
    const auto& shared = package.notes[i];
    notes.push_back({fmt::format("note-{}-{}", id, i), std::string(id), shared.content, shared.is_edited,
                     shared.created_at, shared.updated_at});
  }
  return notes;
}

// The notes, the summary's speaker revision and the citations, all against one read of the
// meeting's speaker state: none of them changes the names or the lines that state holds, and
// the transcript is the largest file an import reads.
core::Status write_summary_files(const StorageRoot& root, std::string_view id,
                                 const sharing::SharedSessionPackage& package, const LineMap& map) {
  // Notes and citations are converted before the speaker state is opened, so the callback has only
  // the writing left to do.
  const auto notes = converted_notes(package, id);
  const auto citations = converted_citations(package, map);
  auto publish = [&](const speaker_evidence::SpeakerState& state, const StorageRoot& pinned) -> storage::StorageStatus {
    // A package without notes publishes none, but the revision and the citations are still
    // written, even when the citation list is empty. The first step that fails ends the callback
    // and the later ones do not run.
    if (!notes.empty()) {
      if (auto published = sessions::publish_session_notes(pinned, id, notes, state); !published) return published;
    }
    if (auto revision = summary::record_summary_speaker_revision(pinned, id); !revision) return revision;
    return summary::rewrite_summary_citations_file(pinned, id, citations, state.names, state.lines);
  };
  return stored(speaker_evidence::with_consistent_speaker_state(root, id, publish));
}

core::Status system_error(std::error_code code) { return core::fail(code.message()); }

core::Status write_import_record(const StorageRoot& root, std::string_view id,
                                 const sharing::SharedSessionPackage& package, const ImportSource& source) {
  auto path = storage::session_data_dir(root, id) / "shared_import.json";
  auto written = storage::write_file_atomic(path, shared_import_record(package, source));
  if (!written) return core::fail(written.error().detail());
  return core::ok();
}

// Saves the to-dos a second time, as an artifact tied to the meeting by `workspace_id`. An empty
// list still makes an artifact.
core::Status write_todo_artifact(const std::filesystem::path& artifacts_dir, std::string_view id,
                                 const std::vector<todos::IpcTodoItem>& items, const ImportSource& source) {
  artifacts::NewArtifact artifact;
  artifact.workspace_id = std::string(id);
  artifact.type = artifacts::ArtifactType::TodoList;
  artifact.created_by = artifacts::ArtifactCreator::User;
  artifact.payload = core::Json::object();
  artifact.payload["todos"] = todos::todo_items_to_json(items);
  // The number after the last one converted_todos gave out: three items end at T003, so this is 4,
  // and for no items it is 1.
  artifact.payload["nextTodoId"] = items.size() + 1;
  artifact.payload["source"] = import_kind(source.descriptor);
  artifact.metadata = nullptr;
  auto created = artifacts::create_artifact(artifacts_dir, std::move(artifact));
  if (!created) return core::fail(fmt::format("Unable to save imported todos: {}", created.error().display()));
  return core::ok();
}

// Every file and folder of the meeting on the disk before the rename makes it visible.
core::Status flush_tree(const std::filesystem::path& folder) {
  std::error_code error;
  // Files come first, opened one by one because flushing needs a descriptor. A failed step of the
  // iterator ends the loop with its code left in `error`, which is why that is looked at again
  // after the loop.
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    auto fd = core::open_retrying(it->path(), O_RDONLY | O_CLOEXEC);
    if (fd.get() < 0) return system_error(core::last_system_error());
    if (auto flushed = core::flush_to_disk(fd.get())) return system_error(flushed);
  }
  if (error) return system_error(error);
  // Flushing a file does not by itself secure its name in the folder that holds it, so a second
  // walk flushes the folders.
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_directory(error)) continue;
    if (auto flushed = core::flush_folder(it->path())) return system_error(flushed);
  }
  if (error) return system_error(error);
  // The walk yields what is inside `folder` but not `folder` itself, whose own entries need the
  // same care.
  if (auto flushed = core::flush_folder(folder)) return system_error(flushed);
  return core::ok();
}

// Publishes the finished folder under its final name without touching anything that is already
// there. Both paths must be on one file system, since a rename cannot cross to another.
core::Status move_into_place(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  // symlink_status does not follow links, so even a link that leads nowhere counts as occupied. A
  // status that cannot be read is refused with the same text. Asking here spares the flush when
  // the answer is already no.
  if (std::filesystem::symlink_status(to, error).type() != std::filesystem::file_type::not_found) {
    return core::fail(std::string(kDestinationExists));
  }
  QV_TRY(flush_tree(from));
  // The destination may have appeared since the check above. RENAME_NOREPLACE makes the kernel
  // test and rename in one step, and its "file exists" gets the same text as the early check.
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    auto code = core::last_system_error();
    if (code == std::errc::file_exists) return core::fail(std::string(kDestinationExists));
    return system_error(code);
  }
  // The new name is an entry of the parent folder, so that folder has to reach the disk too.
  if (auto flushed = core::flush_folder(to.parent_path())) return system_error(flushed);
  return core::ok();
}

}  // namespace

std::string_view import_kind(const core::Json& descriptor) {
  return descriptor.is_object() && descriptor.contains("publicShareId") ? kPublicImport : kPrivateImport;
}

// `deliveryId` holds the source's key for public shares as well, where it is a "public:" text and
// not a delivery's id. The correction notes are kept here as a record of the source; this function
// applies none of them.
std::string shared_import_record(const sharing::SharedSessionPackage& package, const ImportSource& source) {
  core::Json corrections = core::Json::array();
  for (const auto& c : package.correction_notes) {
    corrections.push_back({{"original", c.original}, {"corrected", c.corrected}, {"reason", c.reason}});
  }
  core::Json record = core::Json::object();
  record["delivery"] = source.descriptor;
  record["deliveryId"] = source.key;
  record["importedAt"] = core::format_rfc3339_millis(core::now_utc());
  record["meetingDate"] = package.meeting_date;
  record["schemaVersion"] = 1;
  record["sourceCorrectionNotes"] = std::move(corrections);
  return core::to_compact_json(record);
}

// Staged writes come first, the rename after them, and a save through the real sessions root last.
// The first failure ends the import, so a step may rely on those before it having succeeded.
core::Result<std::string> write_imported_session(const ImportPlaces& places, const sharing::SharedSessionPackage& package,
                                                 const ImportSource& source) {
  const auto staging = StorageRoot::fixed(places.staging);
  auto record = QV_TRY(stored(sessions::create_session_storage(staging, "shared-" + core::new_uuid(), false,
                                                               storage::SessionState::Ready)));
  // The folder is named by the id the store put in the record, and this copy names it in every
  // later step.
  const std::string id = record.id;
  // The fresh record takes the package's title and starts with no context files and no session id
  // of the chat engine, then is saved while still in staging.
  record.name = package.title;
  record.context_files.clear();
  record.opencode_session_id.reset();
  QV_TRY(stored(storage::save_session_metadata(staging, record)));

  // One map serves everything below. If the package's third line is "x", then it is U003 in the
  // transcript, in the to-dos and in the citations.
  const LineMap map = build_line_map(package.transcript);
  auto lines = converted_lines(package, map, source.key);
  // Has to come before the commit, which takes `lines` by move and leaves nothing to read names
  // from.
  QV_TRY(write_speaker_names(staging, id, lines));
  QV_TRY(stored(sessions::commit_session_speaker_state(staging, id, std::move(lines))));
  auto items = converted_todos(package, map);
  QV_TRY(stored(todos::save_todos(staging, id, items)));
  // Follows the commit because the citations are written against the names and lines of the
  // meeting's speaker state.
  QV_TRY(write_summary_files(staging, id, package, map));
  QV_TRY(write_import_record(staging, id, package, source));
  QV_TRY(write_todo_artifact(places.artifacts_dir, id, items, source));

  // From here the meeting is visible in the sessions folder, so everything it should contain must
  // be staged by now.
  QV_TRY(move_into_place(places.staging / id, places.destination_root / id));
  // Saves the same record once more, now through the store's own base and no longer through the
  // staging root.
  QV_TRY(stored(storage::save_session_metadata(places.sessions_root, record)));
  return id;
}

}  // namespace quorvil::sharing_commands
