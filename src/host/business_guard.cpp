/*
 * Returns the first refusal; the agent's is asked only without a business one.
 */
#include "host/business_guard.h"

#include "host/check_seam.h"

namespace quorvil::host {

std::optional<std::string> guard_business_action() {
  if (auto refusal = check_seam().refuse_business_action()) return refusal;
  return check_seam().refuse_agent_action();
}

}  // namespace quorvil::host
