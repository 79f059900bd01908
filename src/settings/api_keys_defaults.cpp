// The built-in values of the key file and the accessors over the loaded record.
#include <atomic>
#include <cstdlib>
#include <fmt/format.h>
#include <mutex>

#include "core/environment.h"
#include "core/paths.h"
#include "core/text.h"
#include "settings/api_keys_config.h"
#include "settings/product_server_override.h"

namespace quorvil::settings {
namespace {

std::mutex g_path_mutex;
std::optional<std::filesystem::path> g_path_override;
// Not owned: points at the m_address of the ScopedProductServerBaseUrl in force, or is null for
// the address built in.
std::atomic<const std::string*> g_base_url_override{nullptr};

}  // namespace

// The view may point into the override's string and must not be used after that object ends; the
// defaults below copy it.
std::string_view product_server_base_url() {
  const std::string* replaced = g_base_url_override.load();
  return replaced ? std::string_view(*replaced) : std::string_view(QUORVIL_SERVER_BASE_URL);
}

// Hands out the address of its own member, so the object must stay in place while in force.
// Instances nest: each remembers the pointer it displaced, and they must end in reverse order, or
// a destructor would put back a pointer to an object already gone.
ScopedProductServerBaseUrl::ScopedProductServerBaseUrl(std::string address)
    : m_address(std::move(address)), m_previous(g_base_url_override.exchange(&m_address)) {}

ScopedProductServerBaseUrl::~ScopedProductServerBaseUrl() { g_base_url_override.store(m_previous); }

std::optional<std::string> utf8_environment_variable(const char* name) {
  auto value = core::environment_variable(name);
  if (!value || !core::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

OpencodeConfig default_opencode_config() {
  OpencodeConfig config;
  config.base_url = "http://127.0.0.1:4096";
  config.port = 4096;
  config.model = "openai/gpt-5.3-codex";
  config.openai_api_key = utf8_environment_variable("OPENAI_API_KEY");
  // The struct's own default is false: a written [opencode] table without this key gives false, a
  // missing table gives true.
  config.use_velterand_server = true;
  config.override_global_config = true;
  config.server_base_url = std::string(product_server_base_url());
  return config;
}

ApiKeysConfig default_app_config() {
  ApiKeysConfig config;
  config.opencode = default_opencode_config();
  config.qwen.api_key = utf8_environment_variable("QWEN_API_KEY").value_or("");
  config.summary.min_meeting_duration_secs = 0;
  config.asr.elevenlabs.server_base_url = std::string(product_server_base_url());
  config.dev_mode = false;
  config.office_runtime_enabled = true;
  config.billing_host = std::string(kDefaultBillingHost);
  return config;
}

ApiKeysConfig config_or_default(const core::Result<ApiKeysConfig>& loaded) {
  if (loaded) return *loaded;
  // One bad value loses the whole file: with port = 70000 even a valid dev_mode = true is dropped.
  return default_app_config();
}

core::Result<std::string> resolve_server_base_url() {
  auto config = QV_TRY(load_api_keys_config());
  // A written [asr.elevenlabs] table without server_base_url leaves this address blank, and then
  // the [opencode] one counts.
  if (auto address = core::trim(config.asr.elevenlabs.server_base_url); !address.empty()) return std::string(address);
  if (auto address = core::trim(config.opencode.server_base_url); !address.empty()) return std::string(address);
  return core::fail("no server_base_url configured in api_keys.toml");
}

core::Result<std::string> resolve_billing_host() {
  auto config = QV_TRY(load_api_keys_config());
  std::string host(core::trim(config.billing_host));
  if (host.empty()) return std::string(kDefaultBillingHost);
  for (char& c : host) {
    // ASCII ranges keep the test independent of the locale. Billing.Stripe.COM becomes
    // billing.stripe.com, while billing.stripe.com:443 is refused at the colon.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!plain) return core::fail(fmt::format("billing_host in api_keys.toml is not a host name: {}", host));
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return host;
}

bool dev_mode_enabled() {
  auto config = load_api_keys_config();
  return config && config->dev_mode;
}

bool dev_mode_cached() {
  // The static is initialised once, even with concurrent first callers, so a later edit of the
  // file does not show here until the program restarts.
  static const bool kDevMode = dev_mode_enabled();
  return kDevMode;
}

std::filesystem::path api_keys_toml_path() {
  {
    std::lock_guard lock(g_path_mutex);
    // The override wins in both kinds of build and is copied while the lock is held.
    if (g_path_override) return *g_path_override;
  }
#ifdef QUORVIL_DEVELOPER_BUILD
  // A developer build run on a fresh home (the tests that follow the README) is pointed at the
  // file a release build would read.
  if (auto named = utf8_environment_variable("QUORVIL_API_KEYS_FILE"); named && !named->empty()) return *named;
  std::filesystem::path checkout(QUORVIL_SOURCE_DIR);
  if (checkout.empty()) checkout = ".";
  return checkout / kApiKeysFileName;
#else
  // When the support folder cannot be had, the working directory takes its place.
  if (auto support = base_folder(core::BaseFolder::AppSupport)) return *support / kApiKeysFileName;
  return std::filesystem::path(".") / kApiKeysFileName;
#endif
}

void override_api_keys_toml_path(std::optional<std::filesystem::path> path) {
  std::lock_guard lock(g_path_mutex);
  g_path_override = std::move(path);
}

}  // namespace quorvil::settings
