// Incognito mode on a real status area: a private D-Bus session with the fake status area of
// tests/peers as watcher and host, the widget under a private X server. The widget's menu
// takes the program into the tray; the item's properties, icon and menu are read over the bus
// as a desktop reads them; the pulse's frames follow the meeting's processing; a click brings
// the widget back, and with the status area gone the widget returns and the next entry says why.
#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "app/incognito_menu.h"
#include "app/shell_assembly.h"
#include "app/translation_catalogs.h"
#include "core/process.h"
#include "desktop/incognito.h"
#include "desktop/incognito_tray.h"
#include "desktop/ui_state.h"
#include "sessions/session_state_publication.h"
#include "support/gtk_host.h"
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
  shell::WindowConfig window(const std::string& label) const {
    auto windows = host->context().config.windows;
    adjust_window_definitions(windows, WebViewProfile::AsDeclared);
    for (const auto& w : windows) {
      if (w.label == label) return w;
    }
    return {};
  }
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
    auto opened = host->open(window(label));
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

// Exit from the item's menu ends the process through the exit command's shutdown; the test
// fails when the process is still there a minute later.
TEST_F(IncognitoTrayDbusChild, ExitFromTheMenuEndsTheProgram) {
  ASSERT_TRUE(testing::wait_until([&] { return !record_events(record, "ready").empty(); }, 20s));
  auto opened = host->open(window("main"));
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

// Runs `filter` in a private D-Bus session with the fake status area; answers its exit status.
int run_in_status_area(const std::string& filter, const std::filesystem::path& record) {
  auto dbus = core::find_program("dbus-run-session");
  const auto pid = record.parent_path() / (record.stem().string() + ".pid");
  const auto frames = testing::screenshot_folder() / "incognito-tray-frames";
  std::filesystem::create_directories(frames);
  const std::string script = fmt::format(
      "/usr/bin/python3 {}/peers/status_notifier_host.py --record {} --frames {} & echo $! > {}; "
      "/proc/{}/exe --gtest_filter={}; status=$?; kill $(cat {}) 2>/dev/null; exit $status",
      QUORVIL_TEST_DIR, record.string(), frames.string(), pid.string(), ::getpid(), filter, pid.string());
  auto child = core::ChildProcess::spawn({.argv = {dbus->string(), "--", "/bin/sh", "-c", script},
                                          .env = {{"QV_TRAY_RECORD", record.string()},
                                                  {"QV_TRAY_PEER_PID", pid.string()},
                                                  {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}},
                                          .new_process_group = true});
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
  EXPECT_EQ(run_in_status_area("IncognitoTrayDbusChild.TheWidgetGoesToTheStatusAreaAndComesBack", record), 0);
  EXPECT_FALSE(record_events(record.string(), "registered").empty());

  // Status 0 comes only from the exit: the case itself fails when the program outlives it.
  const auto exited = dir.path() / "exit.json";
  EXPECT_EQ(run_in_status_area("IncognitoTrayDbusChild.ExitFromTheMenuEndsTheProgram", exited), 0);
  EXPECT_FALSE(record_events(exited.string(), "registered").empty());
}

}  // namespace
}  // namespace quorvil::app
