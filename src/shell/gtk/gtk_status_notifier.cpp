/*
 * Puts an icon in the desktop's status area: an object on the session bus that answers property
 * reads and clicks, with a dbusmenu server beside it. create() runs start(), which takes a bus
 * name, serves the object and the menu, and only then registers with the watcher. The icon and
 * tooltip setters change m_setup and send a signal, and the host reads the new value back through
 * property(). Clicks and menu choices pass through defer() before a handler runs. A watch on the
 * watcher's name registers again when it returns and calls on_host_lost when it stays away for
 * host_grace.
 */
#include "shell/gtk/gtk_status_notifier.h"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>

#include <fmt/format.h>

namespace quorvil::shell {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// GDBus checks calls and property reads against this description and refuses what it lacks, so a
// member handled in on_method or property() has to be declared here too, with the same type.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Counts over the whole process, so a tray created again asks for a fresh bus name: process 4321
// takes org.kde.StatusNotifierItem-4321-1 first and org.kde.StatusNotifierItem-4321-2 next.
std::atomic<int> g_item_count{0};

// a(iiay): the picture in ARGB32, network byte order; none for an absent icon.
GVariant* pixmaps(const std::optional<TrayPicture>& icon) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  // A buffer whose length does not fit its dimensions gives the empty list, as an absent icon
  // does: 22 by 22 needs 1936 bytes. The leading cast makes the whole product a size_t.
  if (icon && icon->rgba.size() == std::size_t(icon->width) * icon->height * 4) {
    std::vector<std::uint8_t> argb(icon->rgba.size());
    for (std::size_t at = 0; at < argb.size(); at += 4) {
      // Alpha moves from last to first: the RGBA bytes 10 20 30 FF become FF 10 20 30.
      argb[at] = icon->rgba[at + 3];
      argb[at + 1] = icon->rgba[at];
      argb[at + 2] = icon->rgba[at + 1];
      argb[at + 3] = icon->rgba[at + 2];
    }
    // Copies the bytes, since argb ends with this block; the builder takes over the floating
    // result.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", gint32(icon->width), gint32(icon->height), bytes);
  }
  return g_variant_builder_end(&list);
}

// Runs `work` from the main loop once the current D-Bus callback has returned: a handler may
// remove the tray, and with it the object whose callback is running.
void defer(std::function<void()> work) {
  // Runs at the priority of ordinary events, not the lower idle default, so a click does not wait
  // behind redrawing. The source owns the heap copy of `work` and deletes it after the single run.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// What one menu entry needs when chosen. It holds copies, so it does not point into m_setup.menu,
// which the next set_menu() replaces.
struct ItemChoice {
  std::function<void(std::string)> handler;
  std::string id;
};

void on_item_activated(DbusmenuMenuitem*, guint, gpointer data) {
  auto* choice = static_cast<ItemChoice*>(data);
  // Copies the handler and id once more: a new menu may free `choice` before the deferred call
  // runs.
  if (choice->handler) defer([handler = choice->handler, id = choice->id] { handler(id); });
}

// Takes ownership of `error` and frees it, so the caller's pointer must not be used afterwards.
std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

core::Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(TraySetup setup) {
  // The callbacks registered by start() keep this heap address. If start() fails, the unique_ptr
  // destroys the half-built item and the destructor undoes the steps taken so far.
  std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem(std::move(setup)));
  QV_TRY(item->start());
  return item;
}

core::Status StatusNotifierItem::start() {
  GError* error = nullptr;
  m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // Without a session bus there is no watcher to reach, so this reports kNoTrayHost; failures over
  // the name or the object below carry their own text.
  if (!m_bus) {
    g_clear_error(&error);
    return core::fail(std::string(kNoTrayHost));
  }
  m_bus_name = fmt::format("org.kde.StatusNotifierItem-{}-{}", ::getpid(), ++g_item_count);
  GVariant* owned = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", m_bus_name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!owned) return core::fail(fmt::format("cannot own {}: {}", m_bus_name, error_text(error)));
  g_variant_unref(owned);

  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (!node) return core::fail("bad status item description: " + error_text(error));
  // There is no setter because the description declares each property as read-only.
  static const GDBusInterfaceVTable vtable{&StatusNotifierItem::on_method, &StatusNotifierItem::on_get_property,
                                           nullptr, {}};
  m_object = g_dbus_connection_register_object(m_bus, kItemPath, node->interfaces[0], &vtable, this, nullptr, &error);
  g_dbus_node_info_unref(node);
  if (m_object == 0) return core::fail("cannot serve the status item: " + error_text(error));

  // The server has to exist before set_menu() gives it a root, and both precede the registration,
  // after which a host may ask for the menu at once.
  m_menu = dbusmenu_server_new(kMenuPath);
  set_menu(m_setup.menu);
  QV_TRY(register_with_watcher());
  // GDBus also reports the name's present state once. For a running watcher that first report
  // finds m_watcher_gone false and does nothing, so the item is not registered twice.
  m_watch = g_bus_watch_name_on_connection(
      m_bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, gpointer data) {
        static_cast<StatusNotifierItem*>(data)->watcher_appeared();
      },
      [](GDBusConnection*, const char*, gpointer data) { static_cast<StatusNotifierItem*>(data)->watcher_vanished(); },
      this, nullptr);
  return core::ok();
}

// Asks first whether a host is registered, then announces the item. Both calls block the main
// thread, for up to 5 seconds each, and any failure becomes kNoTrayHost.
core::Status StatusNotifierItem::register_with_watcher() {
  GError* error = nullptr;
  GVariant* hosted = g_dbus_connection_call_sync(
      m_bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!hosted) {
    g_clear_error(&error);
    return core::fail(std::string(kNoTrayHost));
  }
  GVariant* value = nullptr;
  g_variant_get(hosted, "(v)", &value);
  // The property arrives boxed in a variant, so its type is checked before it is read as a
  // boolean; another type counts as no host.
  const bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(hosted);
  if (!registered) return core::fail(std::string(kNoTrayHost));
  GVariant* answer = g_dbus_connection_call_sync(m_bus, kWatcherName, kWatcherPath, kWatcherName,
                                                 "RegisterStatusNotifierItem", g_variant_new("(s)", m_bus_name.c_str()),
                                                 nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!answer) {
    g_clear_error(&error);
    return core::fail(std::string(kNoTrayHost));
  }
  g_variant_unref(answer);
  return core::ok();
}

void StatusNotifierItem::watcher_appeared() {
  if (!m_watcher_gone) return;
  m_watcher_gone = false;
  // The watcher came back within the grace period, so on_host_lost must not be called. An id of 0
  // means the timer has already fired.
  if (m_grace != 0) {
    g_source_remove(m_grace);
    m_grace = 0;
  }
  (void)register_with_watcher();
}

void StatusNotifierItem::watcher_vanished() {
  if (m_watcher_gone) return;
  m_watcher_gone = true;
  // host_grace is taken as milliseconds: a count of 3000 waits three seconds. The m_watcher_gone
  // check above keeps a repeated report from starting a second timer.
  m_grace = g_timeout_add(guint(m_setup.host_grace.count()),
                          [](gpointer data) -> gboolean {
                            auto* self = static_cast<StatusNotifierItem*>(data);
                            // Cleared before the handler runs, because the source ends with this
                            // call and its id must not be passed to g_source_remove later.
                            self->m_grace = 0;
                            if (self->m_setup.on_host_lost) self->m_setup.on_host_lost();
                            return G_SOURCE_REMOVE;
                          },
                          this);
}

// Each step tests its field, since start() may have stopped at any point. The timer and the watch
// go first because their callbacks use this object, and the bus goes last because the calls before
// it need the connection.
StatusNotifierItem::~StatusNotifierItem() {
  if (m_grace != 0) g_source_remove(m_grace);
  if (m_watch != 0) g_bus_unwatch_name(m_watch);
  if (m_menu) g_object_unref(m_menu);
  if (m_object != 0) g_dbus_connection_unregister_object(m_bus, m_object);
  if (m_bus && !m_bus_name.empty()) {
    GVariant* released = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "ReleaseName",
                                                     g_variant_new("(s)", m_bus_name.c_str()), nullptr,
                                                     G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (released) g_variant_unref(released);
  }
  if (m_bus) g_object_unref(m_bus);
}

// Broadcasts a signal without arguments, so it does not suit NewStatus, which is declared with
// one.
void StatusNotifierItem::emit(const char* signal) {
  (void)g_dbus_connection_emit_signal(m_bus, nullptr, kItemPath, kItemInterface, signal, nullptr, nullptr);
}

void StatusNotifierItem::set_icon(std::optional<TrayPicture> icon) {
  // Stored before the signal goes out, because the host answers the signal by reading IconPixmap
  // again.
  m_setup.icon = std::move(icon);
  emit("NewIcon");
}

void StatusNotifierItem::set_tooltip(std::string tooltip) {
  m_setup.tooltip = std::move(tooltip);
  emit("NewToolTip");
}

// Builds a whole new tree each time. Replacing the root releases the server's hold on the old one,
// and the ItemChoice of an old entry is deleted along with its signal connection.
void StatusNotifierItem::set_menu(std::vector<TrayMenuItem> items) {
  m_setup.menu = std::move(items);
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  for (const auto& entry : m_setup.menu) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
    dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
    g_signal_connect_data(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated),
                          new ItemChoice{m_setup.on_menu, entry.id},
                          [](gpointer data, GClosure*) { delete static_cast<ItemChoice*>(data); }, GConnectFlags(0));
    dbusmenu_menuitem_child_append(root, item);
    // The parent holds its own reference to the entry, as the server does to the root below.
    g_object_unref(item);
  }
  dbusmenu_server_set_root(m_menu, root);
  g_object_unref(root);
}

// Returns a new floating value for GDBus to take over, or null for an unknown name, which
// on_get_property turns into an error.
GVariant* StatusNotifierItem::property(const char* name) const {
  const std::string_view n = name;
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string(m_setup.id.c_str());
  if (n == "Title") return g_variant_new_string(m_setup.title.c_str());
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "IconName") return g_variant_new_string("");
  if (n == "IconPixmap") return pixmaps(m_setup.icon);
  if (n == "ToolTip") {
    // The tooltip has no picture of its own: the tray's title is its heading and the tooltip text
    // its body.
    return g_variant_new("(s@a(iiay)ss)", "", pixmaps(std::nullopt), m_setup.title.c_str(), m_setup.tooltip.c_str());
  }
  if (n == "ItemIsMenu") return g_variant_new_boolean(false);
  if (n == "Menu") return g_variant_new_object_path(kMenuPath);
  return nullptr;
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                              const char* name, GError** error, gpointer data) {
  GVariant* value = static_cast<StatusNotifierItem*>(data)->property(name);
  if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return value;
}

void StatusNotifierItem::on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                   GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // The menu opens through the status area only; the other clicks and scrolling do nothing.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // The handler is copied into the deferred call, so it can still run if the item is gone by then.
  if (std::string_view(method) == "Activate" && self->m_setup.on_activate) defer(self->m_setup.on_activate);
}

}  // namespace quorvil::shell
