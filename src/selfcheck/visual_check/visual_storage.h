// What pins the screen-context check to its check root: the process runs that check, the root
// is absolute and canonical, the meeting store's sessions root is the root's "sessions", and
// an account is signed in.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/error.h"

namespace quorvil::selfcheck {

inline constexpr int kCaptureVisualMode = 3;

// The UI self-check runs the "capture-visual" case (its readback included).
bool is_visual_check_active();

// The signed-in account's id. Codes: "visual_seal_required", "visual_private_storage_required",
// "visual_auth_required".
core::Result<std::int64_t> verify_visual_check_storage(const std::filesystem::path& root);

}  // namespace quorvil::selfcheck
