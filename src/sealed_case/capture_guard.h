// Model work while the UI self-check captures its run: allowed only on the check's own agent
// server, for the account it runs for, inside its isolated data root, and only in the modes
// whose steps may ask a model.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvil::sealed_case {

// None when model work on `port` is allowed, else the refusal, the first that applies:
// "sealed_capture_required" (no run record), "capture_state_missing" (no UI self-check
// state), "capture_model_actions_forbidden" (the record forbids it, or a mode of 3, 4, 9 or
// above 13), "capture_port_changed" (port 0 or not the check's server), "capture_account_changed"
// (no positive account, nobody signed in, or someone else), "capture_isolation_changed" (the
// data root is unmarked or not canonical, or the sessions root, the current directory or HOME
// lies elsewhere).
std::optional<std::string_view> capture_sidecar_guard(std::uint16_t port);

}  // namespace quorvil::sealed_case
