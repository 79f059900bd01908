/*
 * Turns failures, progress and title changes into named events with JSON payloads for the shell to
 * emit. The three error helpers build an ErrorPayload and pass it to emit_error_event, which also
 * records the failure and hands its JSON to the capture-failure observer. The remaining emitters
 * go straight to the shell, do nothing when there is none, and drop the emit's result.
 */
#include "host/error_event.h"

#include <nlohmann/json.hpp>

#include "host/capture_failure_observer.h"
#include "host/shown_failures.h"

namespace quorvil::host {

core::Json error_payload_to_json(const ErrorPayload& payload) {
  core::Json out = core::Json::object();
  out["code"] = payload.code;
  out["message"] = payload.message;
  if (payload.session_id) out["sessionId"] = *payload.session_id;
  return out;
}

// Without a shell this fails before anything is recorded or observed. With one, the failure is
// recorded before the emit and observed after it, whatever the emit answered, so a failed emit
// still leaves its trace; the caller gets the emit's own status.
core::Status emit_error_event(const AppHandle& app, const ErrorPayload& payload) {
  if (!app.shell) return core::fail("no shell to emit to");
  const auto json = error_payload_to_json(payload);
  record_error_event(payload.code, payload.message);
  auto emitted = app.shell->emit_all("error", json);
  observe_capture_failure_event(json);
  return emitted;
}

void emit_generic_error(const AppHandle& app, std::string message) {
  (void)emit_error_event(app, new_error_payload("ERROR", std::move(message)));
}

void emit_error_with_code(const AppHandle& app, std::string code, std::string message) {
  (void)emit_error_event(app, new_error_payload(std::move(code), std::move(message)));
}

void emit_session_error(const AppHandle& app, std::string session_id, std::string code, std::string message) {
  (void)emit_error_event(app, ErrorPayload{std::move(code), std::move(message), std::move(session_id)});
}

void emit_error_cleared(const AppHandle& app) {
  if (app.shell) (void)app.shell->emit_all("error:cleared", core::Json());
}

void emit_pipeline_progress(const AppHandle& app, std::string stage, double percent, std::string message) {
  if (!app.shell) return;
  core::Json payload = core::Json::object();
  payload["stage"] = std::move(stage);
  payload["percent"] = percent;
  payload["message"] = std::move(message);
  (void)app.shell->emit_all("pipeline:progress", payload);
}

void emit_session_metadata_updated(const AppHandle& app, std::string session_id, std::string title,
                                   std::string source) {
  if (!app.shell) return;
  core::Json payload = core::Json::object();
  payload["sessionId"] = std::move(session_id);
  payload["title"] = std::move(title);
  payload["source"] = std::move(source);
  (void)app.shell->emit_all("session:metadata_updated", payload);
}

}  // namespace quorvil::host
