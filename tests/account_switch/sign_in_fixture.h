// A program with the account switch for one test: the recording application's states, the
// fake product server behind the key file, the stand-in browser first on PATH, and no
// account active at the start.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "account/account_check.h"
#include "account_switch/account_activation.h"
#include "account_switch/auth_commands.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "support/log_capture.h"
#include "support/product_peer.h"
#include "support/recording_app.h"

namespace quorvil::account_switch {

class SignInTest : public recording::RecordingTest {
 protected:
  // A constructor can't end a test, so a fake server that doesn't start is recorded as a failure
  // and leaves `product` empty. Each test must therefore begin with ASSERT_TRUE(product) before it
  // reads `product`.
  SignInTest() {
    auto server = testing::ProductServer::start();
    if (!server) {
      ADD_FAILURE() << server.error().message;
      return;
    }
    product.emplace(std::move(*server));
    set_keys("ws://127.0.0.1:9/v1/speech-to-text/realtime", product->base_url());
    storage::set_active_account_scope(std::nullopt);
    harness.states().manage(auth_config);
    ActivationOptions options;
    options.prewarm = false;
    // The one storage root lies in the test's own folder, so activating an account moves and
    // reconciles meetings there.
    options.storage_roots = std::vector<std::filesystem::path>{dir() / "sessions"};
    harness.states().manage<account::AccountActivation>(std::make_shared<AccountSwitch>(harness.app(), options));
    login_settings->callback_wait = std::chrono::seconds(20);
    // The program and the fixture share this object, so a test can still change it after
    // construction, as the failure tests do with `callback_wait`.
    harness.states().manage(login_settings);
  }

  core::Json base() const { return core::Json{{"serverBaseUrl", product->base_url()}}; }

  // A null payload, which is also the default, becomes base(). To send an empty payload, pass
  // core::Json::object(), which isn't null.
  core::Result<testing::CommandAnswer> call(const std::string& name, core::Json payload = {}) {
    if (payload.is_null()) payload = base();
    return harness.call(name, payload, {}, std::chrono::seconds(60));
  }

  // A failed load and an absent token both come back as nullopt.
  std::optional<std::string> stored_token() const {
    auto token = secrets->load(account::kTokenService, account::kTokenAccount);
    return token ? *token : std::nullopt;
  }

  // Keeps what follows "phase=" (6 characters) in each matching log line.
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const auto& line : logs.matching("desktop-login progress phase=")) {
      out.push_back(line.text.substr(line.text.find("phase=") + 6));
    }
    return out;
  }

  std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    for (const auto& event : events()) out.push_back(event.event);
    return out;
  }

  testing::LogCapture logs;
  testing::StubBrowser browser;
  std::optional<testing::ProductServer> product;
  // Starts on local routing with the config token, so that a sign-in's change of both values
  // shows.
  std::shared_ptr<settings::AuthConfigState> auth_config = std::make_shared<settings::AuthConfigState>(
      settings::AuthRuntimeConfig{settings::RoutingMode::LocalDirect, settings::CredentialSource::ConfigToken});
  std::shared_ptr<DesktopLoginSettings> login_settings = std::make_shared<DesktopLoginSettings>();
};

}  // namespace quorvil::account_switch
