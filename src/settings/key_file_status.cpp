#include "settings/key_file_status.h"

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "settings/api_keys_config.h"

namespace quorvil::settings {

core::Json check_key_file() {
  core::Json answer = core::Json::object();
  const std::optional<std::filesystem::path> path = api_keys_file_in_use();
  answer["path"] = path ? core::Json(path->string()) : core::Json(nullptr);
  const core::Result<ApiKeysConfig> loaded = load_api_keys_config();
  answer["error"] = loaded ? core::Json(nullptr) : core::Json(loaded.error().message);
  answer["modelKeyConfigured"] = loaded && !core::trim(loaded->qwen.api_key).empty();
  answer["speechKeyConfigured"] = loaded && !core::trim(loaded->asr.elevenlabs.api_key).empty();
  return answer;
}

}  // namespace quorvil::settings
