// The provider key file "api_keys.toml": where it lies, the typed record through which the
// program reads service addresses, keys and switches, the built-in defaults, and the small
// accessors every subsystem uses instead of handling the file's errors itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvil::settings {

struct OpencodeConfig {
  std::string base_url;
  std::uint16_t port = 0;
  std::optional<std::string> model;
  std::optional<std::string> openai_api_key;
  bool use_velterand_server = false;
  std::string server_base_url;
  std::string user_token;
  std::optional<std::string> agent;
  std::optional<std::string> tools_json;
  std::optional<std::string> variant;
  bool override_global_config = true;

  bool operator==(const OpencodeConfig&) const = default;
};

struct QwenConfig {
  std::string api_key;
  bool operator==(const QwenConfig&) const = default;
};

struct SummaryConfig {
  std::uint64_t min_meeting_duration_secs = 0;
  bool operator==(const SummaryConfig&) const = default;
};

struct ElevenlabsConfig {
  std::string api_key;
  std::string server_base_url;
  std::string user_token;
  std::string ws_url;
  std::string model;
  std::string batch_url;
  bool operator==(const ElevenlabsConfig&) const = default;
};

// What a speech connection without the product server answers when the key file has no
// ElevenLabs key.
inline constexpr std::string_view kMissingElevenlabsKey =
    "ElevenLabs API key not found. Set [asr.elevenlabs].api_key or enable Use Velterand Server";

struct AsrConfig {
  ElevenlabsConfig elevenlabs;
  bool operator==(const AsrConfig&) const = default;
};

struct ApiKeysConfig {
  OpencodeConfig opencode;
  QwenConfig qwen;
  SummaryConfig summary;
  AsrConfig asr;
  bool dev_mode = false;
  bool office_runtime_enabled = true;
  // The payment provider's host whose addresses the plan change opens (top-level
  // `billing_host`, a string; absent: kDefaultBillingHost).
  std::string billing_host;

  bool operator==(const ApiKeysConfig&) const = default;
};

inline constexpr std::string_view kDefaultBillingHost = "billing.stripe.com";

inline constexpr std::string_view kApiKeysFileName = "api_keys.toml";

// The product server's base address, fixed when the program is built.
std::string_view product_server_base_url();

// The built-in agent section and the built-in record; the environment variables
// OPENAI_API_KEY and QWEN_API_KEY are read at each call.
OpencodeConfig default_opencode_config();
ApiKeysConfig default_app_config();

// Reads the typed record from the text of a key file (the rules of the loader, without the
// file): "Failed to parse api_keys.toml: ..." when the text is not TOML or does not fit.
core::Result<ApiKeysConfig> parse_api_keys_config(std::string_view text);

// Reads the key file anew: the path of api_keys_toml_path when something exists there,
// else "api_keys.toml" in the working directory, else the built-in record. A file that
// cannot be read fails with "Failed to read api_keys.toml: {}". While a self-check record is
// installed, answers a copy of it without touching any file.
core::Result<ApiKeysConfig> load_api_keys_config();

// The file load_api_keys_config reads (without a self-check record): nullopt when neither
// path holds anything and the built-in record is used.
std::optional<std::filesystem::path> api_keys_file_in_use();

// The loaded record, or the built-in one when loading failed (the error is dropped).
ApiKeysConfig config_or_default(const core::Result<ApiKeysConfig>& loaded);

// The product server's address from the key file: [asr.elevenlabs] then [opencode]
// server_base_url, trimmed; the loader's error, or "no server_base_url configured in
// api_keys.toml".
core::Result<std::string> resolve_server_base_url();

// The billing host from the key file, trimmed and in lower case; blank gives
// kDefaultBillingHost. The loader's error, or "billing_host in api_keys.toml is not a host
// name: {}" when it holds anything but letters, digits, "-" and "." (no scheme, port or path).
core::Result<std::string> resolve_billing_host();

// The dev_mode switch, read anew; false when the file cannot be loaded.
bool dev_mode_enabled();
// dev_mode_enabled as first computed in this process, for callers that ask often.
bool dev_mode_cached();

// The key file the plain-tree readers and writers use. Developer builds: the file
// QUORVIL_API_KEYS_FILE names, else the checkout the program was built from; other builds:
// the application-support folder (a release build never reads a file from the build
// machine's path).
std::filesystem::path api_keys_toml_path();

// Tests and the UI self-check point the key file elsewhere (nullopt: the built-in rule).
void override_api_keys_toml_path(std::optional<std::filesystem::path> path);
// Installs (or, with nullopt, removes) the record that load_api_keys_config answers.
void install_self_check_api_keys(std::optional<ApiKeysConfig> record);

// The value of an environment variable when it is set and valid UTF-8 (empty counts as set).
std::optional<std::string> utf8_environment_variable(const char* name);

}  // namespace quorvil::settings
