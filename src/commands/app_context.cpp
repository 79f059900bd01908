#include "commands/app_context.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace quorvil::commands {
namespace {

constexpr std::string_view kDevUrl = "http://127.0.0.1:1420/";
constexpr std::string_view kVersion = "0.3.5";
constexpr std::string_view kUpdaterEndpoint = "https://download.quorvil.app/updater/latest.json";
// The public half of the release signing key; the updater accepts only updates it verifies.
constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNDBCMkI2OTQ2RTc4QjY0RQpSV1JPdG5odWxMYXlRS1VhZWNRNStlYmN4QUJo"
    "akQzcUFQK0FxYUhwaWZnVlNxU0dXOFMyL0ozTwo=";

[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "fatal: the application context cannot be built: %s\n", what);
  std::abort();
}

bool is_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_identifier_list(std::string_view text) {
  if (text.empty()) return false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    for (char c : part) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

bool looks_like_http_url(std::string_view text) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (text.starts_with(scheme)) return text.size() > scheme.size() && text[scheme.size()] != '/';
  }
  return false;
}

// A round badge in the product's colours, drawn once at start.
RgbaImage default_icon() {
  constexpr int kSide = 32;
  RgbaImage image{kSide, kSide, std::vector<std::uint8_t>(kSide * kSide * 4)};
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      double dx = x + 0.5 - kSide / 2.0, dy = y + 0.5 - kSide / 2.0;
      double distance = std::sqrt(dx * dx + dy * dy);
      double coverage = std::clamp(kSide / 2.0 - distance, 0.0, 1.0);
      double ring = std::abs(distance - 7.5) < 2.0 && !(dx > 3 && dy > 3) ? 1.0 : 0.0;
      double tail = (dx > 3 && dy > 3 && std::abs(dx - dy) < 2.2 && dx < 11) ? 1.0 : 0.0;
      double white = std::max(ring, tail);
      double t = (x + y) / (2.0 * kSide);
      auto* px = &image.rgba[(y * kSide + x) * 4];
      px[0] = static_cast<std::uint8_t>(white * 255 + (1 - white) * (139 - 90 * t));
      px[1] = static_cast<std::uint8_t>(white * 255 + (1 - white) * (131 - 85 * t));
      px[2] = static_cast<std::uint8_t>(white * 255 + (1 - white) * (255 - 126 * t));
      px[3] = static_cast<std::uint8_t>(coverage * 255);
    }
  }
  return image;
}

shell::WindowConfig window(std::string label, std::string title, double width, double height) {
  shell::WindowConfig w;
  w.label = std::move(label);
  w.title = std::move(title);
  w.width = width;
  w.height = height;
  w.url = "index.html";
  w.visible = false;
  return w;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (!is_identifier_list(version.build)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(text.substr(dash + 1));
    if (!is_identifier_list(version.pre_release)) return std::nullopt;
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    auto number = text.substr(0, dot);
    if (!is_digits(number) || (number.size() > 1 && number[0] == '0') || number.size() > 18) return std::nullopt;
    *parts[i] = std::stoull(std::string(number));
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  }
  return version;
}

std::vector<shell::WindowConfig> declared_windows() {
  std::vector<shell::WindowConfig> windows;

  auto calendar = window("session-calendar", "Quorvil \u2014 Meeting calendar", 1000, 760);
  calendar.create = false;
  calendar.decorations = false;
  windows.push_back(calendar);

  auto main = window("main", "Quorvil", 80, 80);
  main.decorations = false;
  main.transparent = true;
  main.always_on_top = true;
  main.resizable = false;
  main.shadow = false;
  main.shaped = true;
  main.devtools = true;
  windows.push_back(main);

  auto chat = window("chatbot", "Quorvil Chat", 432, 720);
  chat.min_width = 384;
  chat.min_height = 504;
  chat.decorations = false;
  chat.transparent = true;
  chat.always_on_top = true;
  chat.skip_taskbar = true;
  chat.devtools = true;
  windows.push_back(chat);

  auto menu = window("context-menu", "", 160, 140);
  menu.decorations = false;
  menu.transparent = true;
  menu.always_on_top = true;
  menu.skip_taskbar = true;
  menu.resizable = false;
  menu.devtools = true;
  windows.push_back(menu);

  auto settings = window("settings", "Settings", 500, 720);
  settings.decorations = false;
  settings.devtools = true;
  windows.push_back(settings);

  auto profile = window("profile", "Profile", 400, 280);
  profile.decorations = false;
  profile.resizable = false;
  profile.center = true;
  profile.devtools = true;
  windows.push_back(profile);

  auto devtools = window("devtools", "Dev Tools", 600, 700);
  devtools.devtools = true;
  windows.push_back(devtools);

  return windows;
}

AppContext build_app_context(std::shared_ptr<const AssetProvider> assets) {
  AppContext context;
  AppConfig& config = context.config;
  config.product_name = "Quorvil";
  config.version = std::string(kVersion);
  config.identifier = "app.quorvil.desktop";
  config.windows = declared_windows();

  if (!looks_like_http_url(kDevUrl)) fatal("the development address is not a URL");
  config.dev_url = std::string(kDevUrl);
  config.frontend_dist = "../dist";

  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.bundle.external_binaries = {"binaries/opencode"};
  config.bundle.minimum_system_versions = {"10.13", "14.0"};

  config.plugins = core::Json::object();
  config.plugins["deep-link"] = {{"desktop", {{"schemes", {"quorvil"}}}}};
  core::Json updater = core::Json::object();
  updater["endpoints"] = {std::string(kUpdaterEndpoint)};
  updater["pubkey"] = std::string(kUpdaterPublicKey);
  updater["windows"] = {{"installMode", "passive"}};
  config.plugins["updater"] = std::move(updater);

  auto version = parse_semantic_version(kVersion);
  if (!version) fatal("the version is not a semantic version");
  context.package = PackageInfo{"Quorvil", *version, "Quorvil Labs",
                                "Quorvil, a desktop application for real-time meeting transcription and file editing",
                                "quorvil"};
  context.default_window_icon = default_icon();
  context.permissions = std::make_shared<const shell::PermissionTables>(build_permission_tables());
  context.assets = std::move(assets);
  return context;
}

}  // namespace quorvil::commands
