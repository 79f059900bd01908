#include <gtest/gtest.h>

#include "agent/provider_credentials.h"
#include "support/log_capture.h"

namespace quorvil::agent {
namespace {

settings::OpencodeConfig configured() {
  settings::OpencodeConfig config;
  config.use_velterand_server = true;
  config.server_base_url = "https://relay.example";
  config.user_token = "config-token";
  return config;
}

TEST(RelayCredentials, LoginTokenReplacesTheConfiguredOneOnlyWithBothFlags) {
  testing::LogCapture log;
  LoginTokenSource login = [] { return core::Result<std::optional<std::string>>(std::string("login-token")); };
  EXPECT_EQ(resolve_relay_credentials(configured(), {true, true}, login).user_token, "login-token");
  EXPECT_EQ(resolve_relay_credentials(configured(), {true, false}, login).user_token, "config-token");
  EXPECT_EQ(resolve_relay_credentials(configured(), {false, true}, login).user_token, "config-token");
  EXPECT_FALSE(log.contains("login-token"));
  EXPECT_FALSE(log.contains("config-token"));
  EXPECT_EQ(log.count("Resolved OpenCode relay credential"), 2u);
  EXPECT_TRUE(log.contains("credential_source=desktop_login_token"));
  EXPECT_TRUE(log.contains("credential_source=config_token"));
}

TEST(RelayCredentials, MissingOrFailingLoginTokenLeavesAnInvalidRelay) {
  LoginTokenSource none = [] { return core::Result<std::optional<std::string>>(std::nullopt); };
  LoginTokenSource failing = [] { return core::Result<std::optional<std::string>>(core::fail("keyring locked")); };
  for (const LoginTokenSource& source : {none, failing}) {
    settings::OpencodeConfig resolved = resolve_relay_credentials(configured(), {true, true}, source);
    EXPECT_EQ(resolved.user_token, "");
    EXPECT_EQ(select_provider_credentials(resolved),
              ProviderCredentials(InvalidCredentials{"Opencode Velterand mode requires [opencode].user_token"}));
  }
}

TEST(RelayCredentials, WithoutServerRoutingNothingIsLogged) {
  testing::LogCapture log;
  (void)resolve_relay_credentials(configured(), {false, false}, nullptr);
  EXPECT_FALSE(log.contains("Resolved OpenCode relay credential"));
}

}  // namespace
}  // namespace quorvil::agent
