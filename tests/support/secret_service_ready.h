// Inside a private session bus whose GNOME Keyring was just unlocked: the keyring's unlock
// returns before its secrets component has taken its name on the bus, so a test asks until
// the Secret Service answers (up to 30 s) instead of once.
#pragma once

#include <chrono>

#include "platform/secrets/linux/secret_service_store.h"
#include "support/wait.h"

namespace quorvil::testing {

inline bool secret_service_ready() {
  return wait_until([] { return platform::secret_service_answers(); }, std::chrono::seconds(30));
}

}  // namespace quorvil::testing
