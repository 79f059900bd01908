#include "settings/key_file_status.h"

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "settings/api_keys_config.h"
#include "settings/api_keys_file.h"

namespace quorvil::settings {
namespace {

bool filled_in(const core::TomlDocument& file, const core::TomlPath& key) {
  const std::optional<std::string> value = file.get_string(key);
  return value && !core::trim(*value).empty();
}

}  // namespace

core::Json check_key_file() {
  core::Json answer = core::Json::object();
  answer["path"] = nullptr;
  answer["error"] = nullptr;
  answer["modelKeyConfigured"] = false;
  answer["speechKeyConfigured"] = false;
  const std::optional<std::filesystem::path> path = api_keys_file_in_use();
  if (!path) return answer;
  answer["path"] = path->string();
  // The loaded record fills a missing section from the environment: only the file's own
  // keys count here, and only when the program can use the file at all.
  const core::Result<ApiKeysConfig> loaded = load_api_keys_config();
  if (!loaded) {
    answer["error"] = loaded.error().message;
    return answer;
  }
  const core::Result<std::optional<core::TomlDocument>> file = read_api_keys_document(*path);
  if (!file) {
    answer["error"] = file.error().message;
    return answer;
  }
  if (!*file) return answer;
  answer["modelKeyConfigured"] = filled_in(**file, {"qwen", "api_key"});
  answer["speechKeyConfigured"] = filled_in(**file, {"asr", "elevenlabs", "api_key"});
  return answer;
}

}  // namespace quorvil::settings
