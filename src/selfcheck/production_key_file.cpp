/*
 * Points the key settings at the app support folder, loads them, and accepts them only when they
 * route the agent through the product server.
 */
#include "selfcheck/production_key_file.h"

#include "core/paths.h"
#include "selfcheck/check_code.h"

namespace quorvil::selfcheck {

core::Result<settings::ApiKeysConfig> production_key_file() {
  // Must precede the load, which depends on this path; without a support folder no override is
  // made here.
  if (auto support = core::base_folder(core::BaseFolder::AppSupport)) {
    settings::override_api_keys_toml_path(*support / settings::kApiKeysFileName);
  }
  auto config = settings::load_api_keys_config();
  if (!config) return check_failure("normal_config_unavailable");
  const auto& agent = config->opencode;
  if (agent.server_base_url != settings::product_server_base_url() || !agent.use_velterand_server ||
      !agent.override_global_config) {
    return check_failure("production_routing_required");
  }
  return config;
}

}  // namespace quorvil::selfcheck
