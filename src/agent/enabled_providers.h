// The model providers the agent server the program runs may offer: only those the key file
// configured. The server reads the list ("enabled_providers") from its home's global
// configuration file and offers no other provider, not even its own hosted ones; a job
// profile's provider is added to the list when it is registered.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/provider_credentials.h"
#include "core/error.h"

namespace quorvil::agent {

inline constexpr std::string_view kProviderListRefusal = "The agent server's list of model providers could not be written";

// The providers the routing points at the credentials' API base.
inline constexpr std::array<std::string_view, 2> kRoutedProviderIds = {"openai", "openai-codex"};
// How every job profile's provider id begins.
inline constexpr std::string_view kJobProviderPrefix = "quorvil-";

// kRoutedProviderIds with usable credentials, none without.
std::vector<std::string> configured_provider_ids(const ProviderCredentials& credentials);

// The file of <home>/.config/opencode the server writes its global configuration to: the
// first of opencode.jsonc, opencode.json and config.json that exists, else opencode.json.
std::filesystem::path global_config_file(const std::filesystem::path& home);

// Sets the global configuration's "enabled_providers" to the configured providers, keeping
// every other member; with relay credentials the job providers already listed stay. The file
// is replaced only when the list changes; an unreadable or malformed file is an error.
core::Status seed_enabled_providers(const std::filesystem::path& home, const ProviderCredentials& credentials);

// Whether `config` lets the server offer `provider_id`: it has no list, or the id is on it.
bool provider_enabled(const nlohmann::json& config, std::string_view provider_id);

// The list of `config` with `provider_id` added; null when `config` has no list.
nlohmann::json enabled_with(const nlohmann::json& config, std::string_view provider_id);

}  // namespace quorvil::agent
