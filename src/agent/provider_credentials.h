// How the agent server's model provider is reached, chosen from the key file's agent
// section, and the sidecar's base address.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "core/error.h"
#include "settings/api_keys_config.h"

namespace quorvil::agent {

inline constexpr std::string_view kOpenAiApiRoot = "https://api.openai.com/v1";

struct CredentialsUnavailable {
  bool operator==(const CredentialsUnavailable&) const = default;
};
struct DirectOpenAi {
  std::string base_url;
  std::string api_key;
  bool operator==(const DirectOpenAi&) const = default;
};
struct RelayCredentials {
  std::string base_url;
  std::string token;
  bool operator==(const RelayCredentials&) const = default;
};
struct InvalidCredentials {
  std::string message;
  bool operator==(const InvalidCredentials&) const = default;
};

using ProviderCredentials = std::variant<CredentialsUnavailable, DirectOpenAi, RelayCredentials, InvalidCredentials>;

ProviderCredentials select_provider_credentials(const settings::OpencodeConfig& config);

// The configured base address trimmed, without trailing "/", with "http://localhost:" made
// "http://127.0.0.1:"; "http://127.0.0.1:<port>" when blank.
std::string normalized_agent_base_url(std::string_view configured, std::uint16_t port);

// The two routing settings of the account settings: model traffic through the product
// server, and the signed-in account's desktop token as the credential.
struct AuthRuntimeFlags {
  bool through_server = false;
  bool login_token = false;
};

// The signed-in account's current desktop login token (none when signed out).
using LoginTokenSource = std::function<core::Result<std::optional<std::string>>()>;

// A copy of the agent section whose relay token is the desktop login token when both flags
// are set (empty when there is none or it cannot be read) and the relay lies at the origin of
// the server the user signs in at (settings::resolve_server_base_url); a relay elsewhere keeps
// the key file's token, or none. Logs the choice, with the token's tag in dev mode, never the
// token.
settings::OpencodeConfig resolve_relay_credentials(settings::OpencodeConfig config, AuthRuntimeFlags flags,
                                              const LoginTokenSource& token_source);

}  // namespace quorvil::agent
