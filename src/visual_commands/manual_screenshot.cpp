/*
 * Takes one screenshot on request during a recording and saves it as a visual reference without
 * asking the decision service. The command settles on a display or window, makes sure the session
 * has a runtime, grabs and encodes the frame on a blocking worker, commits it under the session's
 * lock and then updates the runtime's count and source. The runtime's slot is locked only for
 * short steps between the waits, so each step tests the session id again. A source still to be
 * chosen comes back as the answer sourceRequired, not as an error.
 */
#include "visual_commands/manual_screenshot.h"

#include <exception>
#include <memory>
#include <utility>

#include "core/code_points.h"
#include "core/ids.h"
#include "core/screenshot_images.h"
#include "host/check_seam.h"
#include "host/transition_lock.h"
#include "sessions/session_manager.h"
#include "visual/capture_texts.h"
#include "visual/decision_commit.h"
#include "visual/screenshot_capture.h"
#include "visual/visual_status.h"
#include "visual/visual_store.h"
#include "visual_commands/capture_tasks.h"
#include "visual_commands/decision_task.h"
#include "visual_commands/recording_visual_commands.h"
#include "visual_commands/recording_visual_controls.h"
#include "visual_commands/visual_context_start.h"

namespace quorvil::visual_commands {
namespace {

using Answer = core::Result<core::Json>;

core::Json source_required() { return core::Json{{"status", "sourceRequired"}}; }

// Tells a vanished display or window by the text of the message, so the capture code must fail
// with exactly these two constants; an error with other text stays an error for the caller.
bool means_source_gone(const core::Error& error) {
  return error.message == visual::kMonitorUnavailable || error.message == visual::kWindowUnavailable;
}

// None for a source that is neither a display nor a window, such as NoSource.
std::optional<visual::CaptureTarget> as_target(const ScreenshotSource& source) {
  if (const auto* monitor = std::get_if<visual::CaptureMonitor>(&source)) return *monitor;
  if (const auto* window = std::get_if<visual::CaptureWindow>(&source)) return *window;
  return std::nullopt;
}

ScreenshotSource as_source(const visual::CaptureTarget& target) {
  if (const auto* monitor = std::get_if<visual::CaptureMonitor>(&target)) return *monitor;
  return std::get<visual::CaptureWindow>(target);
}

// What the meeting's runtime offers the capture, noted under the slot's lock.
struct RuntimeView {
  // True with an empty target means that the session has a runtime but no usable source; false
  // covers both an empty slot and a runtime of another session.
  bool present = false;
  std::optional<visual::CaptureTarget> target;  // the runtime's display or window, not gone
};

// Copies what it needs while the slot is locked, so nothing refers to the runtime once the lock is
// released and the command starts to wait.
core::Result<RuntimeView> view_runtime(VisualContextState& state, std::string_view session_id) {
  core::PoisonableMutex::Guard slot(state.lock);
  if (slot.poisoned()) return core::fail(std::string(kStateUnavailable));
  RuntimeView view;
  if (!state.runtime || state.runtime->session_id != session_id) return view;
  view.present = true;
  if (!state.runtime->window_unavailable) view.target = as_target(state.runtime->source);
  return view;
}

struct CaptureInputs {
  // Shared, so the session outlives the runtime if that is torn down while the worker is still
  // capturing.
  std::shared_ptr<visual::LockedVisualSession> session;
  std::filesystem::path visual_dir;
  std::uint64_t byte_cap = 0;
};

core::Result<std::optional<CaptureInputs>> capture_inputs(VisualContextState& state, std::string_view session_id) {
  core::PoisonableMutex::Guard slot(state.lock);
  if (slot.poisoned()) return core::fail(std::string(kStateUnavailable));
  if (!state.runtime || state.runtime->session_id != session_id) return std::optional<CaptureInputs>();
  const auto& runtime = *state.runtime;
  return std::optional<CaptureInputs>(CaptureInputs{runtime.session, runtime.visual_dir, runtime.screenshot_byte_cap});
}

// Takes the newest transcript line and cuts it by code points, so a character of several bytes is
// kept whole or left out. Without a session manager or any line the text is empty, and the
// screenshot is still taken.
core::Task<std::string> reference_text(const host::AppHandle& app, const std::string& session_id) {
  auto manager = app.states ? app.states->try_state<sessions::SessionManagerState>() : nullptr;
  if (!manager || !manager->manager) co_return std::string();
  const auto lines = co_await manager->manager->current_transcript_lines(session_id);
  if (lines.empty()) co_return std::string();
  const auto points = core::utf8_to_code_points(lines.back().text);
  co_return core::code_points_to_utf8(std::u32string_view(points).substr(0, kManualReferenceTextChars));
}

// The blocking job: one frame, its PNG within the budget, committed if the account is the same.
core::Status capture_manual_frame(const host::AppHandle& app, const visual::CaptureTarget& target,
                                  const std::string& session_id, const CaptureInputs& inputs, std::string text) {
  const auto frame = QV_TRY(visual::capture_source_frame(capture_context(app), target, session_id));
  auto png = QV_TRY(core::encode_frame_png_within_budget(frame.pixels, frame.width, frame.height, inputs.byte_cap));
  // Looked up again after the capture and the encoding, which take time: a folder that now differs
  // means the picture must not be stored in the old one.
  const auto again = QV_TRY(visual::visual_context_dir_again(inputs.visual_dir, session_id));
  if (again != inputs.visual_dir) return core::fail("Account changed during screenshot capture");
  // Locked only now, so the slow capture and encoding don't hold up others that need the session;
  // the lock then covers the whole commit.
  core::PoisonableMutex::Guard locked(inputs.session->lock);
  if (locked.poisoned()) return core::fail(std::string(kStateUnavailable));
  return commit_manual_screenshot(inputs.session->session, std::move(png), std::move(text), frame.captured_at_ms);
}

// Runs `work` on a blocking worker; none when the worker itself failed. Name the lambda
// before awaiting this (see core::Runtime::run_blocking).
template <class R, class Work>
core::Task<std::optional<R>> on_worker(Work work) {
  // Turns an exception into none, which keeps a failed worker apart from an error that the work
  // itself returned inside R.
  auto job = [work = std::move(work)]() mutable -> std::optional<R> {
    try {
      return work();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  co_return co_await core::Runtime::global().run_blocking(std::move(job));
}

// The target a given source id names now; none when a source must be chosen.
core::Task<core::Result<std::optional<visual::CaptureTarget>>> resolve_named_target(const host::AppHandle& app,
                                                                                     const std::string& source_id) {
  using Resolved = core::Result<std::optional<visual::CaptureTarget>>;
  // The automatic id names no particular source, so it gives none without a trip to the worker.
  if (source_id == kAutomaticSourceId) co_return std::optional<visual::CaptureTarget>();
  auto resolve = [app, source_id] { return visual::resolve_capture_source(capture_context(app), source_id); };
  auto resolved = co_await on_worker<Resolved>(std::move(resolve));
  if (!resolved) co_return core::fail(std::string(kCouldNotSelectSource));
  // A source that is gone leads to a new choice; every other resolve error goes on to the caller
  // unchanged.
  if (!*resolved && means_source_gone(resolved->error())) co_return std::optional<visual::CaptureTarget>();
  co_return std::move(*resolved);
}

// Step after the capture, under the slot's lock: the count and the source, or the refusal.
struct AfterCapture {
  bool window_marked = false;
  bool restart = false;
};

// Locks the slot anew because the runtime may have ended or been replaced during the capture. The
// outer result carries errors, the inner none asks for a source, and a value means that the
// screenshot was saved.
core::Result<std::optional<AfterCapture>> settle(VisualContextState& state, const std::string& session_id,
                                                 const core::Status& captured, const visual::CaptureTarget& target,
                                                 bool source_given) {
  core::PoisonableMutex::Guard slot(state.lock);
  if (slot.poisoned()) return core::fail(std::string(kStateUnavailable));
  if (!state.runtime || state.runtime->session_id != session_id) return core::fail(std::string(kRecordingFinished));
  auto& runtime = *state.runtime;
  if (!captured) {
    if (!means_source_gone(captured.error())) return std::unexpected(captured.error());
    // Without a given id the lost target was the runtime's own, so it is marked; view_runtime then
    // offers no target, and the next call without an id gets sourceRequired before any capture. A
    // lost source that the caller named says nothing about the runtime's.
    if (!source_given) runtime.window_unavailable = true;
    return std::optional<AfterCapture>();  // a source must be chosen
  }
  ++runtime.manual_count;
  AfterCapture after;
  // A source given by the caller becomes the runtime's only after a capture from it has succeeded.
  if (source_given) after.restart = set_runtime_source(runtime, as_source(target));
  return std::optional<AfterCapture>(after);
}

}  // namespace

// The caller must hold the session's lock: the stopped test, the pending entry and the commit have
// to see one unchanged state. A stopped session or an oversized picture is refused before anything
// in the session changes.
core::Status commit_manual_screenshot(visual::VisualContextSession& session, std::vector<std::uint8_t> png,
                                      std::string reference_text, std::int64_t captured_at_ms) {
  if (session.stopped) return core::fail(std::string(kRecordingFinished));
  if (png.size() > kMaxManualScreenshotBytes) return core::fail("Visual-context storage limit reached");
  const std::string manual_id = "manual:" + core::new_uuid();
  // Entered under the id that the request carries, with the size read here because the bytes are
  // moved into the frame below.
  session.pending_decisions[manual_id] = png.size();
  // A negative time becomes 0, as a plain cast would turn -1 into 18446744073709551615; 1700 stays
  // 1700. The one value serves as capture time, end of observation and speech time.
  const auto at = static_cast<std::uint64_t>(std::max<std::int64_t>(captured_at_ms, 0));
  visual::PreparedDecision request{
      .transcript_id = manual_id,
      .segment = std::move(reference_text),
      .frames = {visual::RingFrame{.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(png)),
                                   .captured_at_ms = at,
                                   .observed_until_ms = at}},
      .run_id = session.run_id,
      .generation = session.generation,
      .speech_timestamp_ms = at,
      .manual_capture = true};
  // The answer is made here instead of by a model: a full 1.0 for the visual reference and 0 for a
  // change request.
  const auto saved = QV_TRY(visual::commit_visual_reference(
      session, std::move(request), visual::DecisionAnswer{.visual_reference = 1.0, .change_request = 0}));
  // A commit can succeed and still save nothing; for a screenshot that was asked for, this counts
  // as a failure.
  if (saved.empty()) return core::fail("Could not save screenshot");
  return core::ok();
}

namespace {

core::Task<Answer> manual_screenshot_unguarded(std::string session_id, std::optional<std::string> source_id,
                                               host::AppHandle app) {
  // Refuses at once instead of waiting when a transition is under way. The handle lives until the
  // coroutine ends, so the lock is held across every wait below.
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) co_return core::fail(std::string(host::kTransitionInProgress));
  auto current = co_await require_current_recording(app, session_id);
  if (!current) co_return std::unexpected(std::move(current.error()));
  const bool paused = current->state == storage::SessionState::Paused;
  auto state_handle = app.states ? app.states->try_state<VisualContextState>() : nullptr;
  if (!state_handle) co_return core::fail(std::string(kStateUnavailable));
  auto& state = *state_handle;

  auto view = view_runtime(state, session_id);
  if (!view) co_return std::unexpected(std::move(view.error()));
  // Answered before the system checks, since without an id or a usable runtime source there is
  // nothing to capture.
  if (!source_id && !view->target) co_return source_required();

  const auto context = capture_context(app);
  // Both checks run while the list is built; the loop then reports the first failure, with system
  // support ahead of permission.
  for (auto check : {visual::ensure_screenshot_os_supported(), visual::ensure_screen_capture_permission(context)}) {
    if (!check) co_return core::fail(screen_context_failure_text(app, session_id, check.error()));
  }
  // Starts from the runtime's source, and a given id replaces it even with none: with a display in
  // the runtime and the automatic id, the target ends up empty and the answer is sourceRequired.
  std::optional<visual::CaptureTarget> target = view->target;
  if (source_id) {
    auto named = co_await resolve_named_target(app, *source_id);
    if (!named) co_return std::unexpected(std::move(named.error()));
    target = std::move(*named);
  }
  if (!target) co_return source_required();

  // Reached only with a given id, as a missing runtime offers no target. The new runtime starts
  // without a source and gets the captured one in settle; a paused recording passes its pause on.
  if (!view->present) {
    auto started = start_visual_context_session(app, session_id, NoSource{}, nullptr, false, paused,
                                                recording_options_for_session(state, session_id));
    if (!started) co_return std::unexpected(std::move(started.error()));
  }
  // Read after the possible start and after the waits, so the capture gets the handles of the
  // runtime that is in the slot now.
  auto inputs = capture_inputs(state, session_id);
  if (!inputs) co_return std::unexpected(std::move(inputs.error()));
  if (!*inputs) co_return core::fail(std::string(kRecordingFinished));
  auto text = co_await reference_text(app, session_id);

  // Holds copies of everything it uses, because it runs on another thread; mutable lets it move
  // the text out.
  auto capture = [app, target = *target, session_id, inputs = **inputs, text = std::move(text)]() mutable {
    return capture_manual_frame(app, target, session_id, inputs, std::move(text));
  };
  auto captured = co_await on_worker<core::Status>(std::move(capture));
  if (!captured) co_return core::fail(std::string(kCouldNotCaptureScreenshot));
  auto settled = settle(state, session_id, *captured, *target, source_id.has_value());
  if (!settled) co_return std::unexpected(std::move(settled.error()));
  if (!*settled) {
    // Only without a given id did settle change the runtime, by marking its source unavailable, so
    // only then is there something to announce.
    if (!source_id) visual::emit_visual_context_updated(app, session_id);
    co_return source_required();
  }
  // Started here and not inside settle, which has released the slot's lock by now.
  if ((*settled)->restart) start_visual_capture_tasks(app);
  visual::emit_visual_context_updated(app, session_id);
  auto controls = read_recording_visual_controls(app, session_id);
  if (!controls) co_return std::unexpected(std::move(controls.error()));
  co_return core::Json{{"status", "saved"}, {"controls", recording_visual_controls_json(*controls)}};
}

}  // namespace

core::Task<Answer> capture_manual_screenshot(std::string session_id, std::optional<std::string> source_id,
                                             host::AppHandle app) {
  // A check may refuse the screenshot before anything else, and is told how it ended.
  auto ticket = host::check_seam().guard_meeting_action(host::MeetingAction::ManualScreenshot, session_id);
  if (!ticket) co_return std::unexpected(std::move(ticket.error()));
  auto answer = co_await manual_screenshot_unguarded(session_id, std::move(source_id), std::move(app));
  // Tells whether the command ended without an error, so sourceRequired is recorded as true
  // although no picture was saved. A refused ticket returns earlier and records nothing.
  host::check_seam().record_meeting_action(*ticket, session_id, answer.has_value());
  co_return answer;
}

}  // namespace quorvil::visual_commands
