#include "host/business_guard.h"

#include "host/check_seam.h"
#include "host/stage_guards.h"

namespace quorvil::host {

std::optional<std::string> guard_business_action() {
  if (auto refusal = refuse_during_guarded_stages()) return refusal;
  return check_seam().refuse_business_action();
}

}  // namespace quorvil::host
