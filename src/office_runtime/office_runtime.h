// The agent's document runtime, LibreOffice. On Linux it comes from the distribution: the
// program looks for it and reports what it found to the front end ("runtime:status"); when
// none is found the status is a failure that names the package to install, and a retry looks
// again. Nothing is downloaded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <string>

#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sidecars/runtime_discovery.h"

namespace quorvil::office_runtime {

inline constexpr std::string_view kOfficeRuntimePackage = "libreoffice-core-nogui";
inline constexpr std::string_view kRuntimeStatusEvent = "runtime:status";

struct OfficeRuntimeStatus {
  std::string status;  // "installed", "failed" or "not_installed"
  std::optional<std::string> reason;

  // {"component":"libreoffice","status":...[,"reason":...]}
  core::Json to_json() const;
  bool operator==(const OfficeRuntimeStatus&) const = default;
};

// "LibreOffice was not found. Install the Debian package libreoffice-core-nogui ..."
std::string not_found_reason();

// Where the distribution's LibreOffice is looked for, and the last status sent.
class OfficeRuntimeState {
 public:
  explicit OfficeRuntimeState(sidecars::SystemSofficePaths system = {}) : m_system(std::move(system)) {}

  std::optional<std::filesystem::path> find_soffice() const { return sidecars::find_soffice_binary(m_system); }
  std::optional<OfficeRuntimeStatus> last_status() const;
  void set_last_status(OfficeRuntimeStatus status);

 private:
  sidecars::SystemSofficePaths m_system;
  mutable std::shared_mutex m_mutex;
  std::optional<OfficeRuntimeStatus> m_last;
};

// Keeps the status as the last one and sends it to every web view as "runtime:status".
void emit_office_runtime_status(const host::AppHandle& app, OfficeRuntimeStatus status);

// Skipped (no event) when the key file switches the runtime off; otherwise "installed" when
// soffice is found, else "failed" with not_found_reason().
core::Task<void> ensure_office_runtime(host::AppHandle app);

// Commands: the status now ("installed" when soffice is found, else the last failure, else
// "not_installed"); and a new look, started without waiting.
core::Json get_office_runtime_status(OfficeRuntimeState& state);
void retry_office_runtime_download(host::AppHandle app);

}  // namespace quorvil::office_runtime
