// Whether the meeting a check recorded lies where the check's own isolated store keeps it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "storage/storage_root.h"

namespace quorvil::selfcheck {

// The configured sessions root is <root>/sessions and the store's folder of the meeting is
// <root>/sessions/<account folder>/<id>, its canonical path, with no link on the way.
bool meeting_folder_private(const std::filesystem::path& root, const storage::StorageRoot& store,
                            std::int64_t account, std::string_view id);

}  // namespace quorvil::selfcheck
