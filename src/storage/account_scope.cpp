/*
 * Holds one process-wide optional user id behind a shared mutex and turns it into a folder path.
 * Readers share the lock, for a single copy or for a guard's lifetime, while the setter needs it
 * exclusively.
 */
#include "storage/account_scope.h"

#include <mutex>
#include <shared_mutex>

#include "core/paths.h"
#include "core/sha256.h"
#include "storage/install_salt.h"

namespace quorvil::storage {
namespace {

std::shared_mutex g_scope_mutex;
std::optional<UserId> g_active_scope;

}  // namespace

std::string account_scope_for_user(UserId user_id) {
  if (user_id == 0) return "u0";
  std::string digest = core::sha256_hex(install_salt() + ":" + std::to_string(user_id));
  return "u" + digest.substr(0, 10);
}

std::optional<UserId> active_account_scope() {
  std::shared_lock lock(g_scope_mutex);
  return g_active_scope;
}

ActiveAccountReadGuard::ActiveAccountReadGuard() : m_lock(g_scope_mutex) {}

// Takes no lock of its own: the shared lock from the constructor is still held.
std::optional<UserId> ActiveAccountReadGuard::scope() const { return g_active_scope; }

// A thread that holds an ActiveAccountReadGuard must release it first, or this waits on itself.
void set_active_account_scope(std::optional<UserId> user_id) {
  std::unique_lock lock(g_scope_mutex);
  g_active_scope = user_id;
}

std::filesystem::path account_artifacts_dir() {
  auto base = *core::base_folder(core::BaseFolder::Artifacts);
  auto scope = active_account_scope();
  return base / (scope ? account_scope_for_user(*scope) : std::string("u0"));
}

}  // namespace quorvil::storage
