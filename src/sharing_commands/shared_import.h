// The one import routine behind both share imports: the package checked again, an earlier
// import of the same source answered with its meeting, otherwise the meeting written in a
// staging folder under the sessions folder's ".imports" and moved into place. One import
// runs at a time (the import lock), and each first clears what a killed one left behind.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/async_lock.h"
#include "core/error.h"
#include "sharing/shared_package.h"
#include "sharing_commands/imported_meeting.h"
#include "storage/storage_root.h"

namespace quorvil::sharing_commands {

inline constexpr std::string_view kImportsFolder = ".imports";

// Serialises the imports of the process: taken after the argument checks and before the
// busy check, the network request and every file operation.
core::AsyncMutex& import_lock();

// The meeting id, new or of the earlier import of `source.key`, or the first failure's
// text. Blocking; the caller holds the import lock.
core::Result<std::string> import_shared_package(const storage::StorageRoot& sessions_root,
                                                const sharing::SharedSessionPackage& package, const ImportSource& source,
                                                const std::filesystem::path& artifacts_dir);

}  // namespace quorvil::sharing_commands
