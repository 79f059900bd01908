/*
 * Answers an import with the meeting that already holds its source key, or writes a new one
 * through a staging folder. The package is checked before any file is touched. Both the search and
 * the clearing of old staging rely on the caller's import lock: without it, two imports of one key
 * could both find nothing, and one could delete the other's staging.
 */
#include "sharing_commands/shared_import.h"

#include <nlohmann/json.hpp>

#include "core/ids.h"
#include "core/json.h"
#include "sessions/session_listing.h"
#include "sharing/package_validation.h"
#include "sharing_commands/sharing_request.h"

namespace quorvil::sharing_commands {
namespace {

// The meeting whose "data/shared_import.json" names the source; unreadable files are passed by.
core::Result<std::optional<std::string>> earlier_import(const storage::StorageRoot& root, std::string_view key) {
  auto listed = sessions::list_session_metadata(root, std::nullopt);
  // A failed listing ends the import; treating it as "not found" could import the same source
  // twice.
  if (!listed) return std::unexpected(listed.error().to_error());
  for (const auto& meeting : *listed) {
    auto record = core::read_json_file(storage::session_data_dir(root, meeting.id) / "shared_import.json");
    if (!record || !record->is_object()) continue;
    auto id = record->find("deliveryId");
    if (id != record->end() && id->is_string() && id->get_ref<const std::string&>() == key) return meeting.id;
  }
  return std::nullopt;
}

// What a killed import left: nothing under ".imports" belongs to a running import, as only
// the import lock's holder writes there.
void clear_left_staging(const std::filesystem::path& imports) {
  // A missing folder sets `error` and the loop does not run. An entry that cannot be removed is
  // passed over.
  std::error_code error;
  for (std::filesystem::directory_iterator it(imports, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

}  // namespace

core::AsyncMutex& import_lock() {
  // Built on first use, and shared by every caller in the process.
  static core::AsyncMutex lock;
  return lock;
}

core::Result<std::string> import_shared_package(const storage::StorageRoot& sessions_root,
                                                const sharing::SharedSessionPackage& package, const ImportSource& source,
                                                const std::filesystem::path& artifacts_dir) {
  QV_TRY(sharing::validate_shared_session_package(package));
  // Without notes there is no summary text to carry old names, so the flag alone does not refuse
  // the import.
  if (package.summary_speaker_names_stale && !package.notes.empty()) return core::fail(std::string(kStaleSummary));
  if (auto found = QV_TRY(earlier_import(sessions_root, source.key))) return std::move(*found);

  const auto destination = storage::scoped_sessions_root_or_unscoped(sessions_root);
  const auto imports = destination / kImportsFolder;
  clear_left_staging(imports);
  // A new id for each attempt, so leftovers that could not be removed do not collide with it.
  const auto staging = imports / core::new_uuid();
  std::error_code error;
  std::filesystem::create_directories(staging, error);
  if (error) return core::fail(error.message());

  ImportPlaces places{staging, destination, sessions_root, artifacts_dir};
  auto written = write_imported_session(places, package, source);
  std::error_code ignored;
  // Runs after success and failure alike. Its error is ignored so that a failed cleanup does not
  // replace the result of the write.
  std::filesystem::remove_all(staging, ignored);
  return written;
}

}  // namespace quorvil::sharing_commands
