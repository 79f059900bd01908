// The calendar and sharing check's clean-up after a first run, passed or not: once the sharing
// requests still in flight have ended (at most 30 seconds), each of the fixture's two source
// keys is listed through the sharing command, every share of the fixture is revoked through it
// and then read publicly, where it must be gone (404 or 410). The record is locked only between
// requests, never across one.
#pragma once

#include <cstdint>
#include <memory>

#include "account/auth_state.h"
#include "core/runtime.h"

namespace quorvil::selfcheck::session_workflows {

// True when nothing failed: no request left in flight or uncertain, each listing an array of
// at most one of the fixture's own shares, each revocation answered 204 and the share no
// longer served.
core::Task<bool> run_workflow_cleanup(std::shared_ptr<account::AuthState> auth, std::int64_t account);

}  // namespace quorvil::selfcheck::session_workflows
