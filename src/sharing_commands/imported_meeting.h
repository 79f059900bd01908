// Writing a shared package as a meeting of the account: every file made in a private staging
// folder through the store's own writers, flushed, and the finished meeting folder moved into
// the sessions folder with one rename that never replaces anything.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "sharing/shared_package.h"
#include "storage/storage_root.h"

namespace quorvil::sharing_commands {

inline constexpr std::string_view kDestinationExists = "Import destination already exists";
inline constexpr std::string_view kPrivateImport = "private_session_import";
inline constexpr std::string_view kPublicImport = "public_artifact_import";

// Where a package came from: the key a later import of the same source is recognised by
// (stored as `deliveryId` in "data/shared_import.json") and the descriptor kept beside it.
struct ImportSource {
  std::string key;
  core::Json descriptor;
};

// "public_artifact_import" for a descriptor object with `publicShareId`, else
// "private_session_import".
std::string_view import_kind(const core::Json& descriptor);

// "data/shared_import.json": compact, members in the order of the record.
std::string shared_import_record(const sharing::SharedSessionPackage& package, const ImportSource& source);

struct ImportPlaces {
  std::filesystem::path staging;           // a fresh folder of its own
  std::filesystem::path destination_root;  // the account's sessions folder
  storage::StorageRoot sessions_root;      // the store's base the meeting is finally saved under
  std::filesystem::path artifacts_dir;     // the account's artifacts
};

// The new meeting's id, or the first failure's text. Blocking.
core::Result<std::string> write_imported_session(const ImportPlaces& places, const sharing::SharedSessionPackage& package,
                                                 const ImportSource& source);

}  // namespace quorvil::sharing_commands
