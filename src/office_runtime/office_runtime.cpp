/*
 * Looks for LibreOffice, records the outcome in the shared OfficeRuntimeState and tells the front
 * end. ensure_office_runtime does the look and reports through emit_office_runtime_status, while
 * get_office_runtime_status answers from a look of its own and falls back on the recorded failure.
 * A retry runs the same task again.
 */
#include "office_runtime/office_runtime.h"

#include <fmt/format.h>
#include <mutex>

#include "core/log.h"
#include "host/app_spawn.h"
#include "settings/api_keys_config.h"

namespace quorvil::office_runtime {
namespace {

constexpr std::string_view kOfficeTarget = "quorvil::office_runtime";

}  // namespace

core::Json OfficeRuntimeStatus::to_json() const {
  core::Json json = core::Json::object();
  json["component"] = "libreoffice";
  json["status"] = status;
  if (reason) json["reason"] = *reason;
  return json;
}

std::string not_found_reason() {
  return fmt::format("LibreOffice was not found. Install the Debian package {} (sudo apt-get install {}) and retry.",
                     kOfficeRuntimePackage, kOfficeRuntimePackage);
}

// Returns a copy made under the shared lock, so the caller can use it while another thread sets a
// new status.
std::optional<OfficeRuntimeStatus> OfficeRuntimeState::last_status() const {
  std::shared_lock lock(m_mutex);
  return m_last;
}

void OfficeRuntimeState::set_last_status(OfficeRuntimeStatus status) {
  std::unique_lock lock(m_mutex);
  m_last = std::move(status);
}

void emit_office_runtime_status(const host::AppHandle& app, OfficeRuntimeStatus status) {
  // The payload has to be built before `status` is moved into the state. The state is set before
  // the event goes out, so a listener that asks back finds this status; without a state the event
  // is still sent.
  const core::Json payload = status.to_json();
  if (auto state = app.states->try_state<OfficeRuntimeState>()) state->set_last_status(std::move(status));
  (void)app.shell->emit_all(kRuntimeStatusEvent, payload);
}

core::Task<void> ensure_office_runtime(host::AppHandle app) {
  // Only a loaded config can switch the runtime off; if none loads, the look goes ahead.
  if (auto config = settings::load_api_keys_config(); config && !config->office_runtime_enabled) {
    core::log::info(kOfficeTarget, "office_runtime: disabled via api_keys.toml; skipping runtime download");
    co_return;
  }
  auto state = app.states->try_state<OfficeRuntimeState>();
  if (!state) co_return;
  if (auto soffice = state->find_soffice()) {
    core::log::info(kOfficeTarget, fmt::format("office_runtime: LibreOffice found at {}", soffice->string()));
    emit_office_runtime_status(app, OfficeRuntimeStatus{"installed", std::nullopt});
    co_return;
  }
  const std::string reason = not_found_reason();
  core::log::warn(kOfficeTarget, fmt::format("office_runtime: install failed: {}", reason));
  emit_office_runtime_status(app, OfficeRuntimeStatus{"failed", reason});
}

core::Json get_office_runtime_status(OfficeRuntimeState& state) {
  if (state.find_soffice()) return OfficeRuntimeStatus{"installed", std::nullopt}.to_json();
  // Reached only when soffice is not found now, so a recorded "installed" is out of date and is
  // passed over in favour of "not_installed".
  if (auto last = state.last_status(); last && (last->status == "failed" || last->status == "not_installed")) {
    return last->to_json();
  }
  return OfficeRuntimeStatus{"not_installed", std::nullopt}.to_json();
}

void retry_office_runtime_download(host::AppHandle app) { host::spawn_for_app(app, ensure_office_runtime(app)); }

}  // namespace quorvil::office_runtime
