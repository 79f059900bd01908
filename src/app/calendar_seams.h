// The calendar connections as the program holds them: both providers configured once from
// the build and the key file, their slots reading the refresh tokens from the secret store,
// and the account switch's reset of both slots.
#pragma once

#include <memory>

#include "host/managed_state.h"

namespace quorvil::platform {
class SecretStore;
}

namespace quorvil::app {

void register_calendar_integrations(host::StateRegistry& states, std::shared_ptr<platform::SecretStore> secrets);

}  // namespace quorvil::app
