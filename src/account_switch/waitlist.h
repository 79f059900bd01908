// The product's waitlist: the signed-in person's four answers sent to the product server the
// front end names (it must be the configured one) with the bearer token.
#pragma once

#include <memory>
#include <string>

#include "account/auth_state.h"
#include "core/error.h"
#include "core/json.h"
#include "core/record.h"
#include "core/runtime.h"

namespace quorvil::account_switch {

struct WaitlistRequest {
  std::string name;
  std::string job;
  std::string role;
  std::string use_case;
  static constexpr auto fields() {
    return core::record<WaitlistRequest>("WaitlistRequest", core::field("name", &WaitlistRequest::name),
                                         core::field("job", &WaitlistRequest::job),
                                         core::field("role", &WaitlistRequest::role),
                                         core::field("useCase", &WaitlistRequest::use_case));
  }
};

// Null once the server took it; "waitlist failed ({status}): {detail}" when it refused.
core::Task<core::Result<core::Json>> submit_waitlist(std::string serverBaseUrl, WaitlistRequest request,
                                                     std::shared_ptr<account::AuthState> state);

}  // namespace quorvil::account_switch
