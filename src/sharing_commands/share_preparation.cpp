/*
 * Packs a meeting or a draft summary under the account-switch guard, after checking that the
 * expected user is signed in. Each command hands its build to `built_twice` on a blocking thread
 * and awaits it, so the locks it holds cover both builds. The session command also refuses while a
 * session or chat is busy, and takes the to-do lock.
 */
#include "sharing_commands/share_preparation.h"

#include <mutex>

#include "host/check_seam.h"
#include "sharing_commands/draft_share_package.h"
#include "sharing_commands/session_share_package.h"
#include "sharing_commands/sharing_transport.h"
#include "storage/account_switch_lock.h"
#include "storage/session_metadata.h"
#include "storage/storage_root.h"
#include "todos/todo_lock.h"

namespace quorvil::sharing_commands {
namespace {

std::mutex g_hook_mutex;
std::function<void()> g_rebuild_hook;

// The hook is copied under the lock and called outside it: a hook that calls
// `set_share_rebuild_hook` would otherwise lock the same mutex twice.
void run_rebuild_hook() {
  std::function<void()> hook;
  {
    std::lock_guard lock(g_hook_mutex);
    hook = g_rebuild_hook;
  }
  if (hook) hook();
}

// Builds twice; the two must write the same bytes (or both fail to write), else `changed`.
core::Result<commands::JsonText> built_twice(
    const std::function<core::Result<sharing::SharedSessionPackage>()>& build, std::string_view changed) {
  // A build that fails returns its own error, not `changed`.
  auto first = QV_TRY(build());
  run_rebuild_hook();
  auto second = QV_TRY(build());
  auto first_bytes = sharing::serialize_shared_session_package(first);
  auto second_bytes = sharing::serialize_shared_session_package(second);
  // Two failed writes count as the same, and the first one's error is returned below; one failure
  // beside one success counts as a change.
  const bool same = first_bytes ? (second_bytes && *first_bytes == *second_bytes) : !second_bytes;
  if (!same) return core::fail(std::string(changed));
  if (!first_bytes) return std::unexpected(std::move(first_bytes).error());
  return commands::JsonText{std::move(*first_bytes)};
}

}  // namespace

// `chat` may be null, which counts as no chat running; `state` is dereferenced and must not be.
core::Task<core::Result<commands::JsonText>> prepare_session_share(std::string sessionId, std::int64_t expectedUserId,
                                                                   std::shared_ptr<sessions::SessionManagerState> state,
                                                                   std::shared_ptr<host::ChatCancelState> chat) {
  // A check may watch which meeting is packed for a share dialog.
  host::check_seam().observe_share_preparation(sessionId, expectedUserId);
  auto guard = co_await storage::acquire_account_switch_read_guard();
  QV_CO_TRY(check_expected_user(expectedUserId));
  const auto current = co_await state->manager->current_session_state();
  if (storage::is_busy_session_state(current) || (chat && chat->any_running())) {
    co_return core::fail(std::string(kFinishBeforeSharing));
  }
  // Taken after the busy check, so a refusal does not wait for this lock.
  auto todo_guard = co_await todos::acquire_todo_command_lock();
  const auto root = storage::resolve_sessions_root();
  // The lambdas capture locals by reference. Awaiting the job here keeps those locals and both
  // guards alive until it ends.
  auto build = [&] { return build_shared_session_package(root, sessionId); };
  auto job = [&] { return built_twice(build, kSessionChanged); };
  co_return co_await core::Runtime::global().run_blocking(std::move(job));
}

// Has neither the busy check nor the to-do lock; a draft that changes between the builds shows up
// as differing bytes.
core::Task<core::Result<commands::JsonText>> prepare_summary_preview_share(std::string sessionId,
                                                                           std::int64_t expectedUserId,
                                                                           std::string attemptId) {
  auto guard = co_await storage::acquire_account_switch_read_guard();
  QV_CO_TRY(check_expected_user(expectedUserId));
  const auto root = storage::resolve_sessions_root();
  auto build = [&] { return build_summary_preview_package(root, sessionId, attemptId); };
  auto job = [&] { return built_twice(build, kDraftChanged); };
  co_return co_await core::Runtime::global().run_blocking(std::move(job));
}

// An empty function removes the hook. A run that has already copied the old one still calls it.
void set_share_rebuild_hook(std::function<void()> hook) {
  std::lock_guard lock(g_hook_mutex);
  g_rebuild_hook = std::move(hook);
}

}  // namespace quorvil::sharing_commands
