/*
 * Keeps the provider list in the agent server's global configuration file and answers questions
 * about such a list. Seeding picks the file, reads it, computes the wanted list from the
 * credentials and the current entries, and writes only on a difference. The query functions work
 * on a configuration already parsed and touch no file. Throughout, a missing list means no
 * restriction, whereas an empty list admits no provider.
 */
#include "agent/enabled_providers.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/json.h"
#include "core/json_depth.h"
#include "core/replace_file.h"

namespace quorvil::agent {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kEnabledMember = "enabled_providers";

// The configuration may hold provider keys.
constexpr mode_t kConfigMode = 0600;

bool is_job_provider(const nlohmann::json& id) {
  return id.is_string() && id.get_ref<const std::string&>().starts_with(kJobProviderPrefix);
}

// The file's configuration; an object when the file is missing.
core::Result<nlohmann::json> read_config(const fs::path& file) {
  std::error_code ec;
  // Only a definite "not found" counts as an empty configuration. If the check itself fails, the
  // read below is attempted, so that existing settings are not taken for absent and overwritten.
  if (!fs::exists(file, ec) && !ec) return nlohmann::json::object();
  auto text = core::read_text_file(file);
  if (!text) return std::unexpected(text.error());
  nlohmann::json config = core::parse_json_bounded_or_discarded<nlohmann::json>(*text, core::JsonComments::Skipped);
  if (config.is_discarded() || !config.is_object()) {
    return core::fail(fmt::format("{} is not a JSON object", file.string()));
  }
  return config;
}

// Routed ids come first, then, with relay credentials, the job ids in their present order without
// duplicates. A current list of "quorvil-a", "openai", "other" becomes "openai", "openai-codex",
// "quorvil-a"; with direct credentials "quorvil-a" goes too.
nlohmann::json wanted_list(const nlohmann::json& config, const ProviderCredentials& credentials) {
  nlohmann::json list = nlohmann::json::array();
  for (std::string& id : configured_provider_ids(credentials)) list.push_back(std::move(id));
  if (!std::holds_alternative<RelayCredentials>(credentials)) return list;
  auto current = config.find(kEnabledMember);
  if (current == config.end() || !current->is_array()) return list;
  for (const nlohmann::json& id : *current) {
    if (is_job_provider(id) && std::ranges::find(list, id) == list.end()) list.push_back(id);
  }
  return list;
}

}  // namespace

std::vector<std::string> configured_provider_ids(const ProviderCredentials& credentials) {
  if (!std::holds_alternative<DirectOpenAi>(credentials) && !std::holds_alternative<RelayCredentials>(credentials)) {
    return {};
  }
  return {kRoutedProviderIds.begin(), kRoutedProviderIds.end()};
}

fs::path global_config_file(const fs::path& home) {
  const fs::path folder = home / ".config" / "opencode";
  for (const char* name : {"opencode.jsonc", "opencode.json", "config.json"}) {
    std::error_code ec;
    if (fs::exists(folder / name, ec)) return folder / name;
  }
  return folder / "opencode.json";
}

core::Status seed_enabled_providers(const fs::path& home, const ProviderCredentials& credentials) {
  const fs::path file = global_config_file(home);
  auto config = QV_TRY(read_config(file));
  nlohmann::json list = wanted_list(config, credentials);
  auto current = config.find(kEnabledMember);
  // The comparison includes order. Since wanted_list reproduces its own output, a second seeding
  // with the same credentials leaves the file alone.
  if (current != config.end() && *current == list) return core::ok();
  config[std::string(kEnabledMember)] = std::move(list);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return core::fail(fmt::format("cannot create {}: {}", file.parent_path().string(), ec.message()));
  return core::replace_file(file, config.dump(2), kConfigMode);
}

bool provider_enabled(const nlohmann::json& config, std::string_view provider_id) {
  if (!config.is_object()) return true;
  auto list = config.find(kEnabledMember);
  if (list == config.end() || !list->is_array()) return true;
  return std::ranges::any_of(*list, [&](const nlohmann::json& id) {
    return id.is_string() && id.get_ref<const std::string&>() == provider_id;
  });
}

// Null tells the caller there is no list to extend, which differs from an empty one. An id already
// listed gives an unchanged copy.
nlohmann::json enabled_with(const nlohmann::json& config, std::string_view provider_id) {
  if (!config.is_object()) return nullptr;
  auto list = config.find(kEnabledMember);
  if (list == config.end() || !list->is_array()) return nullptr;
  nlohmann::json extended = *list;
  if (!provider_enabled(config, provider_id)) extended.push_back(std::string(provider_id));
  return extended;
}

}  // namespace quorvil::agent
