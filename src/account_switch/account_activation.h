// The account switch: makes a user, or nobody, the active account of the running program.
// What belongs to the previous account is wound down first (the capture run, detection
// prompts, the screen context, the calendar window and connections, the loaded meeting, the
// agent server); then the active account is set, its folders migrated, the meetings it left
// mid-way marked failed, the front end told, and the agent server started again for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "account/account_check.h"
#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::account_switch {

inline constexpr std::string_view kSwitchTarget = "quorvil_lib::commands::account_switch";

struct ActivationOptions {
  // Start the agent server for the new account in the background after a switch to a user.
  bool prewarm = true;
  // The storage roots the migration looks at; none: account_storage_roots().
  std::optional<std::vector<std::filesystem::path>> storage_roots;
};

// Nothing, or the refusal: "busy:chat" (account-scoped work holds the lock), "busy:recording"
// (a recording transition), or the busy check's answer. The target already active: success,
// nothing happens.
core::Task<core::Status> activate_account(std::optional<std::int64_t> target, host::AppHandle app, bool announce,
                                          ActivationOptions options = {});

// The switch as the account check reaches it, registered as managed state at start.
class AccountSwitch : public account::AccountActivation {
 public:
  AccountSwitch(host::AppHandle app, ActivationOptions options = {}) : m_app(app), m_options(options) {}
  core::Task<core::Status> activate(std::optional<std::int64_t> target, bool announce) override {
    return activate_account(target, m_app, announce, m_options);
  }

 private:
  host::AppHandle m_app;
  ActivationOptions m_options;
};

}  // namespace quorvil::account_switch
