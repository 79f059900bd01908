// The companion's operations over the bridge: health, the meeting it owns, start and stop of
// that meeting, summaries of meetings it names and a daily digest written by the agent. A
// meeting is owned while the bridge itself started it in this process and has not stopped it;
// one record per bridge remembers which, under a lock that routes only try.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/async_lock.h"
#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/companion_bridge.h"

namespace quorvil::local_servers {

inline constexpr std::string_view kUnknownKestroRoute = "unknown Kestro route";
inline constexpr std::string_view kOwnershipBusy = "Recording ownership is busy; retry";
inline constexpr std::string_view kAlreadyOwns = "Kestro already owns a session";
inline constexpr std::string_view kKestroSessionName = "Kestro conversation";

struct KestroOwnership {
  core::AsyncMutex lock;
  sessions::OwnedSession owned;
};

// Writes the digest for a prompt: the agent's answer, or the text of its error.
using DigestAgent = std::function<core::Task<core::Result<std::string>>(std::string prompt)>;

struct KestroRoutes {
  host::AppHandle app;
  std::shared_ptr<KestroOwnership> ownership = std::make_shared<KestroOwnership>();
  sessions::DigestClock digest_clock = sessions::steady_digest_clock();
  // Empty: the key file's agent, as the "extraction" agent.
  DigestAgent digest_agent;
};

// By exact method and target; the value to answer, or the text of why not.
core::Task<core::Result<core::Json>> route_kestro_request(std::string method, std::string target, core::Json body,
                                                          const KestroRoutes& routes);

// {"sessions": [{"id","name","state","summary"}, ...]} for the body's `session_ids`.
core::Result<core::Json> kestro_summaries(const core::Json& body);

// The prompt of the digest over `body` written as compact JSON with sorted keys.
core::Result<std::string> kestro_digest_prompt(const core::Json& body);
// {"summary": the agent's digest}; a blank answer or a reply that did not complete is none.
core::Task<core::Result<core::Json>> kestro_digest(const core::Json& body, const KestroRoutes& routes);

// `value` as compact JSON with every object's keys in ascending byte order.
std::string sorted_compact_json(const core::Json& value);

}  // namespace quorvil::local_servers
