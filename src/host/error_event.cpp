#include "host/error_event.h"

#include <nlohmann/json.hpp>

namespace quorvil::recording {

core::Json error_payload_to_json(const ErrorPayload& payload) {
  core::Json out = core::Json::object();
  out["code"] = payload.code;
  out["message"] = payload.message;
  if (payload.session_id) out["sessionId"] = *payload.session_id;
  return out;
}

core::Status emit_error_event(const app::AppHandle& app, const ErrorPayload& payload) {
  if (!app.shell) return core::fail("no shell to emit to");
  return app.shell->emit_all("error", error_payload_to_json(payload));
}

void emit_generic_error(const app::AppHandle& app, std::string message) {
  (void)emit_error_event(app, new_error_payload("ERROR", std::move(message)));
}

}  // namespace quorvil::recording
