// The credit check before a recording starts, whichever way its speech recognition goes:
// refuses only when the product server says the account's wallet is used up and its
// subscription status shows no allowance left (neither unlimited nor a monthly remainder).
// Without a sign-in token or when the server cannot be asked, the recording may start (live
// transcription reports a credit problem itself later).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/server_check.h"
#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::recording {

inline constexpr std::string_view kInsufficientCreditCode = "INSUFFICIENT_CREDIT";
inline constexpr std::string_view kInsufficientCreditMessage =
    "Insufficient credit for speech recognition. Top up your account to start a new recording.";

struct CreditRefusal {
  std::string code;
  std::string message;
};

// The refusal rule alone: wallet ≤ 0, no unlimited quota, remaining quota ≤ 0. Absent figures
// are unknown and never refuse.
bool credit_exhausted(const account::ServerCredit& credit);

core::Task<std::optional<CreditRefusal>> preflight_recording_credit(host::AppHandle app);

}  // namespace quorvil::recording
