/*
 * Turns capture reports into front-end events, log lines and failure handling, one at a time and
 * in the order they arrive. The loop polls two queues, the start signal and the events, and sleeps
 * on the doorbell they share when neither has anything. Until the start signal arrives, the
 * reports about live transcription and speaker naming are held back, while the others are acted on
 * at once. Source states are also checked against the current meeting under locks before they are
 * sent.
 */
#include "recording/capture_event_relay.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "sessions/session_manager.h"
#include "storage/account_switch_lock.h"

namespace quorvil::recording {
namespace {

constexpr std::string_view kCaptureEventRelayLog = "quorvil::capture::relay";

void emit(const host::AppHandle& app, std::string_view event, const core::Json& payload) {
  // A failed emit never ends the relay.
  if (app.shell) (void)app.shell->emit_all(event, payload);
}

void publish_live_asr_unavailable(const host::AppHandle& app, bool batch_fallback) {
  core::log::warn(kCaptureEventRelayLog, fmt::format("[live-asr] realtime transcription unavailable (batch_fallback={})",
                                       batch_fallback ? "true" : "false"));
  core::Json payload = core::Json::object();
  payload["batchFallback"] = batch_fallback;
  emit(app, "audio:live_asr_unavailable", payload);
}

// Only for the meeting this capture records, while it is still recording or paused and no
// cancel, discard or new start has moved the generation on.
core::Task<void> relay_source_state(const CaptureEventRelay& relay, capture::SourceStateChanged change) {
  // The account guard comes before the control lock, the order cancel_recording uses too. Both
  // last until the event is sent, so a change that takes the control lock cannot slip in between
  // the checks and the emit.
  auto account_guard = co_await storage::acquire_account_switch_read_guard();
  std::optional<core::AsyncMutex::Guard> control;
  if (relay.control_lock) {
    auto held = co_await relay.control_lock->lock();
    control.emplace(std::move(held));
  }
  auto current = co_await relay.manager->current_session_id();
  if (!current || *current != relay.session_id) co_return;
  // Without a way to read the current generation the change counts as stale. A capture started in
  // generation 4 goes quiet as soon as the reader returns 5.
  if (!relay.current_generation || relay.current_generation() != relay.generation) co_return;
  const auto state = co_await relay.manager->current_session_state();
  if (state != storage::SessionState::Recording && state != storage::SessionState::Paused) co_return;
  emit(relay.app, "audio:source_state_changed", source_state_payload(relay.session_id, change));
}

}  // namespace

std::pair<RelayStartSender, RelayStartReceiver> make_relay_start_signal(const capture::CaptureEventReceiver& events) {
  // Capacity one is enough, since the start is signalled once per capture.
  return core::make_bounded_queue<RelayStart>(1, events.doorbell());
}

core::Json source_state_payload(std::string_view session_id, const capture::SourceStateChanged& change) {
  core::Json out = core::Json::object();
  out["sessionId"] = session_id;
  out["input"] = json_word(change.input);
  out["state"] = json_word(change.state);
  return out;
}

namespace {

// The reason goes to the log; the front end gets an empty object.
void publish_two_clocks(const host::AppHandle& app, const std::string& reason) {
  core::log::warn(kCaptureEventRelayLog, "[capture] speaker naming from the recording unavailable", {{"reason", reason}});
  emit(app, "audio:speaker_naming_unavailable", core::Json::object());
}

}  // namespace

core::Task<void> run_capture_event_relay(CaptureEventRelay relay) {
  bool ready = false;
  // Each pending slot keeps the latest report: a fallback of false followed by true before the
  // start gives one event, with true.
  std::optional<bool> pending_fallback;
  std::optional<std::string> pending_two_clocks;
  while (true) {
    if (!ready) {
      auto signal = relay.start.try_receive();
      if (signal.item) {
        ready = true;
        // The exchange empties the slot as it hands the value over, so a held report is sent once.
        if (pending_fallback) publish_live_asr_unavailable(relay.app, *std::exchange(pending_fallback, std::nullopt));
        if (pending_two_clocks) publish_two_clocks(relay.app, *std::exchange(pending_two_clocks, std::nullopt));
        continue;
      }
      // The sender went away without firing, so the start never completed; held reports are
      // dropped with the relay.
      if (signal.closed) co_return;
    }
    auto got = relay.events.try_receive();
    if (!got.item) {
      if (got.closed) co_return;
      // Reached when this pass found both queues empty. The start signal rings this doorbell as
      // well, so a start without any new event still wakes the loop and releases the held reports.
      co_await relay.events.doorbell()->wait();
      continue;
    }
    auto& event = *got.item;
    if (auto* change = std::get_if<capture::SourceStateChanged>(&event)) {
      co_await relay_source_state(relay, *change);
    } else if (auto* failure = std::get_if<capture::SourceFailureEvent>(&event)) {
      // Failures do not wait for the start signal: one that arrives during the start is handled
      // right away.
      if (relay.handle_failure) co_await relay.handle_failure(*failure);
    } else if (auto* mismatch = std::get_if<capture::CaptureMismatch>(&event)) {
      core::log::warn(kCaptureEventRelayLog,
                      fmt::format("[capture-mismatch] '{}' playing on uncaptured '{}'", mismatch->app_name,
                                  mismatch->device_name));
      core::Json payload = core::Json::object();
      payload["deviceName"] = mismatch->device_name;
      payload["appName"] = mismatch->app_name;
      emit(relay.app, "audio:capture_mismatch", payload);
    } else if (auto* unavailable = std::get_if<capture::LiveAsrUnavailable>(&event)) {
      if (!ready) {
        pending_fallback = unavailable->batch_fallback;
      } else {
        publish_live_asr_unavailable(relay.app, unavailable->batch_fallback);
      }
    } else if (auto* two_clocks = std::get_if<capture::TwoClockCapture>(&event)) {
      if (!ready) {
        pending_two_clocks = two_clocks->reason;
      } else {
        publish_two_clocks(relay.app, two_clocks->reason);
      }
    } else if (std::holds_alternative<capture::CaptureMismatchCleared>(event)) {
      emit(relay.app, "audio:capture_mismatch_cleared", core::Json());
    }
  }
}

}  // namespace quorvil::recording
