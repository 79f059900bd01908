/*
 * Keeps the list of context files a correction used as a JSON array of paths, and later tells
 * whether that list still matches the session record. Both directions check the id before a path
 * is built from it and require the session record to load. Paths are written as given and only
 * brought to a common form when compared.
 */
#include "vocabulary/context_correction_state.h"

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "storage/capture_recovery.h"
#include "storage/file_replace.h"
#include "storage/session_record.h"

namespace quorvil::vocabulary {
namespace {

constexpr std::size_t kStateFileLimit = 1048576;

std::string normalised(std::string path) {
  for (auto& c : path) {
    if (c == '\\') c = '/';
  }
  // Only a path with a colon as its second character is lower-cased: "C:\Docs\A.txt" becomes
  // "c:/docs/a.txt", while "/Docs/A.txt" keeps its case.
  if (path.size() > 1 && path[1] == ':') path = core::to_lower_ascii(path);
  return path;
}

}  // namespace

bool load_context_correction_state(const storage::StorageRoot& root, std::string_view session_id) {
  if (!storage::is_plain_path_component(session_id)) return false;
  auto record = storage::load_session_metadata(root, session_id);
  if (!record) return false;
  auto bytes = storage::read_regular_file_limited(
      storage::session_dir_path(root, session_id) / "data" / "context_correction.json", kStateFileLimit);
  if (!bytes) return false;
  auto value = core::parse_json(*bytes);
  if (!value || !value->is_array() || value->empty()) return false;
  // Sets make the order of the paths and repeated entries irrelevant to the comparison.
  std::set<std::string> stored;
  for (const auto& element : *value) {
    if (!element.is_string()) return false;
    stored.insert(normalised(element.get<std::string>()));
  }
  std::set<std::string> current;
  for (const auto& path : record->context_files) current.insert(normalised(path));
  return stored == current;
}

bool get_context_correction_applied(std::string session_id) {
  return load_context_correction_state(storage::resolve_sessions_root(), session_id);
}

storage::StorageStatus write_context_correction_state(const storage::StorageRoot& root, std::string_view session_id,
                                                      const std::vector<ParsedFile>& files) {
  if (!storage::is_plain_path_component(session_id)) {
    return std::unexpected(storage::SessionStorageError::invalid_path(std::string(storage::kInvalidSessionId)));
  }
  if (auto record = storage::load_session_metadata(root, session_id); !record) return std::unexpected(record.error());
  auto data = storage::session_data_dir(root, session_id);
  std::error_code ec;
  std::filesystem::create_directories(data, ec);
  if (ec) return std::unexpected(storage::SessionStorageError::io(ec));
  nlohmann::json used = nlohmann::json::array();
  for (const auto& file : files) {
    // A file known by name alone is left out, so the load answers false while the record still
    // lists it. If no file gave text, "[]" is written, which the load also answers with false.
    if (file.quality != ParseQuality::FilenameOnly) used.push_back(file.source_path);
  }
  return storage::write_file_atomic(data / "context_correction.json", used.dump());
}

}  // namespace quorvil::vocabulary
