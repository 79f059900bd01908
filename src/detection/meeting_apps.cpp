#include "detection/meeting_apps.h"

#include <algorithm>
#include <array>

namespace quorvil::detection {
namespace {

constexpr auto kMeeting = MeetingAppKind::Meeting;
constexpr auto kCommunication = MeetingAppKind::Communication;
constexpr auto kBrowser = MeetingAppKind::Browser;

const std::vector<MeetingAppDefinition>& table() {
  static const std::vector<MeetingAppDefinition> rows = {
      {"teams", "Microsoft Teams", {"ms-teams.exe", "teams.exe", "msteamsvdi.exe"}, kMeeting},
      {"zoom", "Zoom", {"zoom.exe", "cpthost.exe", "zoomhybridconf.exe"}, kMeeting},
      {"tencent", "腾讯会议", {"wemeetapp.exe", "voovmeeting.exe", "voovmeetingapp.exe"}, kMeeting},
      {"webex", "Webex", {"webex.exe", "webexhost.exe", "ciscocollabhost.exe"}, kMeeting},
      {"slack", "Slack", {"slack.exe"}, kCommunication},
      {"whatsapp", "WhatsApp", {"whatsapp.exe", "whatsapp.root.exe"}, kCommunication},
      {"discord", "Discord", {"discord.exe"}, kCommunication},
      {"lark", "Lark", {"lark.exe"}, kCommunication},
      {"feishu", "飞书", {"feishu.exe"}, kCommunication},
      {"wecom", "企业微信", {"wxwork.exe"}, kCommunication},
      {"dingtalk", "钉钉", {"dingtalk.exe"}, kCommunication},
      {"wechat", "微信", {"weixin.exe", "wechat.exe"}, kCommunication},
      {"aircall", "Aircall", {"aircall.exe", "aircall workspace.exe", "aircallworkspace.exe"}, kCommunication},
      {"dialpad", "Dialpad", {"dialpad.exe", "dialpadmeetings.exe"}, kCommunication},
      {"gather", "Gather", {"gather.exe", "gatherv2.exe"}, kMeeting},
      {"clickup", "ClickUp", {"clickup.exe"}, kCommunication},
      {"tuple", "Tuple", {"tuple.exe"}, kMeeting},
      {"roam", "Roam", {"roam.exe"}, kCommunication},
      {"ringcentral", "RingCentral", {"ringcentral.exe"}, kCommunication},
      {"8x8", "8x8 Work", {"8x8 work.exe"}, kCommunication},
      {"telemost", "Yandex Telemost", {"yandextelemost.exe"}, kMeeting},
      {"browser-chrome", "Chrome", {"chrome.exe"}, kBrowser},
      {"browser-edge", "Microsoft Edge", {"msedge.exe"}, kBrowser},
      {"browser-firefox", "Firefox", {"firefox.exe"}, kBrowser},
      {"browser-brave", "Brave", {"brave.exe"}, kBrowser},
      {"browser-opera", "Opera", {"opera.exe", "opera_gx.exe"}, kBrowser},
      {"browser-arc", "Arc", {"arc.exe"}, kBrowser},
      {"browser-dia", "Dia", {"dia.exe"}, kBrowser},
      {"browser-comet", "Comet", {"comet.exe"}, kBrowser},
      {"browser-vivaldi", "Vivaldi", {"vivaldi.exe"}, kBrowser},
      {"browser-zen", "Zen", {"zen.exe"}, kBrowser},
  };
  return rows;
}

struct BundleApp {
  std::string_view bundle_id;
  std::string_view app_id;
};

// The macOS bundle ids, then the executables' file names of the Linux builds (Chromium and
// Chrome play from a process of the browser's own executable).
constexpr std::array<BundleApp, 17> kBundleApps = {{
    {"us.zoom.xos", "zoom"},
    {"com.microsoft.teams", "teams"},
    {"com.microsoft.teams2", "teams"},
    {"com.google.Chrome", "browser-chrome"},
    {"com.apple.Safari", "browser-safari"},
    {"zoom", "zoom"},
    {"teams-for-linux", "teams"},
    {"slack", "slack"},
    {"Discord", "discord"},
    {"chrome", "browser-chrome"},
    {"chromium", "browser-chrome"},
    {"msedge", "browser-edge"},
    {"firefox", "browser-firefox"},
    {"firefox-esr", "browser-firefox"},
    {"brave", "browser-brave"},
    {"opera", "browser-opera"},
    {"vivaldi-bin", "browser-vivaldi"},
}};

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::ranges::equal(a, b, {}, lower, lower);
}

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

bool is_accepted_meeting_app_id(std::string_view id) {
  return id == "google-meet" || id == safari_meeting_app().id || meeting_app_by_id(id) != nullptr;
}

const MeetingAppDefinition* meeting_app_for_bundle_id(std::string_view bundle_id) {
  auto found = std::ranges::find(kBundleApps, bundle_id, &BundleApp::bundle_id);
  if (found == kBundleApps.end()) return nullptr;
  if (found->app_id == safari_meeting_app().id) return &safari_meeting_app();
  return meeting_app_by_id(found->app_id);
}

const MeetingAppDefinition* meeting_app_for_process(std::string_view name) {
  for (const auto& row : meeting_app_table()) {
    for (const auto& process : row.process_names) {
      if (equal_ignoring_ascii_case(process, name)) return &row;
    }
  }
  return meeting_app_for_bundle_id(name);
}

}  // namespace quorvil::detection
