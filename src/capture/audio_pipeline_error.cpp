/*
 * Maps an error's kind to a complete message and to a retry decision, both computed from the
 * error's own two fields without changing them. The kind picks the wording, and detail is added
 * only where the wording has a place for it.
 */
#include "capture/audio_pipeline_error.h"

#include <fmt/format.h>

namespace quorvil::capture {

std::string AudioPipelineError::display() const {
  switch (kind) {
    // The permission and microphone cases, like the two running-state ones below, return fixed
    // text, so a detail set on such an error never shows up here.
    case Kind::ScreenCapturePermission:
      return "macOS screen and system audio access is not available to this running copy of Quorvil. Allow Quorvil "
             "in System Settings > Privacy & Security > Screen & System Audio Recording. If it is already allowed, "
             "quit and reopen Quorvil, then retry recording. macOS may require a restart to apply permission changes.";
    case Kind::MicrophonePermissionDenied:
      return "macOS microphone access is denied. Allow Quorvil in System Settings > Privacy & Security > "
             "Microphone, then retry recording. If it is already allowed, quit and reopen Quorvil to apply "
             "permission changes.";
    case Kind::MicrophoneMissing:
      return "Connect a microphone or headset with a mic, select it in System Settings > Sound > Input, and start "
             "the meeting again.";
    case Kind::MicrophoneMissingOther:
      return "Connect a microphone or headset with a mic, select it in Settings > System > Sound > Input, and start "
             "the meeting again.";
    case Kind::MicrophoneUnavailable:
      return "Quorvil couldn't open the Mac's microphone. Select a working microphone in System Settings > Sound > "
             "Input, then start the meeting again.";
    // From here detail follows a prefix: StreamBuild with "bad rate" gives "Stream build failed:
    // bad rate", while an empty detail leaves the text ending in a colon and a space.
    case Kind::NoAudioDevice: return fmt::format("No audio device found: {}", detail);
    case Kind::StreamBuild: return fmt::format("Stream build failed: {}", detail);
    case Kind::AecInit: return fmt::format("AEC initialization failed (continuing without AEC): {}", detail);
    case Kind::AsrTransport: return fmt::format("ASR transport error: {}", detail);
    case Kind::AsrInsufficientCredit: return fmt::format("ASR insufficient credit: {}", detail);
    case Kind::AsrPermanent: return fmt::format("ASR permanent error: {}", detail);
    case Kind::AlreadyRunning: return "Pipeline already running";
    case Kind::NotRunning: return "Pipeline not running";
    case Kind::Io: return fmt::format("IO error: {}", detail);
  }
  // Every enumerator returns above, so this is reached only by a kind without a case, whose detail
  // then appears with no prefix.
  return detail;
}

// Looks at kind alone, so detail can't affect the answer; a denied permission gives false.
bool AudioPipelineError::retried_at_first_start() const {
  return kind == Kind::MicrophoneMissing || kind == Kind::MicrophoneUnavailable;
}

}  // namespace quorvil::capture
