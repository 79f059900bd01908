#include "sessions/session_state_publication.h"

#include <nlohmann/json.hpp>

#include "desktop/incognito_tray.h"

namespace quorvil::sessions {

core::Status emit_session_state_changed(const host::AppHandle& app, std::string session_id, storage::SessionState state) {
  if (!app.shell) return core::fail("no shell to emit to");
  core::Json payload = core::Json::object();
  payload["sessionId"] = std::move(session_id);
  payload["state"] = std::string(storage::session_state_text(state));
  return app.shell->emit_all("session:state_changed", payload);
}

void publish_session_state(const host::AppHandle& app, std::string session_id, storage::SessionState state) {
  desktop::refresh_tray_status(app, session_id, storage::session_state_text(state));
  (void)emit_session_state_changed(app, std::move(session_id), state);
}

void publish_session_discarded(const host::AppHandle& app, const std::string& session_id) {
  if (!app.shell) return;
  core::Json payload = core::Json::object();
  payload["sessionId"] = session_id;
  (void)app.shell->emit_all("session:discarded", payload);
}

}  // namespace quorvil::sessions
