#include "agent/provider_credentials.h"

#include <unistd.h>

#include <fmt/format.h>

#include "agent/credential_tag.h"
#include "core/log.h"
#include "core/net/url.h"
#include "core/text.h"

namespace quorvil::agent {
namespace {

constexpr std::string_view kCredentialsTarget = "quorvil::agent::credentials";

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The desktop login token was issued by the server the user signs in at; a relay at any other
// origin never sees it.
bool issued_by_relay_server(std::string_view relay) {
  auto sign_in = settings::resolve_server_base_url();
  return sign_in && core::net::same_origin(core::trim(relay), *sign_in);
}

}  // namespace

std::string normalized_agent_base_url(std::string_view configured, std::uint16_t port) {
  std::string_view trimmed = core::trim(configured);
  if (trimmed.empty()) return fmt::format("http://127.0.0.1:{}", port);
  return replace_all(std::string(without_trailing_slashes(trimmed)), "http://localhost:", "http://127.0.0.1:");
}

ProviderCredentials select_provider_credentials(const settings::OpencodeConfig& config) {
  if (config.use_velterand_server) {
    std::string_view server = without_trailing_slashes(core::trim(config.server_base_url));
    if (server.empty()) return InvalidCredentials{"Opencode Velterand mode requires [opencode].server_base_url"};
    std::string_view token = core::trim(config.user_token);
    if (token.empty()) return InvalidCredentials{"Opencode Velterand mode requires [opencode].user_token"};
    std::string base = server.size() > 2 && server.ends_with("/v1") ? std::string(server) : fmt::format("{}/v1", server);
    return RelayCredentials{std::move(base), std::string(token)};
  }
  if (config.openai_api_key) {
    std::string_view key = core::trim(*config.openai_api_key);
    if (!key.empty()) return DirectOpenAi{std::string(kOpenAiApiRoot), std::string(key)};
  }
  return CredentialsUnavailable{};
}

settings::OpencodeConfig resolve_relay_credentials(settings::OpencodeConfig config, AuthRuntimeFlags flags,
                                              const LoginTokenSource& token_source) {
  if (flags.through_server && flags.login_token) {
    if (issued_by_relay_server(config.server_base_url)) {
      auto token = token_source ? token_source() : core::Result<std::optional<std::string>>(std::nullopt);
      config.user_token = token && *token ? **token : std::string();
    } else {
      core::log::warn(kCredentialsTarget,
                      "The desktop login token goes only to the server it was issued by; the relay keeps the key "
                      "file's token",
                      {{"relay", core::net::redact_url(core::trim(config.server_base_url))}});
    }
  }
  if (flags.through_server) {
    const std::string pid = std::to_string(::getpid());
    const char* source = flags.login_token ? "desktop_login_token" : "config_token";
    std::string_view trimmed = core::trim(config.user_token);
    if (settings::dev_mode_cached() && !trimmed.empty()) {
      core::log::info(kCredentialsTarget, "Resolved OpenCode relay credential",
                      {{"quorvil_pid", pid}, {"credential_source", source}, {"credential_tag", credential_tag(trimmed)}});
    } else {
      core::log::info(kCredentialsTarget, "Resolved OpenCode relay credential",
                      {{"quorvil_pid", pid}, {"credential_source", source}});
    }
  }
  return config;
}

}  // namespace quorvil::agent
