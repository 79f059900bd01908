/*
 * Finds the agent session that belongs to a meeting, trying the cheapest source first: the
 * manager's cache, then the id stored in the meeting's metadata once the agent confirms it, then a
 * newly created session. The manager's creation lock covers all but the first cache lookup. An id
 * is cached before that lock is released, so callers that waited for it reuse the id instead of
 * creating another.
 */
#include "sessions/agent_session.h"

#include <fmt/format.h>

#include <chrono>

#include "agent/agent_http.h"
#include "agent/sidecar_start.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/utc_stamp.h"
#include "storage/session_record.h"

namespace quorvil::sessions {
namespace {

constexpr std::string_view kAgentSessionLog = "quorvil::sessions::agent_session";
using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so changes to the system time do not distort it; fractions are cut
// off, 1.9 ms giving 1.
long long millis_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

core::Task<std::optional<std::string>> cached_agent_session(SessionManager& manager, const std::string& session_id) {
  auto cache = co_await manager.agent_session_cache();
  auto known = cache.find(session_id);
  if (known == cache.end()) co_return std::nullopt;
  co_return known->second;
}

}  // namespace

// Loads the whole record, changes the id and the update time, and saves it again; when loading
// fails, nothing is written.
storage::StorageStatus persist_opencode_session_id(const storage::StorageRoot& root, std::string_view session_id,
                                                   std::string_view agent_session_id) {
  auto record = storage::load_session_metadata(root, session_id);
  if (!record) return std::unexpected(std::move(record.error()));
  record->opencode_session_id = std::string(agent_session_id);
  record->updated_at = core::format_utc_stamp(core::now_utc());
  return storage::save_session_metadata(root, *record);
}

// The id and the agent are taken by value and live in the coroutine's frame across its
// suspensions; `manager` is a reference and must outlive the task.
core::Task<agent::AgentResult<std::string>> resolve_opencode_session(SessionManager& manager, std::string session_id,
                                                                     agent::OpencodeAgentService agent) {
  const auto start = Clock::now();
  // Looked up without the creation lock, so a cached id is returned without waiting behind a
  // creation in progress.
  if (auto cached = co_await cached_agent_session(manager, session_id)) {
    agent::stdout_line(fmt::format("[session] resolve_opencode_session: cache hit ({}ms)", millis_since(start)));
    co_return *cached;
  }
  // One lock serves the whole manager, so creations for different meetings take turns too.
  auto creating = co_await manager.creation_lock().lock();
  // The cache may have been filled during the wait: when A and B both miss, A creates and caches
  // an id, and B returns it here.
  if (auto cached = co_await cached_agent_session(manager, session_id)) {
    agent::stdout_line(fmt::format("[session] resolve_opencode_session: cache hit after wait ({}ms)", millis_since(start)));
    co_return *cached;
  }

  const storage::StorageRoot root = manager.store();
  auto record = storage::load_session_metadata(root, session_id);
  // Metadata that cannot be loaded counts as holding no id, which leads to a new session rather
  // than an error.
  std::optional<std::string> persisted = record ? record->opencode_session_id : std::nullopt;
  if (persisted) {
    const auto verifying = Clock::now();
    const bool known = co_await agent::verify_opencode_session(agent, *persisted);
    const long long verify_ms = millis_since(verifying);
    if (known) {
      agent::stdout_line(fmt::format("[session] resolve_opencode_session: disk hit, verified ({}ms verify, {}ms total)",
                                     verify_ms, millis_since(start)));
      // Cached so that later calls skip the verification; the disk already holds this id.
      co_await manager.remember_agent_session(session_id, *persisted);
      co_return *persisted;
    }
    agent::stdout_line(fmt::format("[session] opencode session {} from disk is stale for app_session={} ({}ms verify)",
                                   *persisted, session_id, verify_ms));
    // The stale id is not cleared at this point, so a failed start or creation below leaves the
    // metadata as it was.
    core::log::warn(kAgentSessionLog,
                    fmt::format("[dev-479] disk opencode session {} deemed STALE for app_session={} ({}ms verify); will "
                                "create a new one and overwrite the persisted id",
                                *persisted, session_id, verify_ms));
  }

  core::log::info(kAgentSessionLog, fmt::format("[dev-479] resolve_opencode_session -> CREATE path for app_session={}; "
                                                "calling agent.start()",
                                                session_id));
  const auto starting = Clock::now();
  auto started = co_await agent::start(agent);
  // Nothing has been cached or stored yet, so the next call starts over from the lookups.
  if (!started) co_return std::unexpected(std::move(started.error()));
  const long long start_ms = millis_since(starting);
  // Timed apart from the start; the total in the log also includes the wait for the lock and any
  // verification, so it can exceed start plus create.
  const auto creating_at = Clock::now();
  auto created = co_await agent::create_session_in_dir(agent, storage::session_dir_path(root, session_id).string());
  if (!created) co_return std::unexpected(std::move(created.error()));
  agent::stdout_line(fmt::format("[session] created opencode session {} for app_session={} (start={}ms, create={}ms, "
                                 "total={}ms)",
                                 *created, session_id, start_ms, millis_since(creating_at), millis_since(start)));
  (void)persist_opencode_session_id(root, session_id, *created);
  co_await manager.remember_agent_session(session_id, *created);
  co_return *created;
}

}  // namespace quorvil::sessions
