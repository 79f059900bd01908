// How the recording UI case's meeting proof crosses from the first run to the fresh readback:
// the first run, once passed, proves its meeting again and leaves the checkpoint; the readback
// takes only a checkpoint another process of the same account and capture source wrote, and
// requires its meeting to prove the same.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/error.h"
#include "sealed_case/recording_ui_case.h"

namespace quorvil::selfcheck {

// The end of a passed first run. Codes: "recording_ui_proof_missing" (no proof stored), the
// meeting verification's, "recording_ui_final_persistence_changed" (it proves otherwise now),
// the checkpoint writer's.
core::Status leave_recording_ui_checkpoint(const std::filesystem::path& root, std::uint64_t account, bool system,
                                           const std::optional<sealed_case::RecordingUiProof>& stored);

// The readback's proof of the checkpoint's meeting. Codes: the checkpoint reader's,
// "recording_ui_fresh_process_required" (another account, this process's id, or a capture
// source other than "system" in the system case or any in the default case), the meeting
// verification's, "recording_ui_persistence_changed".
core::Result<sealed_case::RecordingUiProof> read_back_recording_ui_meeting(const std::filesystem::path& root,
                                                                    std::uint64_t account, bool system);

}  // namespace quorvil::selfcheck
