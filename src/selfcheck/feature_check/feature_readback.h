// The feature self-check's readback in a fresh process: the first run's report says it passed
// with its chat saved and its server stopped, and the checkpoint another process wrote still
// matches the saved chat, the meeting's agent session and the allowed output, from the files
// alone.
#pragma once

#include <filesystem>

#include "core/error.h"

namespace quorvil::selfcheck::feature {

// Codes: "checkpoint_invalid", "prior_pass_required", "fresh_process_required",
// "readback_failed".
core::Status readback_feature_check(const std::filesystem::path& root);

}  // namespace quorvil::selfcheck::feature
