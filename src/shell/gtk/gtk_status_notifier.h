// One status-area icon of the GTK shell: a StatusNotifierItem on the session bus, registered
// with the desktop's org.kde.StatusNotifierWatcher, with its menu served through dbusmenu.
// Main thread only.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "shell/tray.h"

typedef struct _DbusmenuServer DbusmenuServer;

namespace quorvil::shell {

class StatusNotifierItem {
 public:
  // Fails with `kNoTrayHost` when no watcher runs or no status area has registered with it.
  static core::Result<std::unique_ptr<StatusNotifierItem>> create(TraySetup setup);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  void set_icon(std::optional<TrayPicture> icon);
  void set_tooltip(std::string tooltip);
  void set_menu(std::vector<TrayMenuItem> items);

 private:
  explicit StatusNotifierItem(TraySetup setup) : m_setup(std::move(setup)) {}
  core::Status start();
  core::Status register_with_watcher();
  void emit(const char* signal);
  GVariant* property(const char* name) const;
  void watcher_appeared();
  void watcher_vanished();

  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                   GError**, gpointer data);

  TraySetup m_setup;
  GDBusConnection* m_bus = nullptr;
  std::string m_bus_name;
  guint m_object = 0;
  guint m_watch = 0;
  guint m_grace = 0;
  bool m_watcher_gone = false;
  DbusmenuServer* m_menu = nullptr;
};

}  // namespace quorvil::shell
