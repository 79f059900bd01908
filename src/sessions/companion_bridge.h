// What the companion bridge (the local HTTP service through which the companion agent starts,
// watches and stops recordings) needs from the sessions: whether the meeting it started is
// still the one recording, the finish of that meeting with its answer, the wire forms of
// states and meeting ids, the fallback texts, and the settings of its digest request.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent/opencode_agent_service.h"
#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "sessions/session.h"
#include "sessions/session_manager.h"

namespace quorvil::sessions {

inline constexpr std::string_view kFinishFailed = "finish failed";
inline constexpr std::string_view kStartFailed = "start failed";
inline constexpr std::string_view kExtractionAgent = "extraction";
inline constexpr std::chrono::seconds kDigestLimit{180};

// The meeting the bridge started itself and the request that started it; kept under the
// bridge's own lock.
struct OwnedSession {
  std::optional<std::string> session_id;
  std::optional<std::string> request_id;
};

// Keeps the owned session only while it is the manager's active meeting and records or is
// paused; else clears it. A failed read of the active meeting answers its text and keeps it.
core::Task<core::Status> refresh_owned_session(OwnedSession& owned, SessionManager& manager);

// What the finish of the active recording reports.
struct OwnedFinishOutcome {
  bool success = false;
  std::optional<std::string> error;
  std::optional<Session> session;
};
using OwnedFinish = std::function<core::Task<OwnedFinishOutcome>()>;

// Runs the finish: {"session": the finished meeting or null}, or its error text ("finish
// failed" when it has none or ends abnormally).
core::Task<core::Result<core::Json>> finish_owned_session(OwnedFinish finish);

// "idle", "recording", ... as the bridge writes a state.
core::Json session_state_json(storage::SessionState state);

// At least one character, each a Unicode letter or digit, "-" or "_".
bool is_valid_session_id(std::string_view text);

std::string start_error_text(const std::optional<std::string>& error);

// The same service, its requests made by the agent named "extraction".
agent::OpencodeAgentService with_extraction_profile(agent::OpencodeAgentService service);

// The clock a digest is limited on: the monotonic clock, or one a test moves.
struct DigestClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<core::Task<void>(std::chrono::steady_clock::time_point)> wait_until;
};
DigestClock steady_digest_clock();

inline constexpr std::string_view kDigestTimedOut = "digest timed out after 180 seconds";

// The work limited to kDigestLimit from this call (not from its first await): past the limit
// it ends with kDigestTimedOut and the work is cancelled.
core::Task<core::Result<std::string>> with_digest_timeout(core::Task<core::Result<std::string>> work,
                                                          DigestClock clock = steady_digest_clock());

}  // namespace quorvil::sessions
