#include "host/business_guard.h"

#include "host/check_seam.h"
#include "host/ui_check_state.h"

namespace quorvil::host {

std::optional<std::string> guard_business_action() {
  // A check that drives the front end may refuse business actions.
  if (auto refusal = check_seam().refuse_business_action()) return refusal;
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
