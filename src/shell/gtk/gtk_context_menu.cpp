/*
 * Takes from a WebKit context menu the items whose stock action is in a fixed list, then tells the
 * caller whether anything but separators is left.
 */
#include "shell/gtk/gtk_context_menu.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quorvil::shell {
namespace {

constexpr std::array kBrowserActions = {
    WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
    WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
    WEBKIT_CONTEXT_MENU_ACTION_STOP,
    WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
};

// Matched by stock action, so a label's wording plays no part; separators and custom items match
// nothing in the list and stay.
bool is_browser_entry(WebKitContextMenuItem* item) {
  const auto action = webkit_context_menu_item_get_stock_action(item);
  return std::ranges::find(kBrowserActions, action) != kBrowserActions.end();
}

}  // namespace

bool strip_browser_entries(WebKitContextMenu* menu) {
  // Collected first and removed afterwards: the list is the menu's own, and a removal during the
  // walk would free the node it stands on.
  std::vector<WebKitContextMenuItem*> browser;
  for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    if (is_browser_entry(item)) browser.push_back(item);
  }
  for (auto* item : browser) webkit_context_menu_remove(menu, item);
  // Read again, as the old head may be gone. Reload and a separator give true, Copy beside them
  // false, an emptied menu true.
  for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next) {
    if (!webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(entry->data))) return false;
  }
  return true;
}

}  // namespace quorvil::shell
