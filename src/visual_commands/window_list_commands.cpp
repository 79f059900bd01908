/*
 * Answers the source picker: the windows that can be shared, a preview of one source, and whether
 * an account is signed in. The two async commands check access first, then run window_options or
 * source_preview through on_worker, because listing and resolving block. Results are nested: the
 * outer layer is empty when the worker threw, and the inner one carries the work's own error.
 */
#include "visual_commands/window_list_commands.h"

#include <algorithm>
#include <exception>
#include <map>
#include <utility>

#include "account/auth_state.h"
#include "detection/meeting_titles.h"
#include "visual/app_icon.h"
#include "visual/screen_context_client.h"
#include "visual/source_resolution.h"
#include "visual/visual_store.h"
#include "visual_commands/recording_visual_commands.h"
#include "visual_commands/recording_visual_controls.h"
#include "visual_commands/screenshot_source.h"

namespace quorvil::visual_commands {
namespace {

// The picker's entries, each program run's icon asked for once.
core::Result<core::Json> window_options(const host::AppHandle& app, const std::optional<std::string>& session_id) {
  const auto context = capture_context(app);
  if (session_id) {
    // Both checks run before the loop starts, and the first failure in list order is the one
    // returned. With a session the text comes from screen_context_failure_text; without one the
    // error passes through unchanged.
    for (auto check : {visual::ensure_screenshot_os_supported(), visual::ensure_screen_capture_permission(context)}) {
      if (!check) return core::fail(screen_context_failure_text(app, *session_id, check.error()));
    }
  } else {
    QV_TRY(visual::ensure_screenshot_os_supported());
    QV_TRY(visual::ensure_screen_capture_permission(context));
  }
  auto windows = QV_TRY(visual::list_shareable_windows(context));
  if (windows.size() >= 2) sort_meeting_windows_first(windows);
  // The launch stamp is part of the key because a system can reuse a pid. A missing icon is stored
  // too, so three windows of one run without an icon cost one lookup, not three.
  std::map<std::pair<std::int32_t, std::uint64_t>, std::optional<std::string>> icons;
  core::Json options = core::Json::array();
  for (auto& window : windows) {
    const auto key = std::pair(window.pid, window.launch_stamp);
    auto found = icons.find(key);
    if (found == icons.end()) found = icons.emplace(key, visual::app_icon_data_url(context, window)).first;
    window.icon = found->second;
    options.push_back(visual::window_entry_json(visual::window_source_entry(window)));
  }
  return options;
}

core::Result<core::Json> source_preview(const host::AppHandle& app, const std::string& source_id) {
  const auto target = QV_TRY(visual::resolve_capture_source(capture_context(app), source_id));
  // A source that resolves to nothing is a null preview, while a failed resolution is an error.
  if (!target) return core::Json(nullptr);
  if (const auto* monitor = std::get_if<visual::CaptureMonitor>(&*target)) {
    return core::Json{{"id", monitor->id}, {"label", monitor->label}};
  }
  return visual::window_entry_json(visual::window_source_entry(std::get<visual::CaptureWindow>(*target)));
}

// Runs `work` on a blocking worker; none when the worker itself failed. Name the lambda
// before awaiting this (see core::Runtime::run_blocking).
template <class Work>
core::Task<std::optional<core::Result<core::Json>>> on_worker(Work work) {
  auto job = [work = std::move(work)]() -> std::optional<core::Result<core::Json>> {
    try {
      // Only a thrown exception becomes none; an error returned by `work` passes through with its
      // text.
      return work();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  co_return co_await core::Runtime::global().run_blocking(std::move(job));
}

}  // namespace

// A missing auth state or token store and an empty token all count as signed out; only a failed
// load is an error.
core::Result<bool> visual_context_signed_in(const host::AppHandle& app) {
  auto auth = app.states ? app.states->try_state<account::AuthState>() : nullptr;
  if (!auth || !auth->token_store) return false;
  const auto token = QV_TRY(auth->token_store->load());
  return token.has_value() && !token->empty();
}

core::Result<core::Json> get_visual_context_settings(host::AppHandle app) {
  const bool signed_in = QV_TRY(visual_context_signed_in(app));
  return core::Json{{"signedIn", signed_in}};
}

void sort_meeting_windows_first(std::vector<visual::CaptureWindow>& windows) {
  // Stable, so windows that the comparison ranks equal keep the order in which they were listed.
  std::ranges::stable_sort(windows, [](const visual::CaptureWindow& a, const visual::CaptureWindow& b) {
    return detection::meeting_windows_first({a.bundle_id, a.title}, {b.bundle_id, b.title});
  });
}

core::Task<core::Result<core::Json>> list_visual_context_windows(std::optional<std::string> session_id,
                                                                 host::AppHandle app) {
  // Without a session the account must be signed in. With one, that check gives way to two others:
  // the recording must be the current one and its folder must resolve, though the folder itself is
  // not used.
  if (!session_id) {
    const auto signed_in = visual_context_signed_in(app);
    if (!signed_in) co_return std::unexpected(signed_in.error());
    if (!*signed_in) co_return core::fail(std::string(visual::kSignInForScreenContext));
  } else {
    auto current = co_await require_current_recording(app, *session_id);
    if (!current) co_return std::unexpected(std::move(current.error()));
    auto folder = visual::visual_context_dir_for_session(*session_id);
    if (!folder) co_return std::unexpected(std::move(folder.error()));
  }
  // Captures copies, so the worker does not depend on this coroutine's parameters.
  auto list = [app, session_id] { return window_options(app, session_id); };
  auto listed = co_await on_worker(std::move(list));
  if (!listed) co_return core::fail(std::string(kCouldNotListWindows));
  co_return std::move(*listed);
}

core::Task<core::Result<core::Json>> get_visual_context_source_preview(std::string source_id, host::AppHandle app) {
  const auto signed_in = visual_context_signed_in(app);
  if (!signed_in) co_return std::unexpected(signed_in.error());
  // Signed out gives a null preview here, where listing windows without a session fails instead.
  if (!*signed_in) co_return core::Json(nullptr);
  auto preview = [app, source_id] { return source_preview(app, source_id); };
  auto previewed = co_await on_worker(std::move(preview));
  if (!previewed) co_return core::fail(std::string(kCouldNotPreviewSource));
  co_return std::move(*previewed);
}

}  // namespace quorvil::visual_commands
