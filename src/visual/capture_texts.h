// The sentences the screen capture answers with. Callers that react to one failure compare
// the exact text, so each is written here once.
#pragma once

#include <string>
#include <string_view>

namespace quorvil::visual {

inline constexpr std::string_view kWorkerRequired = "Screen capture must run on a worker";
inline constexpr std::string_view kOsUnsupported =
    "AI and manual screenshots require macOS 14 or later. Audio recording remains available.";
inline constexpr std::string_view kPermissionMissing =
    "Allow Quorvil in System Settings > Privacy & Security > Screen & System Audio Recording, then restart "
    "Quorvil and retry screenshots.";
inline constexpr std::string_view kCaptureFailed =
    "macOS screenshot capture failed. Check screen-recording permission and retry.";
inline constexpr std::string_view kCaptureTimedOut = "macOS screenshot capture timed out";
inline constexpr std::string_view kMonitorUnavailable = "The selected monitor is no longer available. Select it again.";
inline constexpr std::string_view kMonitorDisconnected =
    "The selected monitor changed or disconnected. Select it again.";
inline constexpr std::string_view kMonitorChangedDuringCapture =
    "The selected monitor changed during capture. Select it again.";
inline constexpr std::string_view kResolutionLimit = "Monitor resolution exceeds the screen-context limit";
inline constexpr std::string_view kDimensionsChanged =
    "Screenshot dimensions changed during capture. Select the monitor again.";
inline constexpr std::string_view kInvalidDimensions = "Invalid screenshot dimensions";
inline constexpr std::string_view kOverlaysNotExcluded =
    "Quorvil overlays could not be excluded. Restore Quorvil and retry screenshots.";
inline constexpr std::string_view kWindowUnavailable =
    "The selected window is unavailable. Restore it or choose another window.";
inline constexpr std::string_view kCouldNotListMonitors = "Could not list monitors";
inline constexpr std::string_view kInvalidMonitorDimensions = "Invalid monitor dimensions";
inline constexpr std::string_view kWindowListTimedOut = "Listing Mac windows timed out";
inline constexpr std::string_view kCloseDialog = "Close the Quorvil dialog before taking a screenshot";
inline constexpr std::string_view kDialogCheckTimedOut = "Screen capture UI check timed out";
inline constexpr std::string_view kDialogCheckUnavailable = "Screen capture UI unavailable";
inline constexpr std::string_view kPermissionRequestRefused =
    "Allow Quorvil in Screen & System Audio Recording to use screenshots";
// The code of the refused permission, which the front end answers with its own help.
inline constexpr std::string_view kPermissionRequiredCode = "MACOS_SCREENSHOT_PERMISSION_REQUIRED";
inline constexpr std::string_view kWaylandReason =
    "Quorvil takes screenshots only in an X11 session; this desktop session uses Wayland";

// A permission text as the screen shows it: in a Wayland session it says why, after a full
// stop where the text has none.
std::string permission_text(std::string_view text, bool wayland_session);

}  // namespace quorvil::visual
