#include <gtest/gtest.h>

#include "account_switch/sign_in_fixture.h"
#include "sessions/session_creation.h"
#include "storage/account_switch_lock.h"
#include "storage/session_record.h"
#include "support/net_helpers.h"
#include "support/wait.h"

namespace quorvil::account_switch {
namespace {

using namespace std::chrono_literals;

// Compared as a whole with phases(), so a phase that is added, repeated, lost or moved fails the
// sign-in test until this list follows.
const std::vector<std::string> kAllPhases = {
    "command_entered",  "account_guard_passed", "binding_callback", "requesting_start",
    "opening_browser",  "waiting_callback",     "callback_received", "exchanging_code",
    "persisting_token", "token_persisted",      "switching_account", "completed"};

TEST_F(SignInTest, SignsInThroughTheBrowserAndActivatesTheAccount) {
  ASSERT_TRUE(product);
  auto answer = call("start_login");
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_TRUE(answer->ok) << answer->error_text();
  // Comparing the dumped text also fixes the order of the keys.
  EXPECT_EQ(answer->value.dump(), R"({"userId":1,"expiresAt":1900000000})");
  EXPECT_EQ(stored_token(), "token-1-1");
  EXPECT_EQ(storage::active_account_scope(), 1);
  EXPECT_EQ(phases(), kAllPhases);
  auto routing = auth_config->get();
  EXPECT_EQ(routing.routing_mode, settings::RoutingMode::VelterandServer);
  EXPECT_EQ(routing.credential_source, settings::CredentialSource::DesktopLoginToken);
  auto names = event_names();
  auto changing = std::find(names.begin(), names.end(), "calendar:account-changing");
  auto changed = std::find(names.begin(), names.end(), "auth:changed");
  ASSERT_NE(changing, names.end());
  ASSERT_NE(changed, names.end());
  // Both iterators point at the first match in the same vector, so `<` compares positions: the
  // calendar must hear of the change before auth:changed goes out.
  EXPECT_LT(changing, changed);
  EXPECT_EQ(payloads("auth:changed").back(), (core::Json{{"userId", 1}}));
  // The browser came back to the loopback port and saw the signed-in page.
  auto visits = browser.visits();
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_NE(visits[0]["final"].get<std::string>().find("/desktop-login/callback?code="), std::string::npos);
  EXPECT_EQ(visits[0]["body"], std::string(account::kSignedInPage));
  // The start and exchange carry no bearer token; the start names the real port.
  for (const auto& request : product->requests()) {
    if (request["path"] == "/api/desktop-login/start") {
      auto body = core::Json::parse(request["body"]["text"].get<std::string>());
      EXPECT_GT(body["loopbackPort"].get<int>(), 0);
    }
    for (const auto& header : request["headers"]) EXPECT_NE(header[0], "Authorization") << request.dump();
  }

  // Signing in again as the same user runs no switch.
  const auto changes = payloads("auth:changed").size();
  // The account stays the same but the token is replaced: the store goes from token-1-1 to
  // token-1-2, while the number of auth:changed events stands still.
  auto again = call("start_login");
  ASSERT_TRUE(again && again->ok);
  EXPECT_EQ(payloads("auth:changed").size(), changes);
  EXPECT_EQ(stored_token(), "token-1-2");
}

// `config` goes to the fake server as it is. The expected text is a prefix, so details that follow
// "exchange status: " may vary.
struct FailureCase {
  std::string name;
  core::Json config;
  std::string expected_prefix;
};

class SignInFailureTest : public SignInTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SignInFailureTest, FailsWithTheStepsTextAndLeavesNothingBehind) {
  ASSERT_TRUE(product);
  // An earlier token is stored first, so that a failing sign-in that cleared or replaced it would
  // show.
  ASSERT_TRUE(secrets->save(account::kTokenService, account::kTokenAccount, "earlier-token"));
  product->configure(GetParam().config);
  // The NoRedirect case ends by running out of this time, so the fixture's 20 seconds are cut to
  // 1.5.
  login_settings->callback_wait = 1500ms;
  auto answer = call("start_login");
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_FALSE(answer->ok);
  EXPECT_TRUE(answer->error_text().starts_with(GetParam().expected_prefix)) << answer->error_text();
  EXPECT_EQ(stored_token(), "earlier-token");
  EXPECT_EQ(storage::active_account_scope(), std::nullopt);
  EXPECT_FALSE(std::count(event_names().begin(), event_names().end(), "auth:changed"));
  // With a wrong state the code must not be exchanged at all. This test matches the case by its
  // name, so a renamed case has to be renamed here too.
  if (GetParam().name == "WrongState") {
    EXPECT_EQ(product->count("/api/desktop-login/exchange"), 0u);
  }
}

// The last argument makes each case's name part of the test's name, so names must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Server, SignInFailureTest,
    ::testing::Values(
        FailureCase{"Denied", {{"mode", "access_denied"}}, "sign-in failed: access_denied (The user declined)"},
        FailureCase{"WrongState", {{"mode", "wrong_state"}}, std::string(account::kStateMismatch)},
        FailureCase{"NoRedirect", {{"mode", "no_redirect"}}, "timeout"},
        FailureCase{"ExchangeFails", {{"mode", "exchange_500"}}, "exchange status: "},
        FailureCase{"NoUserId", {{"mode", "no_user_id"}}, "exchange decode: "}),
    [](const auto& info) { return info.param.name; });

// The refused commands run while "kept" is stored, and the slashed address comes last because that
// call does reach the server. The token's removal there shows that the address was accepted and
// the server was asked.
TEST_F(SignInTest, RefusesAnotherServerBeforeAnythingIsSent) {
  ASSERT_TRUE(product);
  ASSERT_TRUE(secrets->save(account::kTokenService, account::kTokenAccount, "kept"));
  for (const char* command : {"start_login", "auth_status", "logout"}) {
    auto answer = call(command, core::Json{{"serverBaseUrl", "http://127.0.0.1:9"}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error_text(), std::string(kNotConfiguredServer)) << command;
  }
  // Trailing slashes alone are no other server.
  auto slashed = call("auth_status", core::Json{{"serverBaseUrl", product->base_url() + "//"}});
  ASSERT_TRUE(slashed);
  EXPECT_TRUE(slashed->ok) << slashed->error_text();
  EXPECT_EQ(stored_token(), std::nullopt);  // the server rejected "kept"
  EXPECT_EQ(product->count("/api/desktop-login/start"), 0u);
}

TEST_F(SignInTest, BusyWorkRefusesTheSignInAtOnce) {
  ASSERT_TRUE(product);
  {
    // The read guard lives until the end of this block, so the recording half below starts without
    // it.
    auto reader = core::Runtime::global().block_on(storage::acquire_account_switch_read_guard(), 5s);
    ASSERT_TRUE(reader);
    auto answer = call("start_login");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error_text(), "busy:chat");
  }
  // The refusal falls before "account_guard_passed", so the first phase is the single one logged.
  EXPECT_EQ(phases(), std::vector<std::string>{"command_entered"});
  // Sets the account directly, without a sign-in, so that the log and the server's request count
  // stay as the refused call left them. The scope must still be 5 after the second refusal.
  storage::set_active_account_scope(5);
  auto meeting = core::Runtime::global().block_on(manager().create_session_record(std::string("Standup")), 10s);
  // The first check is that the call ended within its 10 seconds, the second that it succeeded.
  ASSERT_TRUE(meeting && *meeting);
  auto recording = core::Runtime::global().block_on(manager().begin_session_recording(std::nullopt, false), 10s);
  ASSERT_TRUE(recording && *recording);
  auto answer = call("start_login");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error_text(), "busy:recording");
  EXPECT_EQ(storage::active_account_scope(), 5);
  EXPECT_EQ(product->count("/api/desktop-login/start"), 0u);
}

// Goes from user 1 to user 2 and back, because signing in again as the active user runs no switch
// and so would not reconcile. The meetings are written while user 1 is active, after that
// account's first activation, so it is the return that has to find them.
TEST_F(SignInTest, SwitchingBackMarksTheMeetingsLeftRecordingAsFailed) {
  ASSERT_TRUE(product);
  ASSERT_TRUE(call("start_login") && storage::active_account_scope() == 1);
  std::vector<std::string> left;
  for (int i = 0; i < 3; ++i) {
    storage::SessionMetadata record;
    // Gives 2026-02-01_100000, 2026-02-02_100000 and 2026-02-03_100000, one folder for each
    // meeting.
    record.id = "2026-02-0" + std::to_string(i + 1) + "_100000";
    record.name = "left " + std::to_string(i);
    record.state = storage::SessionState::Recording;
    record.created_at = "2026-02-01T10:00:00+00:00";
    record.updated_at = record.created_at;
    record.meeting = storage::MeetingMetadata{"live", record.created_at, record.created_at, std::nullopt};
    std::filesystem::create_directories(account_folder(1) / record.id / "data");
    ASSERT_TRUE(storage::save_session_metadata(storage::StorageRoot::account(1, account_folder(1)), record));
    left.push_back(record.id);
  }
  product->configure({{"user", 2}});
  auto second = call("start_login");
  ASSERT_TRUE(second && second->ok) << second->error_text();
  EXPECT_EQ(storage::active_account_scope(), 2);
  EXPECT_EQ(payloads("auth:changed").back(), (core::Json{{"userId", 2}}));
  product->configure({{"user", 1}});
  auto back = call("start_login");
  ASSERT_TRUE(back && back->ok) << back->error_text();
  for (const auto& id : left) {
    auto record = storage::load_session_metadata(storage::StorageRoot::account(1, account_folder(1)), id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, storage::SessionState::Error) << id;
  }
  EXPECT_TRUE(logs.contains("recovered interrupted sessions after account activation count=3"));
}

}  // namespace
}  // namespace quorvil::account_switch

namespace quorvil::account_switch {
namespace {

TEST_F(SignInTest, SignOutEndsTheSessionAtTheServerAndLocallyEvenWhenTheServerFails) {
  ASSERT_TRUE(product);
  // The second round signs in again and has the server answer the sign-out with 500; the local
  // result must be the same as with 200.
  for (int status : {200, 500}) {
    product->configure({{"logout_status", status}});
    auto signed_in = call("start_login");
    ASSERT_TRUE(signed_in && signed_in->ok) << signed_in->error_text();
    auto state = harness.states().try_state<account::AuthState>();
    const auto generation = state->status_generation.load();
    // Counted anew in each round, as the second round already finds the event of the first.
    const auto logouts = payloads("auth:logout").size();
    auto answer = call("logout");
    ASSERT_TRUE(answer && answer->ok) << answer->error_text();
    EXPECT_TRUE(answer->value.is_null());
    EXPECT_EQ(stored_token(), std::nullopt);
    EXPECT_EQ(storage::active_account_scope(), std::nullopt);
    EXPECT_GT(state->status_generation.load(), generation);
    EXPECT_EQ(payloads("auth:logout").size(), logouts + 1);
    auto status_now = call("auth_status");
    ASSERT_TRUE(status_now && status_now->ok);
    EXPECT_EQ(status_now->value["authenticated"], false);
  }
  // The end-session page was opened once: by the sign-out the server answered.
  auto ended = [&] {
    // Counts the visits that ended on the end-session page, leaving out those of the two sign-ins.
    std::size_t count = 0;
    for (const auto& visit : browser.visits()) count += visit["final"] == product->base_url() + "/end-session" ? 1 : 0;
    return count;
  };
  // The visit can be recorded after the command has answered, hence the wait. The exact count then
  // tells a second visit from the expected one.
  EXPECT_TRUE(testing::wait_until([&] { return ended() >= 1; }));
  EXPECT_EQ(ended(), 1u);
}

}  // namespace
}  // namespace quorvil::account_switch
