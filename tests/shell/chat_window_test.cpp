// The chat window on a desktop with a window manager: where its first pinned show is
// published.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/shell_assembly.h"
#include "desktop/chat_placement.h"
#include "desktop/incognito.h"
#include "desktop/ui_state.h"
#include "support/gtk_host.h"
#include "support/wait.h"

namespace quorvil::shell {
namespace {

using testing::GtkHost;

// Opens the real main and chat windows on the GTK host and checks that the first pinned state sent
// to pages already holds the chat's final place. The expected point is computed from the widget's
// position before the chat is shown. The main page collects the "state-changed" events and then
// asks for the chat itself, and at the end the window manager's own answer is compared with the
// same point.
WindowConfig definition(GtkHost& host, const std::string& label) {
  auto windows = host.context().config.windows;
  app::adjust_window_definitions(windows, app::WebViewProfile::AsDeclared);
  for (const auto& window : windows) {
    if (window.label == label) return window;
  }
  return WindowConfig{};
}

TEST(ChatWindowTest, TheFirstPinnedShowPublishesWhereTheChatWasPlaced) {
  GtkHost* host = GtkHost::get();
  if (!host) GTEST_SKIP();
  auto ui = host->state<desktop::UiStateWrapper>();
  (void)host->state<desktop::IncognitoState>();
  for (const char* label : {"main", "chatbot"}) {
    // A window still open under this label is closed first, so both start from their definitions.
    if (host->shell().window_exists(label)) (void)host->shell().close_window(label);
    auto opened = host->open(definition(*host, label));
    ASSERT_TRUE(opened) << label << ": " << opened.error().message;
  }
  // This works out to (1336, 796). The same point goes to the real window and to the UI record, so
  // the two agree when the chat is placed.
  const PixelPoint widget{1440 - 80 - 24, 900 - 80 - 24};
  ASSERT_TRUE(host->shell().set_window_position("main", {double(widget.x), double(widget.y)}));
  ASSERT_TRUE(host->shell().show_window("main"));
  {
    // The block ends the lock before the page is asked for anything; held longer, it would block
    // any other thread that needs the record.
    std::lock_guard lock(ui->mutex);
    ui->record.widget_position = widget;
  }
  // Listening must be in place before the chat is shown, or the first event would be lost. The
  // await holds back the result until the listener is registered.
  ASSERT_EQ(host->eval("main", R"(
      window.published = [];
      await window.__QUORVIL_IPC__.listen('state-changed', p => window.published.push(p));
      return true;)"),
            core::Json(true));

  host::AppHandle app{&host->shell(), &host->states()};
  auto placed = desktop::chat_anchor_position(app, widget.x, widget.y);
  ASSERT_TRUE(placed);
  // With an expected point at the origin, a position that was never filled in could pass as
  // correct.
  ASSERT_NE(*placed, (PixelPoint{0, 0}));
  auto shown = host->eval("main", "return await window.__QUORVIL_IPC__.invoke('show_chatbot', {mode: 'pinned'});");
  ASSERT_TRUE(shown) << shown.error().message;

  const char* first_pinned = R"(
      const p = window.published.find(s => s.chatbot_mode === 'pinned');
      return p ? p.windows.chatbot : null;)";
  // find() returns the earliest pinned state, so a later event with the right position cannot hide
  // a wrong first one. The script gives null until such a state arrives, which keeps the wait
  // going.
  ASSERT_TRUE(testing::wait_until([&] {
    auto chat = host->eval("main", first_pinned);
    return chat && !chat->is_null();
  }));
  auto chat = host->eval("main", first_pinned);
  ASSERT_TRUE(chat);
  EXPECT_EQ((*chat)["visible"], true);
  EXPECT_EQ((*chat)["position"]["x"], placed->x) << chat->dump();
  EXPECT_EQ((*chat)["position"]["y"], placed->y) << chat->dump();
  // And the window manager did put it there.
  EXPECT_TRUE(testing::wait_until([&] { return window_outer_position(host->shell(), "chatbot") == placed; }))
      << window_outer_position(host->shell(), "chatbot").value_or(PixelPoint{-1, -1}).x << ","
      << window_outer_position(host->shell(), "chatbot").value_or(PixelPoint{-1, -1}).y;

  {
    std::lock_guard lock(ui->mutex);
    ui->record = desktop::UiStateRecord{};
  }
  (void)host->shell().close_window("chatbot");
  (void)host->shell().close_window("main");
}

}  // namespace
}  // namespace quorvil::shell
