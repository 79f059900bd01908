// The desktop's handler of a URL scheme and the launch of a link in it, through GIO: the
// handler is the desktop's own choice (mimeapps.list, the entries' MimeType lines), and the
// launch starts the entry's command line with the link or, for a D-Bus activatable entry,
// calls org.freedesktop.Application.Open on the session bus. Each launch runs on a thread of
// its own with its own main context, so its answer never waits for the shell's loop.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <sys/stat.h>

#include <thread>

#include "core/file_mask.h"
#include "platform/desktop_open/desktop_apps.h"

namespace quorvil::platform {
namespace {

// One launch on its worker: the loop it runs until GIO answers, and that answer.
struct Launch {
  GMainLoop* loop = nullptr;
  core::Status result;
};

void launched(GObject* source, GAsyncResult* result, gpointer data) {
  auto* launch = static_cast<Launch*>(data);
  GError* error = nullptr;
  if (!g_app_info_launch_uris_finish(G_APP_INFO(source), result, &error)) {
    launch->result = core::fail(error ? error->message : "the application could not be started");
    g_clear_error(&error);
  }
  g_main_loop_quit(launch->loop);
}

// Runs in the started program's process before its command: the person's program gets back
// the mask the person started this one with. Only umask, which is safe between fork and exec.
void give_person_mask(gpointer mask) { ::umask(static_cast<mode_t>(GPOINTER_TO_UINT(mask))); }

// A D-Bus activatable entry is asked on the bus (its program, if the bus starts it, is the bus's
// child) and its answer awaited; any other entry's command is started here, under the person's
// mask.
core::Status launch(GDesktopAppInfo* entry, GMainContext* context, GList* uris) {
  if (g_desktop_app_info_get_boolean(entry, "DBusActivatable")) {
    Launch launch{.loop = g_main_loop_new(context, FALSE), .result = core::ok()};
    g_app_info_launch_uris_async(G_APP_INFO(entry), uris, nullptr, nullptr, launched, &launch);
    g_main_loop_run(launch.loop);
    g_main_loop_unref(launch.loop);
    return launch.result;
  }
  GError* error = nullptr;
  const auto mask = GUINT_TO_POINTER(static_cast<guint>(core::person_file_mask()));
  if (g_desktop_app_info_launch_uris_as_manager(entry, uris, nullptr, G_SPAWN_SEARCH_PATH, give_person_mask, mask,
                                                nullptr, nullptr, &error)) {
    return core::ok();
  }
  core::Status result = core::fail(error ? error->message : "the application could not be started");
  g_clear_error(&error);
  return result;
}

void launch_on_worker(GDesktopAppInfo* entry, std::string url, std::function<void(core::Status)> done) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GList* uris = g_list_append(nullptr, url.data());
  core::Status result = launch(entry, context, uris);
  g_list_free(uris);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  g_object_unref(entry);
  done(std::move(result));
}

class GioDesktopApps : public DesktopApps {
 public:
  std::optional<SchemeHandler> default_for_scheme(std::string_view scheme) override {
    GAppInfo* info = g_app_info_get_default_for_uri_scheme(std::string(scheme).c_str());
    if (!info) return std::nullopt;
    SchemeHandler handler;
    if (G_IS_DESKTOP_APP_INFO(info)) {
      if (const char* id = g_app_info_get_id(info)) handler.entry_id = id;
      if (const char* program = g_app_info_get_executable(info)) handler.program = program;
    }
    g_object_unref(info);
    return handler;
  }

  core::Status open_url(std::string_view entry_id, std::string_view url,
                        std::function<void(core::Status)> done) override {
    GDesktopAppInfo* entry = g_desktop_app_info_new(std::string(entry_id).c_str());
    if (!entry) return core::fail(std::string("no desktop entry ") + std::string(entry_id));
    std::thread(launch_on_worker, entry, std::string(url), std::move(done)).detach();
    return core::ok();
  }
};

}  // namespace

std::shared_ptr<DesktopApps> make_desktop_apps() { return std::make_shared<GioDesktopApps>(); }

}  // namespace quorvil::platform
