// The typed reader of the key file: known sections and keys must have their types, unknown
// keys are skipped, missing sections take their built-in values.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <limits>
#include <mutex>
#include <toml++/toml.h>

#include "core/text.h"
#include "core/toml_depth.h"
#include "settings/api_keys_config.h"
#include "settings/api_keys_file.h"

namespace quorvil::settings {
namespace {

std::mutex g_self_check_mutex;
std::optional<ApiKeysConfig> g_self_check_record;

// Thrown by the readers below and caught in parse_api_keys_config, which adds the prefix naming
// the file. It does not derive from std::exception, so a reader called from elsewhere needs a
// catch for this very type.
struct ParseFailure {
  std::string description;
};

std::string describe(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return fmt::format("string \"{}\"", node.as_string()->get());
    case toml::node_type::integer:
      return fmt::format("integer `{}`", node.as_integer()->get());
    case toml::node_type::floating_point:
      return fmt::format("floating point `{}`", node.as_floating_point()->get());
    case toml::node_type::boolean:
      return fmt::format("boolean `{}`", node.as_boolean()->get());
    case toml::node_type::table:
      return "map";
    case toml::node_type::array:
      return "sequence";
    default:
      // Date, time and date-time nodes all end here and share one word.
      return "datetime";
  }
}

std::string key_path(std::string_view section, std::string_view key) {
  return section.empty() ? std::string(key) : fmt::format("{}.{}", section, key);
}

// Never returns, which is why the readers below can end with this call and no return statement.
[[noreturn]] void invalid_type(const toml::node& node, std::string_view expected, std::string_view path) {
  throw ParseFailure{fmt::format("invalid type: {}, expected {} for key `{}`", describe(node), expected, path)};
}

[[noreturn]] void missing_field(std::string_view field, std::string_view section) {
  throw ParseFailure{fmt::format("missing field `{}` for key `{}`", field, section)};
}

std::string read_toml_string(const toml::node& node, std::string_view path) {
  // Nothing is converted: an unquoted 4096 is refused where a string is expected.
  if (auto* value = node.as_string()) return value->get();
  invalid_type(node, "a string", path);
}

bool read_toml_bool(const toml::node& node, std::string_view path) {
  if (auto* value = node.as_boolean()) return value->get();
  invalid_type(node, "a boolean", path);
}

// Tests the sign first, since -1 cast to unsigned would be a huge number, and then the width of T.
// For a port 65535 passes and 65536 is refused; for std::uint64_t every non-negative integer fits,
// because the parser holds integers as std::int64_t.
template <class T>
T read_unsigned(const toml::node& node, std::string_view expected, std::string_view path) {
  auto* value = node.as_integer();
  // A quoted number or 4096.0 fails here as a wrong type, not below as a wrong value.
  if (!value) invalid_type(node, expected, path);
  std::int64_t n = value->get();
  if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max()) {
    throw ParseFailure{fmt::format("invalid value: integer `{}`, expected {} for key `{}`", n, expected, path)};
  }
  return static_cast<T>(n);
}

const toml::table& read_table(const toml::node& node, std::string_view expected, std::string_view path) {
  if (auto* table = node.as_table()) return *table;
  invalid_type(node, expected, path);
}

// Starts from the struct's own defaults, not from default_opencode_config. A table holding just
// base_url and port therefore yields use_velterand_server false, an empty server_base_url and no
// openai_api_key, even when OPENAI_API_KEY is set.
OpencodeConfig read_opencode(const toml::table& table) {
  OpencodeConfig config;
  // Presence is recorded apart from the value, so port = 0 or an empty base_url counts as written.
  bool has_base_url = false, has_port = false;
  for (auto&& [key, node] : table) {
    auto k = key.str();
    auto path = key_path("opencode", k);
    if (k == "base_url") {
      config.base_url = read_toml_string(node, path);
      has_base_url = true;
    } else if (k == "port") {
      config.port = read_unsigned<std::uint16_t>(node, "u16", path);
      has_port = true;
    } else if (k == "model") {
      config.model = read_toml_string(node, path);
    } else if (k == "openai_api_key") {
      config.openai_api_key = read_toml_string(node, path);
    } else if (k == "use_velterand_server") {
      config.use_velterand_server = read_toml_bool(node, path);
    } else if (k == "server_base_url") {
      config.server_base_url = read_toml_string(node, path);
    } else if (k == "user_token") {
      config.user_token = read_toml_string(node, path);
    } else if (k == "agent") {
      config.agent = read_toml_string(node, path);
    } else if (k == "tools_json") {
      config.tools_json = read_toml_string(node, path);
    } else if (k == "variant") {
      config.variant = read_toml_string(node, path);
    } else if (k == "override_global_config") {
      config.override_global_config = read_toml_bool(node, path);
    }
  }
  if (!has_base_url) missing_field("base_url", "opencode");
  if (!has_port) missing_field("port", "opencode");
  return config;
}

ElevenlabsConfig read_elevenlabs(const toml::table& table) {
  ElevenlabsConfig config;
  // Pairs each key with the member it fills, so a new string key needs an entry here and no change
  // to the loop. A member whose key is absent stays empty.
  std::pair<std::string_view, std::string ElevenlabsConfig::*> keys[] = {
      {"api_key", &ElevenlabsConfig::api_key}, {"server_base_url", &ElevenlabsConfig::server_base_url},
      {"user_token", &ElevenlabsConfig::user_token}, {"ws_url", &ElevenlabsConfig::ws_url},
      {"model", &ElevenlabsConfig::model}, {"batch_url", &ElevenlabsConfig::batch_url}};
  for (auto&& [key, node] : table) {
    for (auto& [name, member] : keys) {
      if (key.str() == name) config.*member = read_toml_string(node, key_path("asr.elevenlabs", name));
    }
  }
  return config;
}

// Works in two steps: what the file holds is gathered in optionals, then laid over the built-in
// record. The optionals tell a value written as false or empty from one not written:
// office_runtime_enabled = false must win over the built-in true.
ApiKeysConfig read_record(const toml::table& root) {
  std::optional<OpencodeConfig> opencode;
  std::optional<QwenConfig> qwen;
  std::optional<SummaryConfig> summary;
  std::optional<AsrConfig> asr;
  std::optional<bool> dev_mode, office_runtime_enabled;
  std::optional<std::string> billing_host;
  for (auto&& [key, node] : root) {
    auto k = key.str();
    if (k == "opencode") {
      opencode = read_opencode(read_table(node, "struct OpencodeConfig", k));
    } else if (k == "qwen") {
      const auto& table = read_table(node, "struct QwenConfig", k);
      auto* api_key = table.get("api_key");
      // A [qwen] table without api_key is an error, while an empty api_key is accepted and
      // replaces the value from QWEN_API_KEY.
      if (!api_key) missing_field("api_key", "qwen");
      qwen = QwenConfig{read_toml_string(*api_key, "qwen.api_key")};
    } else if (k == "summary") {
      const auto& table = read_table(node, "struct SummaryConfig", k);
      auto* duration = table.get("min_meeting_duration_secs");
      if (!duration) missing_field("min_meeting_duration_secs", "summary");
      summary = SummaryConfig{read_unsigned<std::uint64_t>(*duration, "u64", "summary.min_meeting_duration_secs")};
    } else if (k == "asr") {
      const auto& table = read_table(node, "struct AsrConfig", k);
      // An [asr] table without [asr.elevenlabs] keeps the built-in server address. Once the inner
      // table is written it replaces all of this, and a server_base_url left out of it is empty.
      AsrConfig config{default_app_config().asr.elevenlabs};
      if (auto* elevenlabs = table.get("elevenlabs")) {
        config.elevenlabs = read_elevenlabs(read_table(*elevenlabs, "struct ElevenlabsConfig", "asr.elevenlabs"));
      }
      asr = config;
    } else if (k == "dev_mode") {
      dev_mode = read_toml_bool(node, k);
    } else if (k == "office_runtime_enabled") {
      office_runtime_enabled = read_toml_bool(node, k);
    } else if (k == "billing_host") {
      billing_host = read_toml_string(node, k);
    }
  }
  // Sections and switches that did not appear take their built-in values, evaluated now.
  ApiKeysConfig config = default_app_config();
  // A written section replaces its built-in counterpart as a whole; nothing is merged key by key.
  if (opencode) config.opencode = *opencode;
  if (qwen) config.qwen = *qwen;
  if (summary) config.summary = *summary;
  if (asr) config.asr = *asr;
  if (dev_mode) config.dev_mode = *dev_mode;
  if (office_runtime_enabled) config.office_runtime_enabled = *office_runtime_enabled;
  if (billing_host) config.billing_host = *billing_host;
  return config;
}

// Looks at the entry itself without following a link, so a dangling link counts as existing;
// loading then fails instead of passing silently to the next path. The same holds for a path that
// cannot be examined, for example for lack of permission.
bool entry_exists(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::symlink_status(path, ec);
  // Only a definite "nothing there" counts as absent.
  if (ec) return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
  return std::filesystem::exists(status);
}

}  // namespace

core::Result<ApiKeysConfig> parse_api_keys_config(std::string_view text) {
  // Syntax errors are reported with line and column, values of a wrong type or range with their
  // key.
  try {
    toml::table root = core::parse_toml_bounded(text);
    return read_record(root);
  } catch (const toml::parse_error& error) {
    return core::fail(fmt::format("Failed to parse api_keys.toml: {} (line {}, column {})", error.description(),
                                  error.source().begin.line, error.source().begin.column));
  } catch (const ParseFailure& failure) {
    return core::fail(fmt::format("Failed to parse api_keys.toml: {}", failure.description));
  }
}

// The first entry found wins even when it cannot be read. The second path is relative, so it
// depends on the working directory at the time of the call.
std::optional<std::filesystem::path> api_keys_file_in_use() {
  std::filesystem::path path = api_keys_toml_path();
  if (entry_exists(path)) return path;
  path = std::filesystem::path(kApiKeysFileName);
  if (entry_exists(path)) return path;
  return std::nullopt;
}

core::Result<ApiKeysConfig> load_api_keys_config() {
  {
    // The lock covers just the copy of the record and is released before any file is read.
    std::lock_guard lock(g_self_check_mutex);
    if (g_self_check_record) return *g_self_check_record;
  }
  const std::optional<std::filesystem::path> path = api_keys_file_in_use();
  if (!path) return default_app_config();
  // A file that vanishes after the check above gives an error here, not the built-in record.
  auto text = read_key_file(*path);
  if (!text) return core::fail(fmt::format("Failed to read api_keys.toml: {}", text.error().message));
  return parse_api_keys_config(*text);
}

void install_self_check_api_keys(std::optional<ApiKeysConfig> record) {
  std::lock_guard lock(g_self_check_mutex);
  g_self_check_record = std::move(record);
}

}  // namespace quorvil::settings
