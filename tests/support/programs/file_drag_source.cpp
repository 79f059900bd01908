// A file manager's drag as another program on the desktop makes it: a small window at the
// screen's top left that offers the given files as "text/uri-list" when a drag starts on it.
// Usage: file_drag_source FILE...; prints "ready" once the window is shown, "dragging" when a
// drag started, "accepted" once a window under the pointer takes the drop, then "dropped" and
// exits 0 when the drop was taken, "failed" and exits 1 when it was not.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Drag {
  std::vector<std::string> uris;
  int status = 1;
};

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer data) {
  auto* drag = static_cast<Drag*>(data);
  std::vector<gchar*> uris;
  for (auto& uri : drag->uris) uris.push_back(uri.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(selection, uris.data());
}

// Looked at every 10 ms while the drag lasts: the window under the pointer answers the drag's
// positions by the action it would take, none while it refuses the drop.
gboolean watch_action(gpointer data) {
  auto* context = static_cast<GdkDragContext*>(data);
  if (gdk_drag_context_get_selected_action(context) == 0) return G_SOURCE_CONTINUE;
  say("accepted");
  return G_SOURCE_REMOVE;
}

void on_drag_begin(GtkWidget*, GdkDragContext* context, gpointer) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, 10, watch_action, g_object_ref(context), g_object_unref);
  say("dragging");
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer data) {
  auto* drag = static_cast<Drag*>(data);
  say(drag->status == 0 ? "dropped" : "failed");
  gtk_main_quit();
}

void on_finished(GdkDragContext*, gpointer data) { static_cast<Drag*>(data)->status = 0; }

void on_begin_finished(GtkWidget*, GdkDragContext* context, gpointer data) {
  g_signal_connect(context, "dnd-finished", G_CALLBACK(on_finished), data);
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  say("ready");
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: file_drag_source FILE...\n");
    return 2;
  }
  Drag drag;
  for (int i = 1; i < argc; ++i) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(argv[i], nullptr, &error);
    if (!uri) {
      std::fprintf(stderr, "file_drag_source: %s\n", error->message);
      g_error_free(error);
      return 2;
    }
    drag.uris.emplace_back(uri);
    g_free(uri);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Files to drag");
  gtk_window_set_default_size(GTK_WINDOW(window), 80, 80);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_data_get), &drag);
  g_signal_connect(area, "drag-begin", G_CALLBACK(on_drag_begin), nullptr);
  g_signal_connect(area, "drag-begin", G_CALLBACK(on_begin_finished), &drag);
  g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), &drag);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return drag.status;
}
