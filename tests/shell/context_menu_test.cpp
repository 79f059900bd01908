// The engine's right-click menu in the program's windows: the browser entries go, the editing
// ones stay, and a menu of browser entries alone is not shown at all.
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "shell/gtk/gtk_context_menu.h"
#include "support/gtk_host.h"

namespace quorvil::shell {
namespace {

using testing::GtkHost;
using Actions = std::vector<WebKitContextMenuAction>;

// Builds engine menus from lists of stock actions, has the browser entries stripped, and compares
// the returned flag and the remaining entries with a table. The menu work runs on the shell's main
// thread, and the result comes back to the test thread through a promise.
struct Stripped {
  bool shown_nothing = false;
  Actions left;
};

// On the shell's main thread, as the engine offers a menu.
Stripped strip(GtkHost& host, const Actions& offered) {
  // The lambda uses the promise and the offered list by reference, which holds because this
  // function waits on the future until the result is set.
  std::promise<Stripped> answer;
  auto done = answer.get_future();
  EXPECT_TRUE(host.shell().run_on_main_thread([&] {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (auto action : offered) {
      // A separator has no stock action to be made from, so NO_ACTION stands for one here. Reading
      // a separator back gives the same value, which lets the table use it on both sides.
      webkit_context_menu_append(menu, action == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                                           ? webkit_context_menu_item_new_separator()
                                           : webkit_context_menu_item_new_from_stock_action(action));
    }
    Stripped out;
    out.shown_nothing = strip_browser_entries(menu);
    // The list belongs to the menu, so it is read before the menu is released and is not freed
    // here.
    for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next) {
      out.left.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(entry->data)));
    }
    g_object_unref(menu);
    answer.set_value(out);
  }));
  return done.get();
}

TEST(ContextMenuTest, BrowserEntriesGoAndEditingEntriesStay) {
  GtkHost* host = GtkHost::get();
  ASSERT_TRUE(host);
  constexpr auto kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
  struct Case {
    const char* where;
    Actions offered;
    bool shown_nothing;
    Actions left;
  };
  // In the text field, Reload is taken from between the separator and Select All while the rest
  // keep their order. In the image menu one separator survives, yet the flag is true: a separator
  // alone is not worth showing.
  const std::vector<Case> cases = {
      {"the page's background",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       true,
       {}},
      {"a text field",
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL},
       false,
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
      {"a link",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD},
       false,
       {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}},
      {"an image, separators left alone",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK},
       true,
       {kSeparator}},
  };
  for (const auto& c : cases) {
    const auto stripped = strip(*host, c.offered);
    EXPECT_EQ(stripped.shown_nothing, c.shown_nothing) << c.where;
    // The lists are compared element by element, so an entry out of order fails as much as a
    // missing one.
    EXPECT_EQ(stripped.left, c.left) << c.where;
  }
}

}  // namespace
}  // namespace quorvil::shell
