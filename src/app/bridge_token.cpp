/*
 * Moves the token from the environment into one optional shared by both functions, guarded by a
 * mutex.
 */
#include "app/bridge_token.h"

#include <mutex>

#include "core/environment.h"

namespace quorvil::app {
namespace {

std::mutex& kept_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<std::string>& kept() {
  static std::optional<std::string> token;
  return token;
}

}  // namespace

std::optional<std::string> take_bridge_token_from_environment() {
  std::optional<std::string> token = core::take_environment_variable(kBridgeTokenVariable);
  std::lock_guard lock(kept_mutex());
  // Each take replaces the kept value, so a second one, finding the variable already removed,
  // would leave none for a relaunch.
  kept() = token;
  return token;
}

// Returns a copy made under the lock; none before the first take.
std::optional<std::string> kept_bridge_token() {
  std::lock_guard lock(kept_mutex());
  return kept();
}

}  // namespace quorvil::app
