#include "detection/meeting_apps.h"

#include <algorithm>
#include <array>

namespace quorvil::detection {
namespace {

const std::vector<MeetingAppDefinition>& table() {
  static const std::vector<MeetingAppDefinition> rows = {
      {"teams", "Microsoft Teams", {"ms-teams.exe", "teams.exe", "msteamsvdi.exe"}, MeetingAppKind::Meeting},
      {"zoom", "Zoom", {"zoom.exe", "cpthost.exe", "zoomhybridconf.exe"}, MeetingAppKind::Meeting},
      {"browser-chrome", "Chrome", {"chrome.exe"}, MeetingAppKind::Browser},
  };
  return rows;
}

struct BundleApp {
  std::string_view bundle_id;
  std::string_view app_id;
};

// The macOS bundle ids, then the executables' file names of the Linux builds.
constexpr std::array<BundleApp, 9> kBundleApps = {{
    {"us.zoom.xos", "zoom"},
    {"com.microsoft.teams", "teams"},
    {"com.microsoft.teams2", "teams"},
    {"com.google.Chrome", "browser-chrome"},
    {"com.apple.Safari", "browser-safari"},
    {"zoom", "zoom"},
    {"teams-for-linux", "teams"},
    {"chrome", "browser-chrome"},
    {"chromium", "browser-chrome"},
}};

}  // namespace

std::span<const MeetingAppDefinition> meeting_app_table() { return table(); }

const MeetingAppDefinition* meeting_app_by_id(std::string_view id) {
  auto rows = meeting_app_table();
  auto found = std::ranges::find(rows, id, &MeetingAppDefinition::id);
  return found == rows.end() ? nullptr : &*found;
}

const MeetingAppDefinition& safari_meeting_app() {
  static const MeetingAppDefinition safari{"browser-safari", "Safari", {}, MeetingAppKind::Browser};
  return safari;
}

std::optional<MeetingAppDefinition> meeting_app_for_bundle_id(std::string_view bundle_id) {
  auto found = std::ranges::find(kBundleApps, bundle_id, &BundleApp::bundle_id);
  if (found == kBundleApps.end()) return std::nullopt;
  if (found->app_id == safari_meeting_app().id) return safari_meeting_app();
  const auto* row = meeting_app_by_id(found->app_id);
  if (row == nullptr) return std::nullopt;
  return *row;
}

}  // namespace quorvil::detection
