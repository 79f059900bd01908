// Command rows of the area "Artifacts, pipeline entry points and office runtime".
#include "app/agent_event_relay.h"
#include "app/bindings/bindings.h"
#include "office_runtime/office_runtime.h"

namespace quorvil::commands::bindings {

std::span<const CommandBinding> artifacts_rows() {
  static constexpr auto kRows = rows(
      bind<"get_office_runtime_status", &office_runtime::get_office_runtime_status, "state">(),
      bind<"retry_office_runtime_download", &office_runtime::retry_office_runtime_download, "app">(),
      bind<"opencode_stream_events", &app::opencode_stream_events, "sessionId", "emitterState">());
  return kRows;
}

}  // namespace quorvil::commands::bindings
