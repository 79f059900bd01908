/*
 * Tests which token a request to the relay carries: the one from the user's desktop login or the
 * one in the configuration. The cases hand resolve_relay_credentials a configuration, a pair of
 * flags and a login token source, then look at the resolved user_token. Where that is empty,
 * select_provider_credentials must turn it into InvalidCredentials. The fixture installs key
 * settings first, because they name the sign-in server whose origin the relay is compared with.
 * Captured log lines must name the token's source without its value.
 */
#include <gtest/gtest.h>

#include "agent/provider_credentials.h"
#include "settings/api_keys_config.h"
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

// The user signs in at https://relay.example, the server the relay of configured() names.
class RelayCredentialsTest : public ::testing::Test {
 protected:
  RelayCredentialsTest() {
    settings::ApiKeysConfig keys = settings::default_app_config();
    keys.asr.elevenlabs.server_base_url = "https://relay.example";
    settings::install_self_check_api_keys(keys);
  }
  // Takes the installed keys back out, so that tests run later in the same process do not find
  // this sign-in server.
  ~RelayCredentialsTest() override { settings::install_self_check_api_keys(std::nullopt); }
};

TEST_F(RelayCredentialsTest, LoginTokenReplacesTheConfiguredOneOnlyWithBothFlags) {
  testing::LogCapture log;
  LoginTokenSource login = [] { return core::Result<std::optional<std::string>>(std::string("login-token")); };
  EXPECT_EQ(resolve_relay_credentials(configured(), {true, true}, login).user_token, "login-token");
  EXPECT_EQ(resolve_relay_credentials(configured(), {true, false}, login).user_token, "config-token");
  EXPECT_EQ(resolve_relay_credentials(configured(), {false, true}, login).user_token, "config-token");
  EXPECT_FALSE(log.contains("login-token"));
  EXPECT_FALSE(log.contains("config-token"));
  // Three calls leave two lines, one for each source, so one of the two fallbacks to the
  // configured token is silent.
  EXPECT_EQ(log.count("Resolved OpenCode relay credential"), 2u);
  EXPECT_TRUE(log.contains("credential_source=desktop_login_token"));
  EXPECT_TRUE(log.contains("credential_source=config_token"));
}

// Once both flags select the login token, a source that yields nothing or an error does not fall
// back to config-token. The token becomes empty, which the next step reports as a missing setting.
TEST_F(RelayCredentialsTest, MissingOrFailingLoginTokenLeavesAnInvalidRelay) {
  LoginTokenSource none = [] { return core::Result<std::optional<std::string>>(std::nullopt); };
  LoginTokenSource failing = [] { return core::Result<std::optional<std::string>>(core::fail("keyring locked")); };
  for (const LoginTokenSource& source : {none, failing}) {
    settings::OpencodeConfig resolved = resolve_relay_credentials(configured(), {true, true}, source);
    EXPECT_EQ(resolved.user_token, "");
    EXPECT_EQ(select_provider_credentials(resolved),
              ProviderCredentials(InvalidCredentials{"Opencode Velterand mode requires [opencode].user_token"}));
  }
}

TEST_F(RelayCredentialsTest, TheLoginTokenGoesOnlyToTheOriginOfTheSignInServer) {
  LoginTokenSource login = [] { return core::Result<std::optional<std::string>>(std::string("login-token")); };
  // Scheme, host and port decide, after trimming and ignoring case. The second entry matches
  // because 443 is the https default and the path does not count. Another port, scheme or host, a
  // host that merely begins with the right name, a user name before the host or a missing scheme
  // keeps config-token.
  const std::pair<const char*, const char*> relays[] = {
      {"https://relay.example/v1", "login-token"},
      {" HTTPS://Relay.Example:443/api/model-job-relay ", "login-token"},
      {"https://relay.example:8443", "config-token"},
      {"http://relay.example", "config-token"},
      {"https://other.example", "config-token"},
      {"https://relay.example.other.test", "config-token"},
      {"https://ada@relay.example", "config-token"},
      {"relay.example", "config-token"},
  };
  for (const auto& [relay, token] : relays) {
    settings::OpencodeConfig config = configured();
    config.server_base_url = relay;
    EXPECT_EQ(resolve_relay_credentials(config, {true, true}, login).user_token, token) << relay;
  }

  // A relay elsewhere with no token of its own gets none, and says which one it needs.
  settings::OpencodeConfig elsewhere = configured();
  elsewhere.server_base_url = "https://other.example";
  elsewhere.user_token.clear();
  testing::LogCapture log;
  const settings::OpencodeConfig resolved = resolve_relay_credentials(elsewhere, {true, true}, login);
  EXPECT_EQ(resolved.user_token, "");
  EXPECT_EQ(select_provider_credentials(resolved),
            ProviderCredentials(InvalidCredentials{"Opencode Velterand mode requires [opencode].user_token"}));
  EXPECT_TRUE(log.contains("relay=https://other.example"));
  EXPECT_FALSE(log.contains("login-token"));
}

TEST_F(RelayCredentialsTest, WithoutServerRoutingNothingIsLogged) {
  // With both flags off, a null token source has to do as well.
  testing::LogCapture log;
  (void)resolve_relay_credentials(configured(), {false, false}, nullptr);
  EXPECT_FALSE(log.contains("Resolved OpenCode relay credential"));
}

}  // namespace
}  // namespace quorvil::agent
