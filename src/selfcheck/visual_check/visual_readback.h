// The screen-context check's fresh-process readback ("capture-visual-readback"): the checkpoint
// another process of the same account left after a passing first run, its meeting's stored
// screenshot (its SHA-256 and the fixture marker) and its one reference, found unchanged.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/error.h"
#include "selfcheck/capture/session_case_reports.h"
#include "selfcheck/visual_check/visual_records.h"

namespace quorvil::selfcheck {

// The checkpoint belongs to `account`, to another process and to a passing first run, for a
// meeting of the check's own name whose screenshot is named by its digest; else
// "visual_fresh_checkpoint_required".
core::Status check_fresh_visual_checkpoint(const VisualCheckpoint& checkpoint, std::int64_t account);

// The readback's report for `account`, the first storage check's answer. Codes: those of the
// checkpoint's reading and of read_visual_check_image and decode_fixture_png,
// "visual_fresh_checkpoint_required", "visual_reference_reload_failed",
// "visual_readback_contract_failed", and the storage check's with "visual_account_changed".
core::Result<VisualCheckReport> run_visual_readback(const std::filesystem::path& root, std::int64_t account);

}  // namespace quorvil::selfcheck
