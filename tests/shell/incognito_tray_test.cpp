// Incognito mode on a real status area: a private D-Bus session with the fake status area of
// tests/peers as watcher and host, the widget under a private X server. The widget's menu
// takes the program into the tray; the item's properties, icon and menu are read over the bus
// as a desktop reads them; the pulse's frames follow the meeting's processing; a click brings
// the widget back, and with the status area gone the widget returns and the next entry says why.
// Beside it the desktop's own: Debian's watcher and standalone tray window, whose picture shows
// the icon, whose right click opens the menu and whose left click brings the widget back. In the
// same desktop, the whole-monitor case's transitions into the tray and back.
#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include <fmt/ranges.h>

#include "app/incognito_menu.h"
#include "app/shell_assembly.h"
#include "app/translation_catalogs.h"
#include "core/process.h"
#include "desktop/incognito.h"
#include "desktop/incognito_tray.h"
#include "desktop/ui_state.h"
#include "platform/accessibility/linux/atspi_tree.h"
#include "sealed_case/whole_monitor_case.h"
#include "selfcheck/whole_monitor/incognito_transition.h"
#include "sessions/session_state_publication.h"
#include "shell/window_geometry.h"
#include "support/child_output.h"
#include "support/gtk_host.h"
#include "support/kept_window_shell.h"
#include "support/recording_app.h"
#include "support/recording_desktop.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/web_view_picture.h"
#include "support/x_server.h"

namespace quorvil::app {
namespace {

using namespace std::chrono_literals;
using core::Json;
using testing::GtkHost;

Json read_record(const std::string& path) {
  std::ifstream in(path);
  Json parsed = Json::parse(in, nullptr, false);
  return parsed.is_discarded() ? Json::array() : parsed;
}

std::vector<Json> record_events(const std::string& path, const std::string& kind) {
  std::vector<Json> found;
  for (const auto& entry : read_record(path)) {
    if (entry["event"] == kind) found.push_back(entry);
  }
  return found;
}

// A call on the session bus as the status area makes it; null when it failed.
GVariant* bus_call(const std::string& service, const char* path, const char* interface, const char* method,
                   GVariant* parameters) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return nullptr;
  GVariant* answer = g_dbus_connection_call_sync(bus, service.c_str(), path, interface, method, parameters, nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  g_object_unref(bus);
  return answer;
}

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

bool bus_name_owned(const char* name) {
  GVariant* owned = bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                             g_variant_new("(s)", name));
  gboolean has = FALSE;
  if (owned) {
    g_variant_get(owned, "(b)", &has);
    g_variant_unref(owned);
  }
  return has == TRUE;
}

GVariant* item_property(const std::string& service, const char* name) {
  GVariant* answer = bus_call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
  if (!answer) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(answer, "(v)", &value);
  g_variant_unref(answer);
  return value;
}

std::string string_property(const std::string& service, const char* name) {
  GVariant* value = item_property(service, name);
  if (!value) return "<none>";
  std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "<?>";
  g_variant_unref(value);
  return text;
}

struct MenuEntry {
  std::int32_t id = 0;
  std::string label;
  bool enabled = true;
};

// The dbusmenu layout's top-level items.
std::vector<MenuEntry> menu_layout(const std::string& service) {
  GVariant* answer = bus_call(service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                              g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  std::vector<MenuEntry> entries;
  if (!answer) return entries;
  GVariant* layout = g_variant_get_child_value(answer, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize at = 0; at < g_variant_n_children(children); ++at) {
    GVariant* boxed = g_variant_get_child_value(children, at);
    GVariant* child = g_variant_get_variant(boxed);
    MenuEntry entry;
    GVariant* properties = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &entry.id, &properties, nullptr);
    const char* label = nullptr;
    if (g_variant_lookup(properties, "label", "&s", &label)) entry.label = label;
    gboolean enabled = TRUE;
    if (g_variant_lookup(properties, "enabled", "b", &enabled)) entry.enabled = enabled;
    entries.push_back(entry);
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(answer);
  return entries;
}

std::vector<std::string> labels(const std::vector<MenuEntry>& entries) {
  std::vector<std::string> found;
  for (const auto& entry : entries) found.push_back(entry.label);
  return found;
}

// Every visible pixel's alpha is the icon's scaled by one factor, kept between 1 and 255.
bool follows_one_factor(const std::vector<std::uint8_t>& icon, const Json& alphas) {
  if (alphas.size() * 4 != icon.size()) return false;
  std::size_t brightest = 0;
  for (std::size_t at = 0; at < alphas.size(); ++at) {
    if (icon[at * 4 + 3] > icon[brightest * 4 + 3]) brightest = at;
  }
  const double e = alphas[brightest].get<double>() / icon[brightest * 4 + 3];
  for (std::size_t at = 0; at < alphas.size(); ++at) {
    const int given = icon[at * 4 + 3];
    const int shown = alphas[at].get<int>();
    if (given == 0) {
      if (shown != 0) return false;
      continue;
    }
    const int expected = static_cast<int>(std::clamp(std::round(e * given), 1.0, 255.0));
    if (std::abs(shown - expected) > 1) return false;
  }
  return true;
}

// A click on a menu item as the status area sends it.
void click_item(const std::string& service, std::int32_t id) {
  GVariant* answer = bus_call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                              g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  if (answer) g_variant_unref(answer);
}

std::string argb_hex(const std::vector<std::uint8_t>& rgba) {
  std::string hex;
  for (std::size_t at = 0; at + 3 < rgba.size(); at += 4) {
    hex += fmt::format("{:02x}{:02x}{:02x}{:02x}", rgba[at + 3], rgba[at], rgba[at + 1], rgba[at + 2]);
  }
  return hex;
}

// A run of an X tool on this process's display; its output, or none when it failed.
std::optional<std::string> x_tool(const std::vector<std::string>& argv) {
  auto result = core::run_process({.argv = argv, .pipe_stderr = true}, 30s);
  if (!result || !result->status.success()) return std::nullopt;
  return result->out;
}

// The visible windows of a process, as xdotool lists them.
std::vector<std::string> windows_of(int pid) {
  std::vector<std::string> found;
  auto out = x_tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
  if (!out) return found;
  std::istringstream lines(*out);
  for (std::string id; std::getline(lines, id);) {
    if (!id.empty()) found.push_back(id);
  }
  return found;
}

struct WindowBox {
  int x = 0, y = 0, width = 0, height = 0;
};

std::optional<WindowBox> window_box(const std::string& id) {
  auto out = x_tool({"xdotool", "getwindowgeometry", "--shell", id});
  if (!out) return std::nullopt;
  WindowBox box;
  std::istringstream lines(*out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const auto key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") box.x = value;
    if (key == "Y") box.y = value;
    if (key == "WIDTH") box.width = value;
    if (key == "HEIGHT") box.height = value;
  }
  return box;
}

// What a picture of a window shows apart from its background (the colour at its right end,
// where no item stands): how many pixels, and the middle of the box around them.
struct Drawn {
  int pixels = 0;
  int x = 0, y = 0;
};

std::optional<Drawn> drawn_on(const std::filesystem::path& png, const WindowBox& box) {
  auto rgb = x_tool({"convert", png.string(), "-depth", "8", "rgb:-"});
  if (!rgb || rgb->size() != static_cast<std::size_t>(box.width * box.height * 3)) return std::nullopt;
  auto at = [&](int x, int y) { return rgb->substr(static_cast<std::size_t>((y * box.width + x) * 3), 3); };
  const std::string background = at(box.width - 1, box.height / 2);
  Drawn drawn;
  int left = box.width, right = -1, top = box.height, bottom = -1;
  for (int y = 0; y < box.height; ++y) {
    for (int x = 0; x < box.width; ++x) {
      if (at(x, y) == background) continue;
      ++drawn.pixels;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  drawn.x = (left + right) / 2;
  drawn.y = (top + bottom) / 2;
  return drawn;
}

// The names of a program's accessible objects, its popup menus' too, as a screen reader finds them.
std::vector<std::string> accessible_names(int pid) {
  std::vector<std::string> names;
  auto tree = platform::open_atspi_tree();
  if (tree->connect() != platform::AxCode::Success) return names;
  auto app = tree->application(pid);
  if (!app.value) return names;
  std::vector<std::pair<platform::AxElement, int>> pending;
  auto list = [&](const platform::AxElement& element, platform::AxList kind, int depth) {
    auto count = tree->count(element, kind);
    if (!count.value || *count.value == 0) return;
    auto found = tree->elements(element, kind, 0, *count.value);
    if (!found.value) return;
    for (auto& child : *found.value) pending.emplace_back(std::move(child), depth);
  };
  list(*app.value, platform::AxList::Children, 0);
  while (!pending.empty() && names.size() < 2000) {
    auto [element, depth] = std::move(pending.back());
    pending.pop_back();
    if (auto title = tree->text(element, platform::AxText::Title); title.value) names.push_back(*title.value);
    if (depth < 16) list(element, platform::AxList::Children, depth + 1);
  }
  return names;
}

class IncognitoTrayDbusChild : public recording::RecordingDesktopTest {
 protected:
  void SetUp() override {
    const char* path = std::getenv("QV_TRAY_RECORD");
    if (!path) GTEST_SKIP() << "runs only inside the private bus";
    record = path;
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    set_up_recording_desktop(recording::make_test_audio());
    use_realtime_speech();
    incognito = host->states().try_state<desktop::IncognitoState>();
    ASSERT_TRUE(incognito);
    incognito->host_grace = 300ms;
    install_incognito_hooks(app());
  }
  void TearDown() override {
    if (host && incognito) tear_down_recording_desktop();
  }
  std::size_t meetings() {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(account_folder(7), error)) count += entry.is_directory();
    return count;
  }

  host::AppHandle app() { return host::AppHandle{&host->shell(), &host->states()}; }
  bool visible(const std::string& label) {
    auto state = host->shell().window_state(label);
    return state && state->visible;
  }
  void choose_incognito_from_the_widget_menu() {
    auto clicked = host->eval("main", R"(
      document.querySelector('.widget-orb').dispatchEvent(new MouseEvent('contextmenu',
          {bubbles: true, cancelable: true, button: 2, screenX: 1300, screenY: 800}));
      return 1;)");
    ASSERT_TRUE(clicked) << clicked.error().message;
    ASSERT_TRUE(testing::wait_until([&] { return visible("context-menu"); }, 20s));
    ASSERT_TRUE(host->click("context-menu", "[data-menu-entry=\"incognitoMode\"]"));
  }
  std::vector<std::uint8_t> widget_icon() {
    std::lock_guard lock(incognito->icon_mutex);
    return incognito->status_icon ? incognito->status_icon->rgba : std::vector<std::uint8_t>{};
  }
  std::string service() {
    auto registered = record_events(record, "registered");
    return registered.empty() ? std::string() : registered.back()["service"].get<std::string>();
  }

  std::string record;
  std::shared_ptr<desktop::IncognitoState> incognito;
};

TEST_F(IncognitoTrayDbusChild, TheWidgetGoesToTheStatusAreaAndComesBack) {
  ASSERT_TRUE(testing::wait_until([&] { return !record_events(record, "ready").empty(); }, 20s));
  for (const char* label : {"main", "context-menu", "chatbot"}) {
    auto opened = host->open_declared(label);
    ASSERT_TRUE(opened) << label << ": " << opened.error().message;
  }
  ASSERT_TRUE(host->shell().set_window_position("main", {1440 - 80 - 24, 900 - 80 - 24}));
  ASSERT_TRUE(host->shell().show_window("main"));
  // The widget draws its look for the tray as its page loads.
  ASSERT_TRUE(testing::wait_until([&] { return widget_icon().size() == 4096; }, 30s));

  choose_incognito_from_the_widget_menu();
  ASSERT_TRUE(testing::wait_until([&] { return incognito->active.load() && !service().empty(); }, 20s));
  ASSERT_TRUE(testing::wait_until([&] { return !visible("main") && !visible("context-menu") && !visible("chatbot"); }));
  auto skipped = host->shell().windows_skip_taskbar();
  ASSERT_TRUE(skipped);
  EXPECT_TRUE(*skipped);

  // The item as the status area reads it.
  const std::string item = service();
  EXPECT_EQ(string_property(item, "Id"), "incognito");
  EXPECT_EQ(string_property(item, "Title"), "Quorvil");
  EXPECT_EQ(string_property(item, "Status"), "Active");
  GVariant* is_menu = item_property(item, "ItemIsMenu");
  ASSERT_TRUE(is_menu);
  EXPECT_FALSE(g_variant_get_boolean(is_menu));
  g_variant_unref(is_menu);
  GVariant* tooltip = item_property(item, "ToolTip");
  ASSERT_TRUE(tooltip);
  const char* tooltip_text = nullptr;
  g_variant_get_child(tooltip, 3, "&s", &tooltip_text);
  EXPECT_STREQ(tooltip_text, "Quorvil — click to exit Incognito mode");
  g_variant_unref(tooltip);
  // The icon the host was shown is the widget's, alpha for alpha.
  const auto icon = widget_icon();
  ASSERT_TRUE(testing::wait_until([&] { return !record_events(record, "icon").empty(); }));
  const Json shown = record_events(record, "icon").front();
  EXPECT_EQ(shown["argb"], argb_hex(icon));

  // The menu's four items, and French once the interface language changes.
  const auto menu = menu_layout(item);
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_EQ(labels(menu), (std::vector<std::string>{"Show Quorvil", "Start Recording", "Finish Recording", "Exit"}));
  EXPECT_TRUE(menu[0].enabled);
  EXPECT_TRUE(menu[1].enabled);
  EXPECT_FALSE(menu[2].enabled);
  EXPECT_TRUE(menu[3].enabled);
  auto french = host->eval("main", "await window.__QUORVIL_IPC__.invoke('set_language', {language: 'fr'}); return 1;");
  ASSERT_TRUE(french) << french.error().message;
  const std::vector<std::string> in_french = {std::string(context_menu_text("fr", "showQuorvil")),
                                              std::string(context_menu_text("fr", "startRecording")),
                                              std::string(context_menu_text("fr", "finishRecording")),
                                              std::string(context_menu_text("fr", "exit"))};
  EXPECT_TRUE(testing::wait_until([&] { return labels(menu_layout(item)) == in_french; }));
  (void)host->eval("main", "await window.__QUORVIL_IPC__.invoke('set_language', {language: 'en'}); return 1;");
  ASSERT_TRUE(testing::wait_until([&] { return menu_layout(item).size() == 4 && menu_layout(item)[0].label == "Show Quorvil"; }));

  // Start Recording, clicked twice before the first start has ended: one meeting records.
  const std::int32_t start = menu_layout(item)[1].id;
  click_item(item, start);
  click_item(item, start);
  ASSERT_TRUE(testing::wait_until([&] {
    const auto now = menu_layout(item);
    return now.size() == 4 && now[1].label == "Pause Recording" && now[1].enabled && now[2].enabled;
  }, 60s));
  EXPECT_EQ(meetings(), 1u);
  // The widget's look while it records reaches the tray too.
  ASSERT_TRUE(testing::wait_until([&] { return widget_icon() != icon; }));
  const auto recording_icon = widget_icon();
  ASSERT_TRUE(testing::wait_until([&] {
    const auto icons = record_events(record, "icon");
    return !icons.empty() && icons.back()["argb"] == argb_hex(recording_icon);
  }));
  const std::size_t before_pulse = record_events(record, "icon").size();

  // A meeting processed in incognito: the icon pulses, absent a third of each second.
  sessions::publish_session_state(app(), "m1", storage::SessionState::Processing);
  sessions::publish_session_state(app(), "m1", storage::SessionState::Ready);
  ASSERT_TRUE(testing::wait_until([&] {
    for (const auto& entry : record_events(record, "tooltip")) {
      if (entry["text"] == "Quorvil — transcript processing finished") return true;
    }
    return false;
  }));
  const Json recording_alphas = record_events(record, "icon").back()["alphas"];
  auto pulse_frames = [&] {
    auto icons = record_events(record, "icon");
    return std::vector<Json>(icons.begin() + static_cast<std::ptrdiff_t>(before_pulse), icons.end());
  };
  ASSERT_TRUE(testing::wait_until([&] {
    int faded = 0, absent = 0;
    for (const auto& entry : pulse_frames()) {
      if (entry["alphas"].is_null()) {
        ++absent;
      } else if (entry["alphas"] != recording_alphas) {
        ++faded;
      }
    }
    return faded >= 3 && absent >= 1;
  }, 30s));
  for (const auto& entry : pulse_frames()) {
    if (!entry["alphas"].is_null()) {
      EXPECT_TRUE(follows_one_factor(recording_icon, entry["alphas"])) << entry["file"];
    }
  }
  sessions::publish_session_state(app(), "m1", storage::SessionState::Idle);

  // A left click: the widget is back and focused, the item gone.
  GVariant* activated = bus_call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                                 g_variant_new("(ii)", 0, 0));
  ASSERT_TRUE(activated);
  g_variant_unref(activated);
  ASSERT_TRUE(testing::wait_until([&] { return !incognito->active.load() && visible("main"); }, 20s));
  EXPECT_TRUE(testing::wait_until([&] {
    auto state = host->shell().window_state("main");
    return state && state->focused;
  }, 20s));
  EXPECT_TRUE(testing::wait_until([&] { return !record_events(record, "unregistered").empty(); }));
  EXPECT_FALSE(visible("chatbot"));
  EXPECT_TRUE(testing::pictured(*host, "main", "incognito-restored-widget", {".widget-orb"}));

  // Show Quorvil from the item's menu does the same.
  choose_incognito_from_the_widget_menu();
  ASSERT_TRUE(testing::wait_until([&] { return incognito->active.load() && !visible("main"); }, 20s));
  ASSERT_TRUE(testing::wait_until([&] { return menu_layout(service()).size() == 4; }));
  click_item(service(), menu_layout(service())[0].id);
  ASSERT_TRUE(testing::wait_until([&] { return !incognito->active.load() && visible("main"); }, 20s));

  // The status area goes away while the program is in it: the widget comes back after the wait.
  choose_incognito_from_the_widget_menu();
  ASSERT_TRUE(testing::wait_until([&] { return incognito->active.load() && !visible("main"); }, 20s));
  std::ifstream pid_file(std::getenv("QV_TRAY_PEER_PID"));
  int peer = 0;
  pid_file >> peer;
  ASSERT_GT(peer, 0);
  ASSERT_EQ(::kill(peer, SIGTERM), 0);
  ASSERT_TRUE(testing::wait_until([&] { return !incognito->active.load() && visible("main"); }, 20s));

  // No status area at all: the widget's menu entry says so and nothing is hidden.
  choose_incognito_from_the_widget_menu();
  EXPECT_TRUE(host->shows("chatbot",
                          "return document.querySelector('[data-testid=error-dialog]')?.textContent"
                          ".includes('No system tray is available to keep Quorvil in') ?? false;",
                          true));
  EXPECT_FALSE(incognito->active.load());
  EXPECT_TRUE(visible("main"));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "incognito-no-status-area", {"[data-testid=\"error-dialog\"]"}));
  for (const char* label : {"main", "context-menu", "chatbot"}) (void)host->shell().close_window(label);
}

std::optional<sealed_case::CasePoint> kept_position() {
  std::optional<sealed_case::CasePoint> kept;
  sealed_case::with_whole_monitor_case([&](sealed_case::WholeMonitorCaseState& state) {
    kept = state.incognito_position;
  });
  return kept;
}

// The whole-monitor case's two transitions on this desktop, in the process of the case above
// (one desktop for both, with a status area of its own once that case took its away): entering
// hides every window behind the tray entry and keeps where the widget stood, restoring proves
// it back there. A widget moved by one pixel while hidden, no position kept, and a window the
// hide never reached each answer their code.
TEST(WholeMonitorIncognitoDbusChild, TheTransitionsHideEveryWindowAndBringTheWidgetBackWhereItStood) {
  if (!std::getenv("QV_TRAY_RECORD")) GTEST_SKIP() << "runs only inside the private bus";
  GtkHost* host = GtkHost::get();
  if (!host) GTEST_SKIP();
  const host::AppHandle app{&host->shell(), &host->states()};
  install_incognito_hooks(app);
  auto incognito = host->states().try_state<desktop::IncognitoState>();
  ASSERT_TRUE(incognito);
  const auto visible = [&](const char* label) {
    auto state = host->shell().window_state(label);
    return state && state->visible;
  };
  const auto widget_drawn = [&] {
    std::lock_guard lock(incognito->icon_mutex);
    return incognito->status_icon && incognito->status_icon->rgba.size() == 4096;
  };
  testing::TempDir dir;
  std::optional<core::ChildProcess> area;
  if (!bus_name_owned(kWatcher)) {
    const auto own = (dir.path() / "status-area.json").string();
    auto started = core::ChildProcess::spawn(
        {.argv = {"/usr/bin/python3", std::string(QUORVIL_TEST_DIR) + "/peers/status_notifier_host.py", "--record",
                  own},
         .null_stdio = true, .end_with_parent = true});
    ASSERT_TRUE(started) << started.error().message;
    area.emplace(std::move(*started));
    ASSERT_TRUE(testing::wait_until([&] { return !record_events(own, "ready").empty(); }, 20s));
  }
  ASSERT_TRUE(
      sealed_case::install_whole_monitor_case(sealed_case::new_whole_monitor_case(dir.path(), 7, false, false)));
  for (const char* label : {"main", "chatbot"}) {
    auto opened = host->open_declared(label);
    ASSERT_TRUE(opened) << label << ": " << opened.error().message;
  }
  const shell::PixelPoint stood{1440 - 80 - 24, 900 - 80 - 24};
  ASSERT_TRUE(shell::set_window_physical_position(host->shell(), "main", stood));
  ASSERT_TRUE(host->shell().show_window("main"));
  ASSERT_TRUE(host->shell().show_window("chatbot"));
  // Read as the window manager has it: the shell reports a move asked for at once.
  const auto standing = [&] {
    auto state = host->shell().window_state("main");
    return shell::window_outer_position(host->shell(), "main") == stood && state &&
           state->inner.position.x == stood.x && state->inner.position.y == stood.y;
  };
  ASSERT_TRUE(testing::wait_until(standing, 20s));
  ASSERT_TRUE(testing::wait_until(widget_drawn, 30s));

  const struct {
    const char* name;
    std::function<void()> while_hidden;
    std::optional<std::string> restored;
  } kCases[] = {
      {"the widget where it stood", [] {}, std::nullopt},
      {"the widget moved by one pixel",
       [&] { ASSERT_TRUE(shell::set_window_physical_position(host->shell(), "main", {stood.x + 1, stood.y})); },
       "whole_monitor_restore_position"},
      {"no position kept",
       [] { sealed_case::with_whole_monitor_case([](auto& state) { state.incognito_position.reset(); }); },
       "whole_monitor_restore_position"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(selfcheck::run_incognito_step(app, true), std::nullopt);
    EXPECT_EQ(kept_position(), (sealed_case::CasePoint{stood.x, stood.y}));
    EXPECT_TRUE(incognito->active.load());
    EXPECT_TRUE(host->shell().tray_exists(desktop::kIncognitoTray));
    EXPECT_FALSE(visible("main"));
    EXPECT_FALSE(visible("chatbot"));
    c.while_hidden();
    EXPECT_EQ(selfcheck::run_incognito_step(app, false), c.restored);
    EXPECT_FALSE(incognito->active.load());
    EXPECT_FALSE(host->shell().tray_exists(desktop::kIncognitoTray));
    EXPECT_TRUE(visible("main"));
    if (!c.restored) EXPECT_TRUE(testing::wait_until([&] { return visible("chatbot"); })) << "the chat is asked for";
    ASSERT_TRUE(shell::set_window_physical_position(host->shell(), "main", stood));
    ASSERT_TRUE(testing::wait_until(standing, 20s));
  }

  // The chat left shown by a hide that never reached it: the entry says so, and the restore
  // still brings the widget back.
  testing::KeptWindowShell keeping(host->shell(), "chatbot");
  const host::AppHandle kept_app{&keeping, &host->states()};
  ASSERT_TRUE(host->shell().show_window("chatbot"));
  EXPECT_EQ(selfcheck::run_incognito_step(kept_app, true), "whole_monitor_incognito_not_hidden");
  EXPECT_FALSE(visible("main"));
  EXPECT_TRUE(visible("chatbot"));
  EXPECT_EQ(selfcheck::run_incognito_step(kept_app, false), std::nullopt);
  EXPECT_TRUE(visible("main"));
  EXPECT_FALSE(host->shell().tray_exists(desktop::kIncognitoTray));
  for (const char* label : {"main", "chatbot"}) (void)host->shell().close_window(label);
  if (area) (void)area->terminate(2s);
}

// A desktop's own status area: the watcher and the standalone tray Debian ships, the tray's
// window on this display. The icon is drawn in the tray, a right click there opens the item's
// menu in the interface language, a left click brings the widget back and takes the icon away.
TEST_F(IncognitoTrayDbusChild, TheRealTrayShowsTheIconAndItsMenu) {
  if (!std::getenv("QV_TRAY_REAL")) GTEST_SKIP() << "runs only beside the real tray";
  auto watcher = core::ChildProcess::spawn(
      {.argv = {"status-notifier-watcher"}, .null_stdio = true, .end_with_parent = true});
  ASSERT_TRUE(watcher) << watcher.error().message;
  ASSERT_TRUE(testing::wait_until([] { return bus_name_owned(kWatcher); }, 20s));
  auto tray = core::ChildProcess::spawn(
      {.argv = {"gtk-sni-tray-standalone", "--top", "--beginning"}, .null_stdio = true, .end_with_parent = true});
  ASSERT_TRUE(tray) << tray.error().message;
  ASSERT_TRUE(testing::wait_until([&] {
    GVariant* hosted = bus_call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"));
    gboolean has = FALSE;
    if (hosted) {
      GVariant* value = nullptr;
      g_variant_get(hosted, "(v)", &value);
      has = g_variant_get_boolean(value);
      g_variant_unref(value);
      g_variant_unref(hosted);
    }
    return has == TRUE;
  }, 30s));
  std::string bar;
  ASSERT_TRUE(testing::wait_until([&] {
    const auto found = windows_of(tray->pid());
    for (const auto& id : found) {
      auto box = window_box(id);
      if (box && box->width > 100) bar = id;
    }
    return !bar.empty();
  }, 30s));
  const auto box = window_box(bar);
  ASSERT_TRUE(box);
  testing::TempDir pictures;
  auto bar_drawn = [&] {
    const auto png = pictures.path() / "tray.png";
    return x_tool({"import", "-window", bar, png.string()}) ? drawn_on(png, *box) : std::nullopt;
  };
  const auto before = bar_drawn();
  ASSERT_TRUE(before);
  EXPECT_EQ(before->pixels, 0) << "the tray shows something before the program is in it";

  for (const char* label : {"main", "context-menu", "chatbot"}) {
    auto opened = host->open_declared(label);
    ASSERT_TRUE(opened) << label << ": " << opened.error().message;
  }
  ASSERT_TRUE(host->shell().set_window_position("main", {1440 - 80 - 24, 900 - 80 - 24}));
  ASSERT_TRUE(host->shell().show_window("main"));
  ASSERT_TRUE(testing::wait_until([&] { return widget_icon().size() == 4096; }, 30s));
  auto french = host->eval("main", "await window.__QUORVIL_IPC__.invoke('set_language', {language: 'fr'}); return 1;");
  ASSERT_TRUE(french) << french.error().message;

  choose_incognito_from_the_widget_menu();
  ASSERT_TRUE(testing::wait_until([&] { return incognito->active.load() && !visible("main"); }, 20s));

  // The tray draws the item's icon.
  const auto tray_picture = testing::screenshot_folder() / "incognito-real-tray.png";
  std::optional<Drawn> icon;
  ASSERT_TRUE(testing::wait_until([&] {
    if (!x_tool({"import", "-window", bar, tray_picture.string()})) return false;
    icon = drawn_on(tray_picture, *box);
    return icon && icon->pixels >= 100;
  }, 30s)) << "the tray shows no icon";

  // A right click opens the item's menu, in French: a window of the tray's beside its bar.
  ASSERT_TRUE(host->x().move_pointer(box->x + icon->x, box->y + icon->y));
  ASSERT_TRUE(x_tool({"xdotool", "click", "3"}));
  std::string menu;
  ASSERT_TRUE(testing::wait_until([&] {
    for (const auto& id : windows_of(tray->pid())) {
      auto shown = window_box(id);
      if (id != bar && shown && shown->height > 40 && shown->width > 40) menu = id;
    }
    return !menu.empty();
  }, 30s)) << "no menu opened";
  const auto menu_box = window_box(menu);
  ASSERT_TRUE(menu_box);
  EXPECT_TRUE(testing::wait_until([&] {
    const auto names = accessible_names(tray->pid());
    for (const char* key : {"showQuorvil", "startRecording", "finishRecording", "exit"}) {
      if (std::find(names.begin(), names.end(), context_menu_text("fr", key)) == names.end()) return false;
    }
    return true;
  }, 30s)) << "the menu's items are not in French" << fmt::format(" [{}]", fmt::join(accessible_names(tray->pid()), "|"));
  const auto menu_picture = testing::screenshot_folder() / "incognito-real-tray-menu.png";
  ASSERT_TRUE(testing::wait_until([&] {
    if (!host->x().screenshot(menu_picture)) return false;
    auto crop = x_tool({"convert", menu_picture.string(), "-crop",
                        fmt::format("{}x{}+{}+{}", menu_box->width, menu_box->height, menu_box->x, menu_box->y),
                        "+repage", menu_picture.string()});
    auto drawn = crop ? drawn_on(menu_picture, *menu_box) : std::nullopt;
    return drawn && drawn->pixels >= 200;
  }, 30s)) << "the menu shows nothing";
  ASSERT_TRUE(x_tool({"xdotool", "key", "Escape"}));
  ASSERT_TRUE(testing::wait_until([&] {
    const auto now = windows_of(tray->pid());
    return std::find(now.begin(), now.end(), menu) == now.end();
  }, 30s)) << "the menu did not close";
  EXPECT_TRUE(incognito->active.load());

  // A left click on the icon: the widget is back, and the tray shows nothing more.
  ASSERT_TRUE(host->x().move_pointer(box->x + icon->x, box->y + icon->y));
  ASSERT_TRUE(x_tool({"xdotool", "click", "1"}));
  ASSERT_TRUE(testing::wait_until([&] { return !incognito->active.load() && visible("main"); }, 20s));
  EXPECT_TRUE(testing::wait_until([&] {
    auto drawn = bar_drawn();
    return drawn && drawn->pixels == 0;
  }, 30s)) << "the icon stayed in the tray";
  (void)host->eval("main", "await window.__QUORVIL_IPC__.invoke('set_language', {language: 'en'}); return 1;");
  for (const char* label : {"main", "context-menu", "chatbot"}) (void)host->shell().close_window(label);
  (void)tray->terminate(2s);
  (void)watcher->terminate(2s);
}

// Exit from the item's menu ends the process through the exit command's shutdown; the test
// fails when the process is still there a minute later.
TEST_F(IncognitoTrayDbusChild, ExitFromTheMenuEndsTheProgram) {
  ASSERT_TRUE(testing::wait_until([&] { return !record_events(record, "ready").empty(); }, 20s));
  auto opened = host->open_declared("main");
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE(host->shell().show_window("main"));
  ASSERT_TRUE(testing::wait_until([&] { return widget_icon().size() == 4096; }, 30s));
  ASSERT_TRUE(desktop::enter_incognito(app()));
  ASSERT_TRUE(testing::wait_until([&] { return !service().empty() && menu_layout(service()).size() == 4; }));
  const auto menu = menu_layout(service());
  EXPECT_EQ(menu[3].label, "Exit");
  click_item(service(), menu[3].id);
  EXPECT_TRUE(testing::wait_until([] { return false; }, 60s)) << "the program did not end";
}

// Runs `filter` in a private D-Bus session, with the fake status area unless `real_tray`
// (the case then starts the desktop's own on its display); answers its exit status.
int run_in_status_area(const std::string& filter, const std::filesystem::path& record, bool real_tray = false) {
  auto dbus = core::find_program("dbus-run-session");
  const auto pid = record.parent_path() / (record.stem().string() + ".pid");
  const auto frames = testing::screenshot_folder() / "incognito-tray-frames";
  std::filesystem::create_directories(frames);
  const std::string peer =
      real_tray ? std::string()
                : fmt::format("/usr/bin/python3 {}/peers/status_notifier_host.py --record {} --frames {} & echo $! > {}; ",
                              QUORVIL_TEST_DIR, record.string(), frames.string(), pid.string());
  const std::string script =
      fmt::format("{}/proc/{}/exe --gtest_filter={}; status=$?; kill $(cat {} 2>/dev/null) 2>/dev/null; exit $status",
                  peer, ::getpid(), filter, pid.string());
  // A child that ends through the program's exit runs no destructor: its folders are made
  // where this process removes them.
  std::vector<std::pair<std::string, std::optional<std::string>>> env = {
      {"QV_TRAY_RECORD", record.string()},
      {"QV_TRAY_PEER_PID", pid.string()},
      {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
      {"TMPDIR", testing::children_temporary_folder().string()}};
  if (real_tray) {
    // The accessibility bus keeps its socket in the runtime folder: one of this run's own, so
    // that a desktop beside it (another test's) never answers for this one's tray.
    const auto runtime = record.parent_path() / "run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    env.emplace_back("XDG_RUNTIME_DIR", runtime.string());
    env.emplace_back("QV_TRAY_REAL", "1");
  }
  auto child = core::ChildProcess::spawn(
      {.argv = {dbus->string(), "--", "/bin/sh", "-c", script}, .env = env, .new_process_group = true});
  EXPECT_TRUE(child) << child.error().message;
  if (!child) return -1;
  auto status = child->wait_for(240s);
  if (!status) status = child->terminate(2s);
  return status ? status->code : -1;
}

TEST(IncognitoTrayTest, TheWidgetGoesToARealStatusAreaAndComesBack) {
  if (!core::find_program("dbus-run-session")) GTEST_SKIP() << "dbus-run-session is not installed";
  testing::TempDir dir;
  const auto record = dir.path() / "status-area.json";
  EXPECT_EQ(run_in_status_area(
                "IncognitoTrayDbusChild.TheWidgetGoesToTheStatusAreaAndComesBack:WholeMonitorIncognitoDbusChild.*", record),
            0);
  EXPECT_FALSE(record_events(record.string(), "registered").empty());

  // Status 0 comes only from the exit: the case itself fails when the program outlives it.
  const auto exited = dir.path() / "exit.json";
  EXPECT_EQ(run_in_status_area("IncognitoTrayDbusChild.ExitFromTheMenuEndsTheProgram", exited), 0);
  EXPECT_FALSE(record_events(exited.string(), "registered").empty());
}

TEST(IncognitoTrayTest, TheWidgetGoesToTheDesktopsOwnTrayAndComesBack) {
  for (const char* program : {"dbus-run-session", "status-notifier-watcher", "gtk-sni-tray-standalone"}) {
    if (!core::find_program(program)) GTEST_SKIP() << program << " is not installed";
  }
  testing::TempDir dir;
  EXPECT_EQ(run_in_status_area("IncognitoTrayDbusChild.TheRealTrayShowsTheIconAndItsMenu", dir.path() / "real.json",
                               true),
            0);
}

}  // namespace
}  // namespace quorvil::app
