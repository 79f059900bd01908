/*
 * Turns the end of a successful to-do run into stored artifacts, edit records and the to-do's
 * response. record_execution_success drives it: it narrows the backups to the targets that
 * changed, has a snapshot and a diff artifact made for each, and passes their references on as the
 * inputs of one result artifact. It then records edits in three passes, over the backups, the
 * staged targets and the files the reply names. One set of paths runs through the passes, so a
 * later pass skips a file an earlier one dealt with. The response is written last, and a step that
 * fails does not stop those after it.
 */
#include "todo_commands/execution_records.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "agent/agent_http.h"
#include "artifacts/artifact_store.h"
#include "chat/files_modified.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "sessions/edited_file_recording.h"
#include "storage/account_scope.h"
#include "todos/attached_file_target.h"
#include "todos/todo_changes.h"
#include "todos/todo_events.h"

namespace quorvil::todo_commands {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kRecordsLog = "quorvil::todo_commands::execute_todo";

// The file as text for the change artifacts: its bytes when they are UTF-8, else empty (an
// office document or a picture is named by its lengths only). A missing file is empty.
struct FileText {
  // Empty for a missing file, an empty file and a file that is not UTF-8 alike, so emptiness alone
  // does not say which it was.
  std::string text;
  // Byte count, kept for files that are not text too; a missing file has 0, as an empty one does.
  std::size_t length = 0;
};
FileText file_text(const std::string& path) {
  auto bytes = core::read_text_file(path);
  if (!bytes) return {};
  // The size is taken while the bytes are still in place; the next line may move them out.
  FileText read{std::string(), bytes->size()};
  if (core::is_valid_utf8(*bytes)) read.text = std::move(*bytes);
  return read;
}

core::Json artifact_metadata(const std::string& todo_id) {
  return core::Json{{"source", "skills_execute"}, {"todoId", todo_id}};
}

// Stores one artifact and gives back a reference that carries `role`, ready to be the input of
// another artifact. A failure is logged and gives none, so callers go on without this artifact.
std::optional<artifacts::ArtifactRef> create(const ExecutionContext& context, artifacts::ArtifactType type,
                                             core::Json payload, std::vector<artifacts::ArtifactRef> inputs,
                                             const char* role) {
  artifacts::NewArtifact request{context.session_id, type, artifacts::ArtifactCreator::System, std::move(inputs),
                                 std::move(payload), artifact_metadata(context.todo_id)};
  auto created = artifacts::create_artifact(storage::account_artifacts_dir(), std::move(request));
  if (!created) {
    core::log::warn(kRecordsLog, "Could not create an execution artifact", {{"error", created.error().display()}});
    return std::nullopt;
  }
  return artifacts::ArtifactRef{created->id, created->version, role};
}

// What the changed targets leave for the result artifact. `modified` and `files` get one entry per
// target in the same order, while `refs` lacks the artifacts that could not be stored, so its
// positions do not match the other two.
struct ChangedFiles {
  std::vector<std::string> modified;
  core::Json files = core::Json::array();
  std::vector<artifacts::ArtifactRef> refs;
};

// Works through the changed targets one by one: compare with the backup, copy to the output
// folder, then store snapshot and diff. A failed copy or artifact leaves a gap in the result but
// the target is still listed.
ChangedFiles record_changed_targets(const ExecutionContext& context, const std::vector<TargetBackup>& records) {
  ChangedFiles changed;
  for (const auto& record : records) {
    FileText before = file_text(record.backup);
    FileText after = file_text(record.target);
    // Two texts are compared as they were read; only files that are not text are hashed again.
    const bool both_text = !before.text.empty() && !after.text.empty();
    // Lengths are compared first, so files of different size are never hashed here. Two pictures
    // of 5 bytes each have equal lengths and empty texts, so their digests decide. Two texts of
    // 120 bytes with different words are not the same and give "changed: 120 -> 120".
    const bool same = before.length == after.length &&
                      (both_text ? before.text == after.text : file_digest(record.backup) == file_digest(record.target));
    const std::string summary = same ? "no changes" : fmt::format("changed: {} -> {}", before.length, after.length);
    // Stays JSON null when the copy is skipped or fails, so a path in the result means that the
    // copy succeeded.
    core::Json copy_path = nullptr;
    const std::string name = fs::path(record.target).filename().string();
    // A path that ends in a slash has an empty file name, and "." or ".." would make the
    // destination a folder instead of a file in it.
    if (!name.empty() && name != "." && name != "..") {
      const std::string destination = (fs::path(context.output_dir) / name).string();
      if (auto copied = copy_artifact_source(record.target, destination)) {
        copy_path = destination;
      } else {
        agent::stdout_line(fmt::format("[execute_todo] failed to copy edited file to output_dir: {} -> {} ({})", record.target,
                               destination, copied.error().message));
      }
    }
    if (auto ref = create(context, artifacts::ArtifactType::FileSnapshot,
                          {{"file", record.target}, {"backupPath", record.backup}}, {}, "file_snapshot")) {
      changed.refs.push_back(*ref);
    }
    // The texts are moved into the diff here, so the comparison and the summary must come before.
    // The lengths are separate numbers and stay valid for the entry below.
    core::Json diff{{"diffFormat", "beforeAfter"}, {"file", record.target}, {"summary", summary},
                    {"before", std::move(before.text)}, {"after", std::move(after.text)}};
    if (auto ref = create(context, artifacts::ArtifactType::FileDiff, std::move(diff), {}, "file_diff")) {
      changed.refs.push_back(*ref);
    }
    changed.modified.push_back(record.target);
    changed.files.push_back({{"file", record.target},
                             {"outputCopyPath", copy_path},
                             {"summary", summary},
                             {"beforeLength", before.length},
                             {"afterLength", after.length}});
  }
  return changed;
}

// Stores one undoable edit and then announces it. The strings are taken by value so that they live
// as long as the coroutine; `context` is a reference and must outlive the wait. `kind` goes to the
// log only.
core::Task<void> record_edit(const ExecutionContext& context, std::string path, std::string backup,
                             std::string summary, std::string_view kind) {
  // Logged before `path` is moved into the record.
  core::log::info(kRecordsLog, fmt::format("[dev-499] edit episode ({}) run_id={} todo_id={} file={}", kind,
                                       debug_form(context.run_id), context.todo_id, path));
  auto record = sessions::new_edited_file_record(std::move(path), std::move(backup), context.todo_id);
  record.edit_summary = std::move(summary);
  auto stored = co_await sessions::record_edited_file_for_session(*context.manager, context.storage,
                                                                  context.session_id, record);
  // Returning here keeps the events back, so no listener is told of an edit that was not stored.
  if (!stored) {
    core::log::warn(kRecordsLog, "Could not store an edit record", {{"error", stored.error().message()}});
    co_return;
  }
  (void)sessions::emit_file_edited(context.app, record);
  if (context.run_id) (void)sessions::emit_run_file_edited(context.app, *context.run_id, context.session_id, record);
}

// The error_code form keeps a failed lookup from throwing. A missing path gives false; a folder
// gives true, as the kind of entry is not tested.
bool metadata_readable(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec));
}

}  // namespace

std::string debug_form(const std::optional<std::string>& value) {
  return value ? fmt::format("Some(\"{}\")", *value) : std::string("None");
}

core::Status copy_artifact_source(const std::string& from, const std::string& to) {
  std::error_code ec;
  // Resolves symbolic links, so the checks below look at the real file. A missing source ends here
  // with the system's message.
  const fs::path source = fs::canonical(from, ec);
  if (ec) return core::fail(ec.message());
  struct stat source_stat {};
  if (::stat(source.c_str(), &source_stat) != 0) return core::fail(std::error_code(errno, std::generic_category()).message());
  if (!S_ISREG(source_stat.st_mode)) return core::fail("Artifact source must be a regular file");
  // A destination that does not exist yet is the usual case and goes on to the copy. A missing
  // parent folder passes as well and comes back as the error of copy_file.
  const fs::path destination = fs::canonical(to, ec);
  if (!ec) {
    if (destination == source) return {};
    struct stat destination_stat {};
    if (::stat(destination.c_str(), &destination_stat) != 0) {
      return core::fail(std::error_code(errno, std::generic_category()).message());
    }
    // Two hard links have different canonical paths but the same device and inode. copy_file
    // reports an error when both names mean one file, so this counts as already done.
    if (destination_stat.st_dev == source_stat.st_dev && destination_stat.st_ino == source_stat.st_ino) return {};
  } else if (ec != std::errc::no_such_file_or_directory) {
    return core::fail(ec.message());
  }
  fs::copy_file(source, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return core::fail(ec.message());
  return {};
}

core::Task<void> record_execution_success(const ExecutionContext& context, std::string reply) {
  // The targets are read and hashed once after the turn, for the artifacts and the records.
  const std::vector<TargetBackup> changed_records = changed_target_records(context.backups);
  const std::set<std::string> changed_paths = target_path_set(changed_records);
  ChangedFiles changed = record_changed_targets(context, changed_records);
  // Built after the artifacts of the targets, because their references become its inputs. The
  // message is the whole reply, with its block of modified files still in it.
  core::Json result{{"success", true},
                    {"message", reply},
                    {"modifiedFiles", changed.modified},
                    {"files", std::move(changed.files)},
                    {"executor", "opencode"},
                    {"outputDir", context.output_dir},
                    {"backupDir", context.backup_dir}};
  (void)create(context, artifacts::ArtifactType::ExecutionResult, std::move(result), std::move(changed.refs), "");

  std::set<std::string> recorded;
  for (const auto& backup : context.backups) {
    // Unchanged targets are entered too; otherwise a reply that names one would get it an edit
    // record in the last pass.
    recorded.insert(backup.target);
    if (!changed_paths.contains(backup.target)) {
      core::log::info(kRecordsLog, fmt::format("[dev-499] unchanged target, no edit record run_id={} todo_id={} file={}",
                                           debug_form(context.run_id), context.todo_id, backup.target));
      continue;
    }
    co_await record_edit(context, backup.target, backup.backup, reply, "backed-up target");
  }
  for (const auto& target : context.staged_targets) {
    // A staged target that the agent never made does not exist and is skipped. One that had a
    // backup was settled in the first pass.
    if (recorded.contains(target) || !metadata_readable(target)) continue;
    recorded.insert(target);
    co_await record_edit(context, target, "", reply, "newly created");
  }
  for (const auto& entry : chat::parse_files_modified_block(reply)) {
    if (chat::is_office_package_part(entry.path)) continue;
    // Separators are normalized before the lookup, since the set compares paths as plain text.
    const std::string path = todos::normalize_path_separators(entry.path);
    if (recorded.contains(path) || !metadata_readable(path)) continue;
    // The agent's text is no proof: only files in the meeting's output folder are recorded.
    if (!chat::is_recordable_edit_path(path, context.output_dir, {})) continue;
    recorded.insert(path);
    // The backup path is the one the reply gives. An entry without a summary of its own gets the
    // whole reply.
    co_await record_edit(context, path, entry.backup_path, entry.summary.empty() ? reply : entry.summary,
                         "files_modified");
  }

  const std::string response(core::trim(chat::strip_files_modified_block(reply)));
  // A reply that held nothing but the block leaves the to-do's earlier response as it was.
  if (response.empty()) co_return;
  todos::TodoFieldChanges changes;
  changes.response = response;
  auto updated = co_await context.manager->update_todo_fields(context.session_id, context.todo_id, std::move(changes));
  if (updated) (void)todos::emit_todo_updated(context.app, *updated, context.session_id);
}

}  // namespace quorvil::todo_commands
