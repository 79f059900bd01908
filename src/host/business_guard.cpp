#include "host/business_guard.h"

#include "host/stage_guards.h"
#include "host/ui_check_state.h"

namespace quorvil::host {

std::optional<std::string> guard_business_action() {
  if (auto refusal = refuse_during_guarded_stages()) return refusal;
  bool refused = false;
  update_ui_check_state([&refused](UiCheckState& state) {
    if (!state.fresh_readback) return;
    state.business_action_attempted = true;
    refused = true;
  });
  if (refused) return std::string(kFreshReadbackRefusal);
  return std::nullopt;
}

}  // namespace quorvil::host
