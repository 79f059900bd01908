/*
 * Proves the recorded meeting from storage at both ends of the process change. The first process
 * compares a new proof with the one held by the case and saves it; the second repeats the proof
 * from the saved session and compares again.
 */
#include "selfcheck/recording_ui/recording_ui_persistence.h"

#include <unistd.h>

#include "selfcheck/check_code.h"
#include "selfcheck/recording_ui/recording_ui_checkpoint.h"
#include "selfcheck/recording_ui/recording_ui_proof.h"

namespace quorvil::selfcheck {

namespace fs = std::filesystem;

core::Status leave_recording_ui_checkpoint(const fs::path& root, std::uint64_t account, bool system,
                                           const std::optional<sealed_case::RecordingUiProof>& stored) {
  if (!stored) return check_failure("recording_ui_proof_missing");
  // The proof is computed anew instead of trusting the stored one, so a change to the meeting
  // since then stops the checkpoint from being written.
  auto proof = QV_TRY(verify_recording_ui_session(root, account, stored->session));
  if (proof != *stored) return check_failure("recording_ui_final_persistence_changed");
  RecordingUiCheckpoint checkpoint{.pid = static_cast<std::uint32_t>(::getpid()),
                                   .account = account,
                                   .capture_source = system ? std::optional(CheckCaptureSource::System) : std::nullopt,
                                   .proof = std::move(proof)};
  return write_recording_ui_checkpoint(root, checkpoint);
}

core::Result<sealed_case::RecordingUiProof> read_back_recording_ui_meeting(const fs::path& root, std::uint64_t account,
                                                                    bool system) {
  const auto checkpoint = QV_TRY(read_recording_ui_checkpoint(root));
  const auto source = system ? std::optional(CheckCaptureSource::System) : std::nullopt;
  // An equal pid means the writing process is reading its own checkpoint, which shows nothing
  // about a restart. The source must match too: a checkpoint saved with `System` is refused when
  // `system` is false, because `source` is then none.
  if (checkpoint.account != account || checkpoint.pid == static_cast<std::uint32_t>(::getpid()) ||
      checkpoint.capture_source != source) {
    return check_failure("recording_ui_fresh_process_required");
  }
  auto proof = QV_TRY(verify_recording_ui_session(root, account, checkpoint.proof.session));
  if (proof != checkpoint.proof) return check_failure("recording_ui_persistence_changed");
  return proof;
}

}  // namespace quorvil::selfcheck
