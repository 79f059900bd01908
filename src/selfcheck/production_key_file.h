// The key file the installed program reads, in the caller's own data folder, as the self-checks
// that reach the product server require it.
#pragma once

#include "core/error.h"
#include "settings/api_keys_config.h"

namespace quorvil::selfcheck {

// The key file, which must send the agent through the product server: fails
// "normal_config_unavailable" or "production_routing_required".
core::Result<settings::ApiKeysConfig> production_key_file();

}  // namespace quorvil::selfcheck
