// A browser for one visual report page, for the page's desktop tests: WebKit loads the file
// under the page's own policy, its script runs, the Markdown and text exports are chosen from
// its menu, and the page is pictured. The files each export would save are kept from the
// page's own object addresses (a user script sees what URL.createObjectURL is given) and the
// downloads themselves are cancelled. Prints one JSON object: whether the footer moved into
// `main`, the shown meeting and creation times, the exports' types and texts.
//
//   quorvil_report_page_viewer <page.html> <picture.png>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kCapture = R"js(
window.__exports = [];
const original = URL.createObjectURL.bind(URL);
URL.createObjectURL = (blob) => {
  blob.text().then((text) => window.__exports.push({ type: blob.type, text }));
  return original(blob);
};
)js";

constexpr const char* kState = R"js(
JSON.stringify({
  footerInMain: document.querySelector("main > footer.report-footer") !== null,
  meetingTime: document.querySelector("main .report-meeting-time time")?.textContent ?? null,
  created: document.getElementById("report-created")?.textContent ?? null,
  busy: document.getElementById("download")?.getAttribute("aria-busy") === "true",
  exports: window.__exports,
})
)js";

struct Viewer {
  WebKitWebView* view = nullptr;
  std::string picture;
  int step = 0;  // 0 loading, 1 Markdown chosen, 2 text chosen, 3 pictured
  std::string state;
  int status = 1;
};

void evaluate(Viewer& viewer, const char* script, GAsyncReadyCallback done) {
  webkit_web_view_evaluate_javascript(viewer.view, script, -1, nullptr, nullptr, nullptr, done, &viewer);
}

void choose(Viewer& viewer, const char* format) {
  const std::string script = std::string("document.getElementById('export').open = true; document.querySelector('") +
                             "button[data-format=\"" + format + "\"]').click(); 1";
  evaluate(viewer, script.c_str(), nullptr);
}

void on_picture(GObject* view, GAsyncResult* result, gpointer data) {
  auto& viewer = *static_cast<Viewer*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (surface) {
    if (cairo_surface_write_to_png(surface, viewer.picture.c_str()) == CAIRO_STATUS_SUCCESS) viewer.status = 0;
    cairo_surface_destroy(surface);
  } else {
    std::fprintf(stderr, "no picture: %s\n", error ? error->message : "?");
    g_clear_error(&error);
  }
  std::printf("%s\n", viewer.state.c_str());
  gtk_main_quit();
}

void poll(Viewer& viewer);

void on_state(GObject* view, GAsyncResult* result, gpointer data) {
  auto& viewer = *static_cast<Viewer*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    std::fprintf(stderr, "script failed: %s\n", error ? error->message : "?");
    g_clear_error(&error);
    gtk_main_quit();
    return;
  }
  char* text = jsc_value_to_string(value);
  viewer.state = text;
  g_free(text);
  g_object_unref(value);
  const bool busy = viewer.state.find("\"busy\":true") != std::string::npos;
  const auto exported = [&](const char* type) { return viewer.state.find(type) != std::string::npos; };
  if (viewer.step == 0 && viewer.state.find("\"footerInMain\":true") != std::string::npos) {
    viewer.step = 1;
    choose(viewer, "MD");
  } else if (viewer.step == 1 && !busy && exported("text/markdown")) {
    viewer.step = 2;
    choose(viewer, "TXT");
  } else if (viewer.step == 2 && !busy && exported("text/plain")) {
    viewer.step = 3;
    webkit_web_view_get_snapshot(viewer.view, WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 nullptr, on_picture, &viewer);
    return;
  }
  poll(viewer);
}

// Asks again once the page has had a turn of its own (the exports finish asynchronously).
void poll(Viewer& viewer) {
  g_idle_add_full(G_PRIORITY_LOW, [](gpointer data) -> gboolean {
    auto& viewer = *static_cast<Viewer*>(data);
    evaluate(viewer, kState, on_state);
    return G_SOURCE_REMOVE;
  }, &viewer, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <page.html> <picture.png>\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  Viewer viewer;
  viewer.picture = argv[2];
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_add_script(
      content, webkit_user_script_new(kCapture, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  viewer.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  g_signal_connect(webkit_web_view_get_context(viewer.view), "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }),
                   nullptr);
  g_signal_connect(viewer.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) poll(*static_cast<Viewer*>(data));
                   }),
                   &viewer);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 1000);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(viewer.view));
  gtk_widget_show_all(window);
  char* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
  webkit_web_view_load_uri(viewer.view, uri);
  g_free(uri);
  gtk_main();
  return viewer.status;
}
