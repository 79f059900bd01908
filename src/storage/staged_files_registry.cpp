/*
 * Turns the staging registry into text and back, and checks its rules. load_staged_files goes
 * through parse_staged_files, which settles only the JSON shape. A caller that relies on the
 * entries has to run check_staged_files as well, as stage_source_file does, because loading does
 * not.
 */
#include <set>

#include "core/json.h"
#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/json_write.h"
#include "core/unicode_case.h"
#include "storage/session_record.h"
#include "storage/staged_files.h"

namespace quorvil::storage {

namespace fs = std::filesystem;

std::string staged_files_text(const StagedFiles& registry) { return core::to_pretty_json(core::to_json_value(registry)); }

// The two steps catch different faults: the first malformed text and repeated keys, the second
// keys and values that do not fit the fields, such as a version of 256.
StorageResult<StagedFiles> parse_staged_files(std::string_view text) {
  auto value = core::parse_json_unique_keys(text);
  if (!value) return std::unexpected(SessionStorageError::json(value.error().message));
  auto registry = core::read_json<StagedFiles>(*value);
  if (!registry) return std::unexpected(SessionStorageError::json(registry.error().message));
  return std::move(*registry);
}

StorageResult<StagedFiles> load_staged_files(const fs::path& meeting_folder) {
  auto path = meeting_folder / "data" / kStagedFilesName;
  auto exists = regular_file_exists(path);
  if (!exists) return std::unexpected(exists.error());
  // The default has version 1 and no entries, so it passes check_staged_files.
  if (!*exists) return StagedFiles{};
  auto text = read_utf8_file(path);
  if (!text) return std::unexpected(text.error());
  return parse_staged_files(*text);
}

// The version first, then every entry in order: a plain name, an absolute source, no source
// twice and no two names equal up to case.
StorageStatus check_staged_files(const StagedFiles& registry) {
  if (registry.version != 1) return std::unexpected(SessionStorageError::invalid_path("Unknown staging registry version"));
  // Sources are compared exactly and names in lower case: /u/A and /u/a are two sources, but
  // "Notes.txt" and "notes.txt" clash.
  std::set<std::string> sources;
  std::set<std::string> names;
  for (const auto& entry : registry.files) {
    bool plain = is_plain_path_component(entry.file_name);
    bool absolute = !entry.source.empty() && entry.source.front() == '/';
    if (!plain || !absolute || !sources.insert(entry.source).second ||
        !names.insert(core::to_lower_unicode(entry.file_name)).second) {
      return std::unexpected(SessionStorageError::invalid_path("Invalid or ambiguous staging ownership registry"));
    }
  }
  return {};
}

}  // namespace quorvil::storage
