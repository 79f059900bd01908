// What recording needs of this desktop, as Settings shows it: whether the sound server lets
// the program record the microphone, whether the X display may be read and whether the
// accessibility bus answers, and the desktop's own settings program for each.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"
#include "platform/audio/audio_backend.h"
#include "platform/screen/screen_source.h"

namespace quorvil::desktop {

enum class CapturePermissionKind { Microphone, Screen, Accessibility };
constexpr auto json_variants(CapturePermissionKind) {
  return core::variants<CapturePermissionKind>("CapturePermissionKind",
                                               {{CapturePermissionKind::Microphone, "microphone"},
                                                {CapturePermissionKind::Screen, "screen"},
                                                {CapturePermissionKind::Accessibility, "accessibility"}});
}

inline constexpr std::string_view kUnknownCapturePermission = "Unknown capture permission";
inline constexpr std::string_view kSettingsNotOpened = "Could not open System Settings";
inline constexpr std::string_view kCaptureRequestNotQueued = "Could not request capture access";
inline constexpr std::string_view kCaptureRequestInterrupted = "Capture access request was interrupted";

struct CapturePermissions {
  platform::audio::MicrophoneAccess microphone = platform::audio::MicrophoneAccess::Unavailable;
  bool screen_granted = false;
  bool accessibility_granted = false;
};

// Where the three answers come from; a missing audio backend reads as "unavailable", a missing
// screen as not granted.
struct CapturePermissionSources {
  platform::audio::AudioBackend* audio = nullptr;
  platform::ScreenSource* screen = nullptr;
  std::function<bool()> accessibility_granted;
};

// "authorized", "notDetermined", "denied", "restricted" or "unavailable".
std::string_view microphone_authorization(platform::audio::MicrophoneAccess access);
// {"microphone", "screenGranted", "accessibilityGranted"}, in this order.
core::Json serialize_capture_permissions(const CapturePermissions& permissions);
// Reads the three in that order; none of them asks anyone.
CapturePermissions read_capture_permissions(const CapturePermissionSources& sources);

// The exact, case-sensitive spelling of a kind.
std::optional<CapturePermissionKind> parse_capture_permission_kind(std::string_view text);

// The desktop's settings programs for a kind, in the order they are tried (none for the screen:
// an X display needs no grant).
const std::vector<std::vector<std::string>>& settings_program_choices(CapturePermissionKind kind);
// The first choice whose program is on PATH.
std::optional<std::vector<std::string>> find_settings_program(CapturePermissionKind kind);

// Opens the settings program of `kind` (plain text): "Unknown capture permission" for any other
// text, "Could not open System Settings" when none is found or it fails.
core::Result<core::Json> open_capture_permission_settings(const std::string& kind);

}  // namespace quorvil::desktop
