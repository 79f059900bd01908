#include "desktop/capture_permissions.h"

#include "core/log.h"
#include "core/process.h"
#include "platform/desktop_open/desktop_open.h"

namespace quorvil::desktop {
namespace {

using platform::audio::MicrophoneAccess;

constexpr std::string_view kPermissionsLog = "quorvil::desktop::capture_permissions";

}  // namespace

std::string_view microphone_authorization(MicrophoneAccess access) {
  switch (access) {
    case MicrophoneAccess::Authorized: return "authorized";
    case MicrophoneAccess::NotDetermined: return "notDetermined";
    case MicrophoneAccess::Denied: return "denied";
    case MicrophoneAccess::Restricted: return "restricted";
    case MicrophoneAccess::Unavailable: return "unavailable";
  }
  return "unavailable";
}

core::Json serialize_capture_permissions(const CapturePermissions& permissions) {
  core::Json json = core::Json::object();
  json["microphone"] = std::string(microphone_authorization(permissions.microphone));
  json["screenGranted"] = permissions.screen_granted;
  json["accessibilityGranted"] = permissions.accessibility_granted;
  return json;
}

CapturePermissions read_capture_permissions(const CapturePermissionSources& sources) {
  CapturePermissions permissions;
  if (sources.audio) permissions.microphone = sources.audio->microphone_access();
  if (sources.screen) permissions.screen_granted = sources.screen->capture_allowed();
  if (sources.accessibility_granted) permissions.accessibility_granted = sources.accessibility_granted();
  return permissions;
}

std::optional<CapturePermissionKind> parse_capture_permission_kind(std::string_view text) {
  for (const auto& variant : json_variants(CapturePermissionKind{}).variants) {
    if (variant.name == text) return variant.value;
  }
  return std::nullopt;
}

const std::vector<std::vector<std::string>>& settings_program_choices(CapturePermissionKind kind) {
  static const std::vector<std::vector<std::string>> kMicrophone = {
      {"gnome-control-center", "sound"}, {"systemsettings", "kcm_pulseaudio"}, {"pavucontrol"}};
  static const std::vector<std::vector<std::string>> kAccessibility = {
      {"gnome-control-center", "universal-access"}, {"systemsettings", "kcm_access"}};
  static const std::vector<std::vector<std::string>> kNone;
  switch (kind) {
    case CapturePermissionKind::Microphone: return kMicrophone;
    case CapturePermissionKind::Accessibility: return kAccessibility;
    case CapturePermissionKind::Screen: return kNone;
  }
  return kNone;
}

std::optional<std::vector<std::string>> find_settings_program(CapturePermissionKind kind) {
  for (const auto& choice : settings_program_choices(kind)) {
    if (core::find_program(choice.front())) return choice;
  }
  return std::nullopt;
}

core::Result<core::Json> open_capture_permission_settings(const std::string& kind) {
  auto parsed = parse_capture_permission_kind(kind);
  if (!parsed) return core::fail(std::string(kUnknownCapturePermission));
  auto program = find_settings_program(*parsed);
  if (!program) return core::fail(std::string(kSettingsNotOpened));
  // The settings program stays until its window is closed: the opener's wait for a verdict
  // keeps Settings answering.
  if (auto opened = platform::run_desktop_program(*program); !opened) {
    core::log::warn(kPermissionsLog, "settings program failed", {{"program", program->front()}, {"error", opened.error().text}});
    return core::fail(std::string(kSettingsNotOpened));
  }
  return core::Json(nullptr);
}

}  // namespace quorvil::desktop
