// The widget's menu under a private X server: a right click on the widget opens it with every
// entry inside the window, Escape and a choice close it, and Settings opens the settings window with what the landed
// settings commands offer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/shell_assembly.h"
#include "support/gtk_host.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::app {
namespace {

using namespace std::chrono_literals;
using core::Json;
using testing::GtkHost;

class WidgetMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
  }


  bool visible(const std::string& label) {
    return testing::wait_until([&] {
      auto state = host->shell().window_state(label);
      return state && state->visible;
    }, 20s);
  }
  // Hidden, or closed altogether.
  bool hidden(const std::string& label) {
    return testing::wait_until([&] {
      auto state = host->shell().window_state(label);
      return !state || !state->visible;
    }, 20s);
  }

  // A right click on the orb, as the page receives it.
  void right_click_widget() {
    auto clicked = host->eval("main", R"(
      const orb = document.querySelector('.widget-orb');
      orb.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, button: 2,
                                                       screenX: 1300, screenY: 800}));
      return 1;)");
    ASSERT_TRUE(clicked) << clicked.error().message;
  }

  GtkHost* host = nullptr;
};

const char* kEntries = "return [...document.querySelectorAll('.context-menu button')].map(b => b.textContent);";
// The entries not wholly inside the window, and the same with one entry more (as when
// "Connect calendar" is offered): a copy of the last one added for the measurement only.
const char* kEntriesOutside = R"(
  const outside = () => [...document.querySelectorAll('.context-menu button')]
      .filter(b => { const r = b.getBoundingClientRect(); return r.height < 14 || r.top < 0 || r.bottom > window.innerHeight; })
      .map(b => b.textContent);
  const list = document.querySelector('.context-menu ul');
  const shown = outside();
  const extra = list.lastElementChild.cloneNode(true);
  list.appendChild(extra);
  const withOneMore = outside();
  extra.remove();
  return [shown, withOneMore];)";

TEST_F(WidgetMenuTest, TheMenuClosesOnEscapeAndAfterAChoiceAndOpensTheSettings) {
  for (const char* label : {"main", "context-menu", "settings"}) {
    auto opened = host->open_declared(label);
    ASSERT_TRUE(opened) << label << ": " << opened.error().message;
  }
  ASSERT_TRUE(host->shell().set_window_position("main", {1440 - 80 - 24, 900 - 80 - 24}));
  ASSERT_TRUE(host->shell().show_window("main"));

  right_click_widget();
  ASSERT_TRUE(visible("context-menu"));
  EXPECT_TRUE(host->shows("context-menu", kEntries,
                          Json::array({"Show Quorvil", "Incognito mode", "New Session", "Start Recording", "Settings", "Exit"})));
  EXPECT_TRUE(host->shows("context-menu", kEntriesOutside, Json::array({Json::array(), Json::array()})));
  EXPECT_TRUE(testing::pictured(*host, "context-menu", "widget-menu",
                                {".context-menu", "[data-menu-entry=\"startRecording\"]"}));
  auto escape = host->eval("context-menu", "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); return 1;");
  ASSERT_TRUE(escape) << escape.error().message;
  EXPECT_TRUE(hidden("context-menu"));

  // Settings: the menu goes, the settings window comes with the speech section and what the
  // runtime check found.
  right_click_widget();
  ASSERT_TRUE(visible("context-menu"));
  ASSERT_TRUE(host->click("context-menu", "[data-menu-entry=\"settings\"]"));
  EXPECT_TRUE(hidden("context-menu"));
  ASSERT_TRUE(visible("settings"));
  EXPECT_TRUE(host->shows("settings", "return document.querySelectorAll('.runtime-report .status').length;", 3, 60s));
  EXPECT_TRUE(host->shows("settings", R"(
      const speech = await window.__QUORVIL_IPC__.invoke('get_asr_transcription_settings');
      return document.querySelector('[data-testid=meeting-language-select]').value === speech.primaryLanguage;)", true));
  EXPECT_TRUE(testing::pictured_scrolled(
      *host, "settings", "settings-from-menu",
      "document.querySelector('.runtime-report').scrollIntoView({block: 'end'}); return 1;", {".runtime-report"}));
  // The window closes under the click and may take the script's answer with it: the
  // closed window is the evidence.
  (void)host->eval("settings", "setTimeout(() => document.querySelector('[data-testid=settings-close]').click(), 0); return 1;");
  EXPECT_TRUE(hidden("settings"));

  for (const char* label : {"main", "context-menu", "settings"}) (void)host->shell().close_window(label);
}

}  // namespace
}  // namespace quorvil::app
