/*
 * Deletes one meeting folder, found by path first and otherwise by scanning the account's root for
 * a session.json with the wanted id. The id is checked before the disk is touched, and at most one
 * folder is removed per call.
 */
#include "storage/session_folder_removal.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/json_depth.h"
#include "storage/session_record.h"

namespace quorvil::storage {
namespace {

namespace fs = std::filesystem;

StorageStatus remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return std::unexpected(SessionStorageError::io(ec));
  return {};
}

// A meeting folder whose session.json is a readable object with this "id".
bool holds_session_id(const fs::directory_entry& entry, std::string_view session_id) {
  std::error_code ec;
  if (!entry.is_directory(ec) || ec) return false;
  auto text = read_utf8_file(entry.path() / "session.json");
  // An unreadable or malformed session.json only means no match, so one damaged folder does not
  // stop the scan.
  if (!text) return false;
  auto parsed = core::parse_json_bounded_or_discarded<nlohmann::json>(*text);
  if (parsed.is_discarded() || !parsed.is_object()) return false;
  auto id = parsed.find("id");
  // The type is tested first because `get_ref` throws on a value that is not a string.
  return id != parsed.end() && id->is_string() && id->get_ref<const std::string&>() == session_id;
}

}  // namespace

StorageStatus remove_session_folder(const StorageRoot& root, std::string_view session_id) {
  auto folder = checked_session_dir_path(root, session_id);
  if (!folder) return std::unexpected(folder.error());
  std::error_code ec;
  if (fs::exists(*folder, ec)) return remove_tree(*folder);

  auto scoped = scoped_storage_root(root);
  if (!scoped) {
    if (scoped.error().kind() == SessionStorageError::Kind::NotSignedIn) return {};
    return std::unexpected(scoped.error());
  }
  if (!fs::exists(*scoped, ec)) return {};
  fs::directory_iterator it(*scoped, ec);
  if (ec) return std::unexpected(SessionStorageError::io(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(SessionStorageError::io(ec));
    // Returns at once, so the iterator is not advanced after the tree under it has changed.
    if (holds_session_id(*it, session_id)) return remove_tree(it->path());
  }
  // A failed `increment` turns the iterator into the end iterator, so the loop stops and the error
  // is picked up here.
  if (ec) return std::unexpected(SessionStorageError::io(ec));
  return {};
}

}  // namespace quorvil::storage
