// Files that come into the GTK shell: the ones chosen in a file panel or copied to the
// clipboard, and the ones dropped on a window, which go to its page.
#include <algorithm>
#include <cctype>

#include "core/log.h"
#include "shell/file_drop.h"
#include "shell/gtk/gtk_shell_internal.h"

namespace quorvil::shell {
namespace {

constexpr std::string_view kGtkFilesLog = "quorvil::shell::gtk";

// The panel never outgrows the screen: GTK sizes it from the size it saved last time or from
// the font, and either can be taller than a small screen, which hides its buttons. It gets
// at most nine tenths of the work area of the screen it opens on.
void fit_to_work_area(GtkWindow* window) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle work{};
  gdk_monitor_get_workarea(monitor, &work);
  GdkGeometry hints{};
  hints.max_width = std::max(320, work.width * 9 / 10);
  hints.max_height = std::max(240, work.height * 9 / 10);
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MAX_SIZE);
  gtk_window_set_default_size(window, std::min(800, hints.max_width), std::min(600, hints.max_height));
}

// The program's window that has the focus: the one the person asked for the panel from.
GtkWindow* focused_window() {
  return find_shown_toplevel([](GtkWindow* window) { return gtk_window_is_active(window); });
}

using ChosenFiles = std::function<void(std::vector<std::filesystem::path>)>;

// Shows the open panel on the main thread; `done` gets the chosen files (none when cancelled).
void show_panel(GtkShell& shell, FilePanel panel, bool several, ChosenFiles done) {
  auto status = shell.run_on_main_thread([panel = std::move(panel), several, done]() mutable {
    GtkWidget* chooser = gtk_file_chooser_dialog_new(panel.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                     "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT,
                                                     nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    // The panel belongs to the window it was asked from, which the window manager keeps it
    // above: the chat is kept above other windows, and zoomed to the work area it covered a
    // panel of no window, which took the keyboard unseen. Asked from a window kept above, the
    // panel is kept above as well: the window manager keeps a dialog above its window only
    // among the windows of its own layer, and left the panel in the normal windows' one.
    if (GtkWindow* parent = focused_window()) {
      gtk_window_set_transient_for(GTK_WINDOW(chooser), parent);
      GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(parent));
      if (shown && (gdk_window_get_state(shown) & GDK_WINDOW_STATE_ABOVE)) {
        gtk_window_set_keep_above(GTK_WINDOW(chooser), TRUE);
      }
    }
    fit_to_work_area(GTK_WINDOW(chooser));
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), several ? TRUE : FALSE);
    if (panel.filter_name) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, panel.filter_name->c_str());
      for (const auto& extension : panel.filter_extensions) {
        gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
        std::string upper = extension;
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
      }
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                       std::unique_ptr<ChosenFiles> callback(static_cast<ChosenFiles*>(data));
                       std::vector<std::filesystem::path> chosen;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                         for (GSList* item = names; item; item = item->next) {
                           chosen.emplace_back(static_cast<const char*>(item->data));
                         }
                         g_slist_free_full(names, g_free);
                       }
                       gtk_widget_destroy(GTK_WIDGET(dialog));
                       if (*callback) (*callback)(std::move(chosen));
                     }),
                     new ChosenFiles(std::move(done)));
    // Destroyed by another client, the panel is cancelled as the window manager's close does.
    g_signal_connect(chooser, "destroy-event", G_CALLBACK(+[](GtkWidget* dialog, GdkEvent*, gpointer) -> gboolean {
                       gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
                       return TRUE;
                     }),
                     nullptr);
    gtk_widget_show(chooser);
  });
  if (!status && done) done({});
}

}  // namespace

void GtkShell::pick_file(FilePanel panel, std::function<void(std::optional<std::filesystem::path>)> done) {
  show_panel(*this, std::move(panel), false, [done = std::move(done)](std::vector<std::filesystem::path> chosen) {
    if (!done) return;
    if (chosen.empty()) done(std::nullopt);
    else done(std::move(chosen.front()));
  });
}

void GtkShell::pick_files(FilePanel panel, std::function<void(std::vector<std::filesystem::path>)> done) {
  show_panel(*this, std::move(panel), true, std::move(done));
}

bool GtkShell::shows_own_dialog() const {
  GList* toplevels = gtk_window_list_toplevels();
  bool found = false;
  for (GList* item = toplevels; item && !found; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    found = gtk_widget_get_visible(GTK_WIDGET(window)) && (gtk_window_get_modal(window) || GTK_IS_DIALOG(window));
  }
  g_list_free(toplevels);
  return found;
}

// The clipboard's "x-special/gnome-copied-files": the files a file manager copied.
static void request_copied_files(GtkClipboard* clipboard, std::unique_ptr<ChosenFiles> done) {
  gtk_clipboard_request_contents(
      clipboard, gdk_atom_intern_static_string("x-special/gnome-copied-files"),
      +[](GtkClipboard*, GtkSelectionData* selection, gpointer data) {
        std::unique_ptr<ChosenFiles> callback(static_cast<ChosenFiles*>(data));
        std::vector<std::filesystem::path> paths;
        const guchar* bytes = gtk_selection_data_get_data(selection);
        const gint length = gtk_selection_data_get_length(selection);
        if (bytes && length > 0) {
          const std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
          for (auto& path : local_paths_of_copied_files(text)) paths.emplace_back(std::move(path));
        }
        if (*callback) (*callback)(std::move(paths));
      },
      done.release());
}

// The clipboard's "text/uri-list" (a file manager's copy offers it beside its own target), else
// the file manager's own target: its local file URIs as absolute paths, in order; other URIs
// are skipped.
void GtkShell::read_clipboard_file_paths(std::function<void(std::vector<std::filesystem::path>)> done) {
  auto status = run_on_main_thread([done]() mutable {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_request_uris(clipboard, +[](GtkClipboard* clipboard, gchar** uris, gpointer data) {
      std::unique_ptr<ChosenFiles> callback(static_cast<ChosenFiles*>(data));
      std::vector<std::filesystem::path> paths;
      for (gchar** uri = uris; uri && *uri; ++uri) {
        if (auto path = local_path_of_uri(*uri)) paths.emplace_back(std::move(*path));
      }
      if (paths.empty()) return request_copied_files(clipboard, std::move(callback));
      if (*callback) (*callback)(std::move(paths));
    }, new ChosenFiles(std::move(done)));
  });
  if (!status && done) done({});
}

// A drop that carries files is the page's to handle: its paths go to the page as the
// file-drop event instead of the web view opening the first file.
gboolean GtkShell::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                gpointer data) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  if (!g_list_find(gdk_drag_context_list_targets(context), GDK_ATOM_TO_POINTER(uri_list))) return FALSE;
  auto* w = static_cast<NativeWindow*>(data);
  w->taking_file_drop = true;
  w->drop_position = Point{static_cast<double>(x), static_cast<double>(y)};
  gtk_drag_get_data(widget, context, uri_list, time);
  return TRUE;
}

void GtkShell::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                     GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* w = static_cast<NativeWindow*>(data);
  if (!w->taking_file_drop) return;
  w->taking_file_drop = false;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  const guchar* bytes = gtk_selection_data_get_data(selection);
  const gint length = gtk_selection_data_get_length(selection);
  bool delivered = false;
  if (bytes && length > 0) {
    std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    auto sent = deliver_file_drop(*w->shell, w->config.label, text, w->drop_position);
    if (!sent) {
      core::log::warn(kGtkFilesLog, "a file drop was not delivered",
                      {{"window", w->config.label}, {"error", sent.error().message}});
    }
    delivered = sent && *sent;
  }
  gtk_drag_finish(context, delivered, FALSE, time);
}

}  // namespace quorvil::shell
