// The window permissions: the one set of shell operations every window may call from the
// application's own pages, and the URL opener's scope.
#include <nlohmann/json.hpp>

#include "commands/app_context.h"

namespace quorvil::commands {
namespace {

// Operation names are "plugin:" + area + "|" + operation. An operation named twice holds one
// (identical) entry per naming.
constexpr std::string_view kGranted[] = {
    // Application (7)
    "app|name", "app|version", "app|identifier", "app|bundle_type", "app|shell_version", "app|register_listener",
    "app|remove_listener",
    // Events (4, listen and emit named three times, emit_to and unlisten twice)
    "event|listen", "event|unlisten", "event|emit", "event|emit_to", "event|listen", "event|emit", "event|listen",
    "event|emit", "event|emit_to", "event|unlisten",
    // Images (5)
    "image|new", "image|from_bytes", "image|from_path", "image|rgba", "image|size",
    // Menus (22)
    "menu|new", "menu|create_default", "menu|append", "menu|prepend", "menu|insert", "menu|remove", "menu|remove_at",
    "menu|items", "menu|get", "menu|popup", "menu|set_as_app_menu", "menu|set_as_window_menu",
    "menu|set_as_windows_menu_for_nsapp", "menu|set_as_help_menu_for_nsapp", "menu|text", "menu|set_text",
    "menu|is_enabled", "menu|set_enabled", "menu|is_checked", "menu|set_checked", "menu|set_accelerator",
    "menu|set_icon",
    // Paths (8)
    "path|resolve_directory", "path|resolve", "path|normalize", "path|join", "path|dirname", "path|extname",
    "path|basename", "path|is_absolute",
    // Resources (1)
    "resources|close",
    // Tray (11)
    "tray|new", "tray|get_by_id", "tray|remove_by_id", "tray|set_icon", "tray|set_menu", "tray|set_tooltip",
    "tray|set_title", "tray|set_visible", "tray|set_temp_dir_path", "tray|set_icon_as_template",
    "tray|set_show_menu_on_left_click",
    // Web views (5)
    "webview|get_all_webviews", "webview|webview_position", "webview|webview_size", "webview|internal_toggle_devtools",
    "webview|create_webview_window",
    // Windows: queries (25, outer_position named twice)
    "window|get_all_windows", "window|scale_factor", "window|inner_position", "window|outer_position",
    "window|inner_size", "window|outer_size", "window|title", "window|theme", "window|is_fullscreen",
    "window|is_minimized", "window|is_maximized", "window|is_focused", "window|is_decorated", "window|is_resizable",
    "window|is_maximizable", "window|is_minimizable", "window|is_closable", "window|is_visible", "window|is_enabled",
    "window|is_always_on_top", "window|current_monitor", "window|primary_monitor", "window|available_monitors",
    "window|monitor_from_point", "window|cursor_position", "window|outer_position",
    // Windows: actions (10)
    "window|internal_toggle_maximize", "window|show", "window|hide", "window|close", "window|destroy",
    "window|set_focus", "window|set_position", "window|set_size", "window|set_resizable", "window|start_dragging",
    // URL opener (2)
    "opener|open_url", "opener|reveal_item_in_dir",
    // Process (1)
    "process|restart",
    // Child processes (4)
    "shell|execute", "shell|spawn", "shell|stdin_write", "shell|kill",
    // Updater (4)
    "updater|check", "updater|download", "updater|install", "updater|download_and_install",
};

}  // namespace

shell::PermissionTables build_permission_tables() {
  shell::PermissionTables tables;
  shell::GrantEntry every_window;
  every_window.local = true;
  every_window.windows = {"*"};
  for (auto operation : kGranted) {
    tables.grants[std::string("plugin:").append(operation)].push_back(every_window);
  }
  shell::ScopeValues opener;
  for (const char* pattern : {"mailto:*", "tel:*", "http://*", "https://*"}) {
    opener.allow.push_back(core::Json{{"url", pattern}});
  }
  tables.plugin_scopes["opener"] = std::move(opener);
  tables.check_own_commands = false;
  return tables;
}

}  // namespace quorvil::commands
