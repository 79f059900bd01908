// The account in the windows under a private X server, with the fake product server and the
// stand-in browser: the chat window's signed-out welcome signs in through the browser and
// shows that account's meetings; the settings window's Account section shows the account,
// signs in as another one (the meeting list follows) and signs out back to the welcome; the
// profile window with its credit: the recharge view paying through the browser, a redeemed
// code and the starter credit raising the credit in the profile and settings, the fallback
// tiers and a refused payment; the plan bought, changed after a payment, cancelled and kept;
// the welcome's invitation step and a recording refused for credit leading to the recharge
// view; a denied sign-in, a busy account and an unreachable server on screen; a problem report
// from the error dialog, what it shows it will send and what the server receives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/auth_state.h"
#include "account_switch/account_activation.h"
#include "account_switch/auth_commands.h"
#include "capture/audio_pipeline_state.h"
#include "core/net/http_client.h"
#include "app/shell_assembly.h"
#include "desktop/incognito.h"
#include "desktop/utility_windows.h"
#include "desktop/ui_state.h"
#include "live_transcription/capture_registry.h"
#include "live_transcription/transcript_autosave_state.h"
#include "recording/credit_preflight.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "settings/product_server_override.h"
#include "storage/account_switch_lock.h"
#include "support/meeting_window_fixture.h"
#include "support/page_queries.h"
#include "support/product_peer.h"
#include "support/scoped_env.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::sessions {
namespace {

using testing::tid;

using core::Json;

// Builds the body of a script that is true when the element exists and has at least one layout
// box. An element hidden with display: none has none, so it counts as absent. A false expectation
// therefore also holds before the page has drawn the element. The id goes into the script
// unescaped and must hold no quotes.
std::string visible(const std::string& test_id) {
  return "const e = document.querySelector('[data-testid=\"" + test_id +
         "\"]'); return e !== null && e.getClientRects().length > 0;";
}
// A missing element gives null and an element without text gives "", so a check can tell the two
// apart.
std::string text_of(const std::string& test_id) {
  return "return document.querySelector('[data-testid=\"" + test_id + "\"]')?.textContent ?? null;";
}
// Turns each meeting row into a short word, in page order. The result is compared as a whole
// array, so an extra row, even one that maps to 'other', fails the check just as a missing one
// does.
const std::string kMeetingTitles = "return [...document.querySelectorAll('.meetings-row')].map(r => r.textContent.includes("
                                   "'Ada planning') ? 'ada' : r.textContent.includes('Grace review') ? 'grace' : 'other');";

// Fixture that joins the windows of the base class to a fake product server. User 1 is Ada, user 2
// is Grace, and a test picks who signs in with product->configure({{"user", 2}}); without that the
// sign-in gives user 1. Members are destroyed in reverse order, so the browser goes before the
// server.
class AccountPagesTest : public MeetingWindowTest {
 protected:
  // The order matters: the base class sets up the host and directory used here, the server must
  // run before its address can go into the configuration, and the states must be registered before
  // a window opens.
  void SetUp() override {
    MeetingWindowTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be checked again here
    // before the host is touched.
    if (IsSkipped()) return;
    // The same directory is handed to the account switch below as its storage root; the two must
    // stay equal.
    m_env.set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string());
    auto server = testing::ProductServer::start();
    ASSERT_TRUE(server) << server.error().message;
    product.emplace(std::move(*server));
    auto keys = settings::default_app_config();
    keys.asr.elevenlabs.server_base_url = product->base_url();
    // The plan test depends on this name: portal addresses on it are opened, and the error text
    // for another host quotes it.
    keys.billing_host = "pay.quorvil.test";
    // Stays installed until TearDown passes nullopt.
    settings::install_self_check_api_keys(keys);
    // The results of try_manage are dropped, so a refused registration does not stop SetUp here;
    // it would show up later, when a state is looked up.
    auto& states = host->states();
    (void)states.try_manage(std::make_shared<capture::AudioPipelineState>());
    (void)states.try_manage(std::make_shared<live_transcription::CaptureTranscriptRegistry>());
    (void)states.try_manage(std::make_shared<live_transcription::TranscriptAutosaveState>());
    (void)states.try_manage(std::make_shared<desktop::UiStateWrapper>());
    (void)states.try_manage(std::make_shared<desktop::IncognitoState>());
    // The windows the program opens itself (the profile from "Top up").
    auto windows = host->context().config.windows;
    // Works on a local copy of the host's window list, which then goes into the WindowDefinitions
    // state; the host's own configuration keeps its values.
    app::adjust_window_definitions(windows, app::WebViewProfile::AsDeclared);
    (void)states.try_manage(std::make_shared<desktop::WindowDefinitions>(desktop::WindowDefinitions{windows}));
    // The host's sign-in state, nobody signed in: its secret store is this test's.
    secrets = std::shared_ptr<platform::SecretStore>(&states.state<account::AuthState>().token_store->secrets(),
                                                     [](platform::SecretStore*) {});
    // With a token left in the store the chat window could restore an account, while the tests
    // expect it to open on the sign-in button.
    ASSERT_TRUE(states.state<account::AuthState>().token_store->remove());
    account_switch::ActivationOptions options;
    options.prewarm = false;
    options.storage_roots = std::vector<std::filesystem::path>{dir() / "sessions"};
    // Holds the addresses of the host's shell and states, so the account switch built from it must
    // not be used after the host is gone.
    const host::AppHandle app{&host->shell(), &states};
    (void)states.try_manage<account::AccountActivation>(std::make_shared<account_switch::AccountSwitch>(app, options));
    (void)states.try_manage(std::make_shared<account_switch::DesktopLoginSettings>());
    // One meeting per account with a different name, so the rows on screen tell whose list is
    // shown. The id of the first is used again by the problem report test for its diagnostics file
    // and its error event.
    meeting_of(1, "2026-03-02_090000_Ada", "Ada planning");
    meeting_of(2, "2026-03-03_090000_Grace", "Grace review");
    // Starts with no active account, so a scope of 1 or 2 seen later must come from a sign-in
    // through the windows.
    storage::set_active_account_scope(std::nullopt);
  }
  // GoogleTest runs this even when SetUp failed or was skipped, so it must also work when no
  // configuration was installed and the server never started.
  void TearDown() override {
    settings::install_self_check_api_keys(std::nullopt);
    MeetingWindowTest::TearDown();
  }
  // A ready meeting in the account folder of `user`.
  void meeting_of(storage::UserId user, const std::string& id, const std::string& name) {
    storage::SessionMetadata record;
    record.id = id;
    record.name = name;
    record.state = storage::SessionState::Ready;
    record.created_at = "2026-03-01T10:00:00+00:00";
    record.updated_at = record.created_at;
    record.meeting = storage::MeetingMetadata{"live", record.created_at, record.created_at, std::nullopt};
    // Creates the account folder, the meeting folder and its data folder in one call; folders that
    // already exist are no error, so the metadata has a place to go.
    std::filesystem::create_directories(account_folder(user) / id / "data");
    // The account root is passed explicitly, so meetings for both users can be written whichever
    // account is active.
    ASSERT_TRUE(storage::save_session_metadata(storage::StorageRoot::account(user, account_folder(user)), record));
  }
  ::testing::AssertionResult on(const std::string& label, const std::string& script, const Json& expected) {
    // Tests call this right after the click that starts the work, so the limit has to cover a
    // whole browser sign-in or a page reload, not just one redraw.
    return host->shows(label, script, expected, std::chrono::seconds(60));
  }
  ::testing::AssertionResult picture(const std::string& label, const std::string& name,
                                     const std::vector<std::string>& selectors) {
    ::testing::AssertionResult taken = ::testing::AssertionFailure();
    // The result of the wait is dropped because `taken` carries it: it begins as a failure and is
    // replaced on each attempt, so after a timeout the caller sees the reason of the last one. The
    // first selector is the one scrolled to, with its lower edge at the bottom of the view, so the
    // order of the list matters. Selectors sit inside single quotes in the script and may contain
    // double quotes only.
    testing::wait_until([&] {
      // Scrolled each time: the page may still grow (the avatar, the meetings) after a scroll.
      (void)host->eval(label, "document.querySelector('" + selectors.front() +
                                  "')?.scrollIntoView({block: 'end'}); return 1;");
      taken = testing::pictured(*host, label, name, selectors);
      return static_cast<bool>(taken);
    });
    return taken;
  }

  // Signs in through the chat window's welcome as the peer's current user.
  void sign_in() {
    ASSERT_TRUE(host->open_shown("chatbot", {120, 60}));
    ASSERT_TRUE(on("chatbot", visible("signin-button"), true));
    ASSERT_TRUE(host->click("chatbot", tid("signin-button")));
    ASSERT_TRUE(on("chatbot", visible("signin-button"), false));
  }
  // Types `text` into an input the way a person does (React sees the change).
  ::testing::AssertionResult type_into(const std::string& label, const std::string& test_id, const std::string& text) {
    // React puts its own value property on the input to track changes. Assigning input.value would
    // go through that and the event would be taken as no change, so the setter of the prototype is
    // called instead. The event has to bubble because React listens at the root of the page.
    // Dumping the text as JSON gives a quoted and escaped script literal. A textarea needs its own
    // prototype's setter, so this works for input elements only.
    auto typed = host->eval(label, "const input = document.querySelector('" + tid(test_id) + "');"
                                   "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, " +
                                       Json(text).dump() +
                                       ");"
                                       "input.dispatchEvent(new Event('input', { bubbles: true })); return 1;");
    if (!typed) return ::testing::AssertionFailure() << typed.error().message;
    return ::testing::AssertionSuccess();
  }
  // Looks at the latest visit only and waits until it also has a "final" entry, so a visit that is
  // still under way does not count. The empty check comes first because back() on an empty list is
  // undefined.
  bool opened_in_browser(const std::string& address) {
    return testing::wait_until([&] {
      const auto visits = browser.visits();
      return !visits.empty() && visits.back()["opened"] == address && visits.back().contains("final");
    });
  }
  // Copies the requests whose method and path match exactly, in the order the server lists them.
  // Callers count them and take the last one as the newest.
  std::vector<Json> requests_to(const std::string& method, const std::string& path) {
    std::vector<Json> out;
    for (auto& request : product->requests()) {
      if (request["method"] == method && request["path"] == path) out.push_back(request);
    }
    return out;
  }

  // A view of the token store's secrets with a deleter that does nothing: the store belongs to the
  // host's sign-in state. Tests use it to plant a token or to see that none is left.
  std::shared_ptr<platform::SecretStore> secrets;
  // Optional because it is started in SetUp, which may fail, and because a test destroys it to
  // make the server unreachable. After such a reset no line may use it.
  std::optional<testing::ProductServer> product;
  testing::StubBrowser browser;
  testing::ScopedEnv m_env;
};

// The chat and settings windows both stay open while the account goes from 1 to 2 to none. A
// change made in the settings window must therefore reach the chat window without a reload by the
// test.
TEST_F(AccountPagesTest, SignInSwitchAndSignOutThroughTheWindows) {
  ASSERT_TRUE(host->open_shown("chatbot", {120, 60}));
  ASSERT_TRUE(on("chatbot", visible("signin-button"), true));
  EXPECT_TRUE(picture("chatbot", "account-signed-out-welcome", {tid("signin-button")}));
  ASSERT_TRUE(host->click("chatbot", tid("signin-button")));
  ASSERT_TRUE(on("chatbot", visible("signin-button"), false));
  // Read once without waiting: the scope has to be set by the time the page hides the sign-in
  // button.
  EXPECT_EQ(storage::active_account_scope(), 1);
  // Exactly one row: Grace's meeting lies under the same sessions directory and must not be listed
  // for Ada.
  ASSERT_TRUE(on("chatbot", kMeetingTitles, Json::array({"ada"})));
  EXPECT_TRUE(picture("chatbot", "account-signed-in-meetings", {".meetings-row"}));

  ASSERT_TRUE(host->open_shown("settings", {420, 90}));
  ASSERT_TRUE(on("settings", text_of("account-email"), "ada@example.com"));
  EXPECT_TRUE(on("settings", text_of("account-name"), "Ada Lovelace"));
  EXPECT_TRUE(on("settings", text_of("account-credit"), "Credit: 1,250"));
  EXPECT_TRUE(on("settings", "return document.querySelector('img[data-testid=\"account-avatar\"]')?.src.startsWith("
                             "'data:image/png;base64,') ?? false;",
                 false));  // the fake server's avatar is not https: no picture, a placeholder
  EXPECT_TRUE(picture("settings", "account-settings-section", {tid("account-section"), tid("account-switch"),
                                                               tid("account-signout")}));

  ASSERT_TRUE(host->open_shown("profile", {460, 120}));
  EXPECT_TRUE(on("profile", text_of("profile-email"), "ada@example.com"));
  EXPECT_TRUE(on("profile", text_of("profile-credit"), "1,250"));
  EXPECT_TRUE(picture("profile", "account-profile", {tid("profile-email"), tid("profile-credit"), tid("profile-close")}));
  ASSERT_TRUE(host->click("profile", tid("profile-close")));
  // The page's own button closes the window, which takes effect some time after the click, hence
  // the wait.
  EXPECT_TRUE(testing::wait_until([&] { return !host->shell().window_exists("profile"); }));

  // The fake server signs in whoever it is configured for at that moment, so the user has to
  // change before the switch button is clicked.
  product->configure({{"user", 2}});
  ASSERT_TRUE(host->click("settings", tid("account-switch")));
  ASSERT_TRUE(on("settings", text_of("account-email"), "grace@example.com"));
  EXPECT_EQ(storage::active_account_scope(), 2);
  EXPECT_TRUE(on("chatbot", kMeetingTitles, Json::array({"grace"})));

  ASSERT_TRUE(host->click("settings", tid("account-signout")));
  ASSERT_TRUE(on("chatbot", visible("signin-button"), true));
  EXPECT_EQ(storage::active_account_scope(), std::nullopt);
  // An empty array means the page answered and has no rows; null would not match it.
  EXPECT_TRUE(on("chatbot", kMeetingTitles, Json::array()));
  // value() unwraps the outcome of the load and the optional inside says whether a token exists,
  // so this checks that the load worked and found nothing.
  EXPECT_EQ(secrets->load(account::kTokenService, account::kTokenAccount).value(), std::nullopt);
  const auto visits = browser.visits();
  ASSERT_FALSE(visits.empty());
  // Signing out must end the session in the browser too, not just drop the local token, so the
  // last page reached is the server's end-session page.
  EXPECT_EQ(visits.back()["final"], product->base_url() + "/end-session");
  EXPECT_TRUE(picture("chatbot", "account-signed-out-again", {tid("signin-button")}));
  (void)host->shell().close_window("settings");
  (void)host->shell().close_window("profile");
  (void)host->shell().close_window("chatbot");
}

// Goes through a declined sign-in, an account held by other work and a server that is gone. The
// last step destroys the fake server, so steps that need it belong before that.
TEST_F(AccountPagesTest, FailuresAreShownWithTheirText) {
  product->configure({{"mode", "access_denied"}});
  ASSERT_TRUE(host->open_shown("chatbot", {120, 60}));
  ASSERT_TRUE(on("chatbot", visible("signin-button"), true));
  ASSERT_TRUE(host->click("chatbot", tid("signin-button")));
  ASSERT_TRUE(on("chatbot", "return document.querySelector('[data-testid=\"error-dialog\"] .error-text')?.textContent ?? null;",
                 "sign-in failed: access_denied (The user declined)"));
  EXPECT_TRUE(picture("chatbot", "account-sign-in-denied", {tid("error-dialog"), tid("signin-button")}));
  // Dismissed so that the next dialog checked is a new one and does not lie over the sign-in
  // button.
  ASSERT_TRUE(host->click("chatbot", "[data-testid=\"error-dialog\"] .error-dismiss"));

  {
    // Holds the read side of the account switch lock the way a running task would. It is released
    // at the end of this block, and the click on the sign-in button has to happen while it is
    // held.
    auto reader = core::Runtime::global().block_on(storage::acquire_account_switch_read_guard(), std::chrono::seconds(5));
    ASSERT_TRUE(reader);
    // Back to a sign-in the server accepts, so the refusal that follows can only come from the
    // held lock.
    product->configure({{"mode", "user"}});
    ASSERT_TRUE(host->click("chatbot", tid("signin-button")));
    // Reads the advice line of the dialog, not the .error-text element that the denied sign-in was
    // checked with.
    ASSERT_TRUE(on("chatbot", "return document.querySelector('[data-testid=\"error-dialog\"] .error-advice')?.textContent ?? null;",
                   "The account cannot change while a chat answer or another task is running. Wait until it ends, then "
                   "try again."));
    EXPECT_TRUE(picture("chatbot", "account-busy", {tid("error-dialog")}));
  }
  ASSERT_TRUE(host->click("chatbot", "[data-testid=\"error-dialog\"] .error-dismiss"));

  // Signed in once, then the server goes away: the stored token cannot be checked.
  ASSERT_TRUE(secrets->save(account::kTokenService, account::kTokenAccount, "stored-token"));
  product.reset();
  ASSERT_TRUE(host->open_shown("profile", {460, 120}));
  // The page has to load again to check the stored token against the server that is now gone.
  ASSERT_TRUE(host->eval("chatbot", "location.reload(); return 1;"));
  ASSERT_TRUE(on("chatbot", visible("auth-offline"), true));
  EXPECT_TRUE(on("chatbot", "return document.querySelector('[data-testid=\"auth-offline\"] button')?.textContent ?? null;",
                 "Retry"));
  EXPECT_TRUE(picture("chatbot", "account-server-offline", {tid("auth-offline")}));
  ASSERT_TRUE(host->eval("profile", "location.reload(); return 1;"));
  EXPECT_TRUE(on("profile", visible("profile-load-error"), true));
  EXPECT_TRUE(picture("profile", "account-profile-load-error", {tid("profile-load-error")}));
  (void)host->shell().close_window("profile");
  (void)host->shell().close_window("chatbot");
}

// Gives the credit labels in page order; the nth-of-type clicks in the test count in that same
// order.
const std::string kTierCredits =
    "return [...document.querySelectorAll('[data-testid=\"recharge-tier-credits\"]')].map(e => e.textContent);";
const std::string kMethods =
    "return [...document.querySelectorAll('[data-testid=\"recharge-method\"]')].map(e => e.textContent);";
// Null while no error dialog is open, so waiting for a text also waits for the dialog.
const std::string kErrorText = "return document.querySelector('[data-testid=\"error-dialog\"] .error-text')?.textContent ?? null;";

// Follows one balance through two windows: Grace starts with 40, the code adds 500 to make 540,
// and the starter credit adds 100 to make 640.
TEST_F(AccountPagesTest, TheProfileBuysRedeemsAndClaimsCredit) {
  product->configure({{"user", 2}});
  ASSERT_TRUE(host->open_shown("chatbot", {120, 60}));
  ASSERT_TRUE(on("chatbot", visible("signin-button"), true));
  ASSERT_TRUE(host->click("chatbot", tid("signin-button")));
  ASSERT_TRUE(on("chatbot", visible("signin-button"), false));
  ASSERT_TRUE(host->open_shown("settings", {420, 90}));
  ASSERT_TRUE(on("settings", text_of("account-credit"), "Credit: 40"));

  ASSERT_TRUE(host->open_shown("profile", {460, 120}));
  ASSERT_TRUE(on("profile", text_of("profile-credit"), "40"));
  // These tiers come from the fake server and differ from the fallback ones checked at the end, so
  // the two sources cannot be mistaken for each other.
  ASSERT_TRUE(on("profile", kTierCredits, Json::array({"600 credits", "2,640 credits", "7,200 credits"})));
  EXPECT_TRUE(on("profile", kMethods, Json::array({"Card", "Alipay"})));
  EXPECT_TRUE(on("profile", visible("starter-credit-claim"), true));
  EXPECT_TRUE(on("profile", text_of("subscription-status"), "No plan."));
  EXPECT_TRUE(on("profile",
                 "return [...document.querySelectorAll('[data-testid=\"subscription-plan\"] > span')].map(e => "
                 "e.textContent);",
                 Json::array({"Pro · 10 USD", "Team · 30 USD"})));
  EXPECT_TRUE(picture("profile", "account-profile-recharge", {tid("recharge-pay"), tid("recharge-methods")}));

  // Paying the second tier by the second method: the checkout page opens in the browser.
  ASSERT_TRUE(host->click("profile", "[data-testid=\"recharge-tiers\"] label:nth-of-type(2) input"));
  ASSERT_TRUE(host->click("profile", "[data-testid=\"recharge-methods\"] label:nth-of-type(2) input"));
  ASSERT_TRUE(host->click("profile", tid("recharge-pay")));
  ASSERT_TRUE(on("profile", visible("recharge-opened"), true));
  EXPECT_TRUE(testing::wait_until([&] {
    const auto visits = browser.visits();
    return !visits.empty() && visits.back()["opened"] == product->base_url() + "/checkout?amount=20&method=alipay";
  }));

  // A redeemed code and the starter credit raise the credit in both windows.
  ASSERT_TRUE(host->eval("profile", R"(
    const input = document.querySelector('[data-testid="redeem-code"]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'WELCOME');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return 1;)"));
  // The button is enabled only once the page has taken in the typed code; a click on a disabled
  // button does nothing.
  ASSERT_TRUE(on("profile", "return document.querySelector('[data-testid=\"redeem-submit\"]').disabled;", false));
  ASSERT_TRUE(host->click("profile", tid("redeem-submit")));
  ASSERT_TRUE(on("profile", text_of("credit-added"), "500 credits added."));
  EXPECT_TRUE(on("profile", text_of("profile-credit"), "540"));
  // The settings window is neither clicked nor reloaded, so it has to learn of the new credit from
  // the change made in the profile.
  EXPECT_TRUE(on("settings", text_of("account-credit"), "Credit: 540"));
  ASSERT_TRUE(host->click("profile", tid("starter-credit-claim")));
  EXPECT_TRUE(on("profile", text_of("profile-credit"), "640"));
  EXPECT_TRUE(on("profile", visible("starter-credit-claim"), false));
  EXPECT_TRUE(on("settings", text_of("account-credit"), "Credit: 640"));
  EXPECT_TRUE(picture("profile", "account-profile-credit-added", {tid("credit-grants")}));

  // The same code again, and the tiers down: the refusal on screen, then the standard tiers.
  ASSERT_TRUE(host->eval("profile", R"(
    const input = document.querySelector('[data-testid="redeem-code"]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'WELCOME');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return 1;)"));
  ASSERT_TRUE(on("profile", "return document.querySelector('[data-testid=\"redeem-submit\"]').disabled;", false));
  ASSERT_TRUE(host->click("profile", tid("redeem-submit")));
  ASSERT_TRUE(on("profile", kErrorText, "redeem failed (400 Bad Request: code already used)"));
  ASSERT_TRUE(host->click("profile", "[data-testid=\"error-dialog\"] .error-dismiss"));
  // Replaces the server's answers for these two routes. The tiers fail with a plain body and the
  // payment is refused with the message nested in an error object, from which the page has to take
  // "card declined".
  product->configure({{"routes",
                       {{"GET /api/desktop/topup/tiers", {{"status", 500}, {"body", "down"}}},
                        {"POST /api/desktop/topup/stripe/pay",
                         {{"status", 402}, {"body", R"({"error": {"message": "card declined"}})"}}}}}});
  // The tiers are asked for again when the page loads. The reload also drops the tier and method
  // chosen earlier, so the payment below goes out with the page's own preselection.
  ASSERT_TRUE(host->eval("profile", "location.reload(); return 1;"));
  ASSERT_TRUE(on("profile", kTierCredits, Json::array({"1,000 credits", "3,150 credits", "11,000 credits"})));
  ASSERT_TRUE(host->click("profile", tid("recharge-pay")));
  ASSERT_TRUE(on("profile", kErrorText, "pay failed (402 Payment Required: card declined)"));
  EXPECT_TRUE(picture("profile", "account-profile-payment-refused", {tid("error-dialog")}));
  (void)host->shell().close_window("profile");
  (void)host->shell().close_window("settings");
  (void)host->shell().close_window("chatbot");
}

// Holds the script that reads the status, not the status itself, so it can be used again after
// each change of plan.
const std::string kPlanStatus = text_of("subscription-status");
// The page keeps the request id of an unfinished plan change under this key; getItem gives null
// when there is none.
const std::string kChangeKept = "return localStorage.getItem('quorvil:subscription-change:2:2');";

// Moves from no plan to Pro, then to Team through a payment, then cancels and undoes that. Each
// step starts from the plan the one before left behind, so the order cannot change.
TEST_F(AccountPagesTest, ThePlanIsBoughtChangedAfterAPaymentCancelledAndKept) {
  // The billing address must be https and on the host that SetUp set as billing_host, or the
  // portal and the plan change's checkout page would not be opened.
  product->configure({{"user", 2}, {"billing", "https://pay.quorvil.test"}});
  sign_in();
  ASSERT_TRUE(host->open_shown("profile", {460, 120}));
  ASSERT_TRUE(on("profile", kPlanStatus, "No plan."));
  // localStorage can outlive a page, and an id left there would be taken for the one this test
  // creates.
  ASSERT_TRUE(host->eval("profile", "localStorage.removeItem('quorvil:subscription-change:2:2'); return 1;"));

  // Subscribing: the checkout page opens in the browser; back in the window the plan shows.
  ASSERT_TRUE(host->click("profile", "[data-testid=\"subscription-plans\"] li:nth-of-type(1) button"));
  ASSERT_TRUE(on("profile", visible("subscription-opened"), true));
  ASSERT_TRUE(opened_in_browser(product->base_url() + "/checkout?subscription=1"));
  // Stands in for the user coming back from the browser; the new plan is expected after this
  // event.
  ASSERT_TRUE(host->eval("profile", "window.dispatchEvent(new Event('focus')); return 1;"));
  ASSERT_TRUE(on("profile", kPlanStatus, "Pro: 100 / 100 left this month."));
  EXPECT_TRUE(on("profile", visible("subscription-cancel"), true));
  EXPECT_TRUE(picture("profile", "account-plan-subscribed", {tid("subscription-portal"), tid("subscription-status"), tid("subscription-plans")}));

  ASSERT_TRUE(host->click("profile", tid("subscription-portal")));
  EXPECT_TRUE(opened_in_browser("https://pay.quorvil.test/portal"));

  // The move to the dearer plan asks for a payment first; the second attempt sends the same
  // request id and goes through, and the kept id is forgotten.
  ASSERT_TRUE(host->click("profile", tid("subscription-choose")));
  ASSERT_TRUE(on("profile", visible("subscription-opened"), true));
  // Read between the two attempts, because the second one clears it. The type is checked first
  // since get on a null value would throw.
  auto kept = host->eval("profile", kChangeKept);
  ASSERT_TRUE(kept && kept->is_string()) << (kept ? kept->dump() : kept.error().message);
  EXPECT_TRUE(opened_in_browser("https://pay.quorvil.test/checkout?change=" + kept->get<std::string>()));
  // The same button again, now as the attempt after the payment. Had the page made a new id, the
  // comparison of the two requests below would fail.
  ASSERT_TRUE(host->click("profile", tid("subscription-choose")));
  ASSERT_TRUE(on("profile", kPlanStatus, "Team: 100 / 100 left this month."));
  EXPECT_TRUE(on("profile", kChangeKept, nullptr));
  const auto changes = requests_to("POST", "/api/desktop/subscription/change");
  // One request that was answered with a payment page and one that went through; a third would
  // mean the page retried by itself.
  ASSERT_EQ(changes.size(), 2u);
  for (const auto& change : changes) {
    // The whole body is compared, so an extra or a missing field fails as well. The parentheses
    // around the expected value keep the macro from splitting it at the commas inside the braces.
    EXPECT_EQ(Json::parse(change["body"]["text"].get<std::string>()),
              (Json{{"plan_id", 2}, {"action", ""}, {"request_id", *kept}, {"expected_user_id", 2}}));
  }

  // Cancelled at the end of the period, then kept.
  ASSERT_TRUE(host->click("profile", tid("subscription-cancel")));
  // Cancelling does not end the plan at once: Team and its allowance stay, and only the notice
  // about the end of the period is added.
  ASSERT_TRUE(on("profile", kPlanStatus, "Team: 100 / 100 left this month. Changes to free at the end of the period."));
  ASSERT_TRUE(on("profile", visible("subscription-undo"), true));
  EXPECT_TRUE(picture("profile", "account-plan-cancelled", {tid("subscription-undo"), tid("subscription-status"), tid("subscription-plans")}));
  ASSERT_TRUE(host->click("profile", tid("subscription-undo")));
  ASSERT_TRUE(on("profile", visible("subscription-cancel"), true));
  EXPECT_TRUE(on("profile", kPlanStatus, "Team: 100 / 100 left this month."));

  // A portal address off the billing host is not opened.
  product->configure({{"billing", product->base_url()}});
  const auto visits_before = browser.visits().size();
  ASSERT_TRUE(host->click("profile", tid("subscription-portal")));
  ASSERT_TRUE(on("profile", kErrorText,
                 "The payment address " + product->base_url() +
                     "/portal is not an https address on the billing host pay.quorvil.test, so it was not opened."));
  EXPECT_TRUE(picture("profile", "account-plan-portal-off-billing-host", {tid("error-dialog")}));
  // No wait is needed: the error is already on screen, so the decision not to open the address has
  // been made and the count must be the same as before the click.
  EXPECT_EQ(browser.visits().size(), visits_before);
  ASSERT_TRUE(host->click("profile", "[data-testid=\"error-dialog\"] .error-dismiss"));

  // A refused portal, and a sign-in token that is gone, in the error dialog.
  product->configure(
      {{"routes", {{"POST /api/desktop/subscription/portal", {{"status", 402}, {"body", R"({"error": "card declined"})"}}}}}});
  // Here the error in the body is a plain string, while the refused payment in the profile test
  // has an object with a message. Both have to end up as the same words in the dialog.
  ASSERT_TRUE(host->click("profile", tid("subscription-portal")));
  ASSERT_TRUE(on("profile", kErrorText, "subscription portal failed (402 Payment Required: card declined)"));
  EXPECT_TRUE(picture("profile", "account-plan-portal-refused", {tid("error-dialog")}));
  ASSERT_TRUE(host->click("profile", "[data-testid=\"error-dialog\"] .error-dismiss"));
  // Taken away behind the page's back: the window still looks signed in, and the missing token
  // comes to light with the next request.
  ASSERT_TRUE(host->states().state<account::AuthState>().token_store->remove());
  ASSERT_TRUE(host->click("profile", tid("subscription-cancel")));
  EXPECT_TRUE(on("profile", kErrorText, "not signed in"));
  (void)host->shell().close_window("profile");
  (void)host->shell().close_window("chatbot");
}

// Uses one account first as a newcomer that needs an invitation and then, once let in, as one
// without credit.
TEST_F(AccountPagesTest, TheInvitationStepAndARecordingRefusedForCreditLeadOn) {
  product->configure({{"user", 2}, {"account", {{"requiresInvitation", true}}}});
  sign_in();
  ASSERT_TRUE(on("chatbot", visible("invite-step"), true));
  EXPECT_TRUE(on("chatbot", visible("invite-continue"), false));  // the invitation is not optional

  // The waitlist form, then an invitation code that lets the account in.
  const Json answers = {{"name", "Grace Hopper"}, {"job", "Engineer"}, {"role", "Lead"}, {"useCase", "Team meetings"}};
  // The keys of `answers` serve twice: as the end of each input's test id, such as
  // waitlist-useCase, and as the field names the server must receive. Renaming one therefore
  // affects both checks.
  for (const auto& [field, text] : answers.items()) ASSERT_TRUE(type_into("chatbot", "waitlist-" + field, text));
  ASSERT_TRUE(on("chatbot", "return document.querySelector('[data-testid=\"waitlist-submit\"]').disabled;", false));
  EXPECT_TRUE(picture("chatbot", "account-invitation-step", {tid("waitlist-submit"), tid("invite-step")}));
  ASSERT_TRUE(host->click("chatbot", tid("waitlist-submit")));
  ASSERT_TRUE(on("chatbot", visible("waitlist-done"), true));
  const auto listed = requests_to("POST", "/api/waitlist");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(Json::parse(listed[0]["body"]["text"].get<std::string>()), answers);
  // Searches the dumped headers, so the spelling of the header's name does not matter. Only the
  // start of the token is checked: it shows that the request was sent as user 2.
  EXPECT_NE(listed[0]["headers"].dump().find("Bearer token-2-"), std::string::npos);
  ASSERT_TRUE(type_into("chatbot", "invite-code", "INVITE"));
  ASSERT_TRUE(on("chatbot", "return document.querySelector('[data-testid=\"invite-submit\"]').disabled;", false));
  ASSERT_TRUE(host->click("chatbot", tid("invite-submit")));
  ASSERT_TRUE(on("chatbot", visible("invite-step"), false));

  // Wallet and plan used up: the recording is refused, and "Top up" opens the recharge view.
  product->configure({{"account", {{"walletCredits", 0}, {"remainQuota", 0}}}});
  if (auto config = host->states().try_state<settings::ConfigWrapper>()) {
    // locked_config is used under the wrapper's mutex. The lock ends with this block, so it is not
    // held when the recording is started below.
    std::lock_guard lock(config->mutex());
    config->locked_config().asr_transcription.use_velterand_server = true;
  }
  // Calls the command directly and does not wait for its promise: the script returns at once and
  // the refusal is expected in the error dialog.
  ASSERT_TRUE(host->eval("chatbot", "window.__QUORVIL_IPC__.invoke('start_recording', {}); return 1;"));
  // Compared with the program's own constant, so a change of wording there needs no change here.
  ASSERT_TRUE(on("chatbot", kErrorText, std::string(recording::kInsufficientCreditMessage)));
  EXPECT_TRUE(on("chatbot", visible("error-top-up"), true));
  EXPECT_TRUE(picture("chatbot", "account-recording-refused-for-credit", {tid("error-dialog"), tid("error-top-up")}));
  ASSERT_TRUE(host->click("chatbot", tid("error-top-up")));
  // The program opens this window itself, from the definitions registered in SetUp, so it has to
  // exist before its page can be asked anything.
  ASSERT_TRUE(testing::wait_until([&] { return host->shell().window_exists("profile"); }));
  EXPECT_TRUE(on("profile", visible("recharge-pay"), true));
  EXPECT_TRUE(on("chatbot", visible("error-dialog"), false));
  (void)host->shell().close_window("profile");
  (void)host->shell().close_window("chatbot");
}

// The error dialog's "Report this problem" prepares for the error's meeting; what the dialog says
// it will send, with each switch on and off, is what the server receives; a refusal is shown as
// its sentence and the form stays; the receipt shows the report's id.
TEST_F(AccountPagesTest, AProblemReportSendsWhatItShows) {
  // The report goes only to the built-in product server: here, the fake one.
  settings::ScopedProductServerBaseUrl server(product->base_url());
  // A single event, which is why the dialog is expected to count "1 events". Its elapsed_ms of 42
  // is looked for again in the evidence the server receives. The folder must match the meeting
  // SetUp made for user 1.
  testing::write_file(account_folder(1) / "2026-03-02_090000_Ada" / "data" / "processing-timing" / "diagnostics.jsonl",
                      R"({"event":"review_completed","recordedAtMs":1772445600000,"details":{"elapsed_ms":42}})"
                      "\n");
  sign_in();
  const std::string path = "/api/desktop/issue-reports";
  // Every report is refused at first. The form then stays open, and the loop below can send it
  // once for each setting of the switches.
  product->configure({{"routes", {{"POST " + path, {{"status", 503}}}}}});
  // The sessionId ties the error to Ada's meeting, and from it the dialog finds the title and the
  // diagnostics.
  ASSERT_TRUE(host->shell().emit_all("error", Json{{"code", "ASR_FAILED"},
                                                   {"message", "The speech service failed"},
                                                   {"sessionId", "2026-03-02_090000_Ada"}}));
  ASSERT_TRUE(host->click("chatbot", "[data-testid=\"error-dialog\"] " + tid("issue-report-open")));
  ASSERT_TRUE(on("chatbot", text_of("issue-report-meeting"), "About the meeting \u201cAda planning\u201d"));
  EXPECT_TRUE(on("chatbot", "return document.querySelector('" + tid("issue-report-evidence") +
                                "').textContent.startsWith('Diagnostic evidence: 1 events');",
                 true));
  // Types into a textarea, whose value setter is on another prototype than the one type_into uses.
  // The spaces around the text are there to see them trimmed in the report that is sent.
  ASSERT_TRUE(host->eval("chatbot", "const area = document.querySelector('" + tid("issue-report-description") + "');"
                                    "Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call("
                                    "area, '  The transcript stopped  ');"
                                    "area.dispatchEvent(new Event('input', { bubbles: true })); return 1;"));
  ASSERT_TRUE(on("chatbot", "return document.querySelector('" + tid("issue-report-send") + "').disabled;", false));
  EXPECT_TRUE(picture("chatbot", "issue-report-ready", {tid("issue-report"), tid("issue-report-payload")}));

  // Joins both switches into one string, meeting first, such as "true,false", so one comparison
  // covers the pair.
  const std::string checked = "return document.querySelector('" + tid("issue-report-include-meeting") +
                              "').checked + ',' + document.querySelector('" + tid("issue-report-include-diagnostics") +
                              "').checked;";
  // Each row names the expected state and the switch to click to reach it from the row before;
  // nullptr means the state the form opens with. Changing one switch at a time covers all four
  // combinations with three clicks, so the rows cannot be reordered on their own.
  const std::pair<const char*, const char*> switches[] = {
      {"true,true", nullptr},
      {"false,true", "issue-report-include-meeting"},
      {"false,false", "issue-report-include-diagnostics"},
      {"true,false", "issue-report-include-meeting"},
  };
  std::optional<std::string> report_id;
  for (const auto& [state, toggle] : switches) {
    if (toggle) {
      ASSERT_TRUE(host->click("chatbot", tid(toggle)));
    }
    ASSERT_TRUE(on("chatbot", checked, state));
    // Read before sending, because this is the text the user would have seen when deciding to
    // send.
    auto shown =
        host->eval("chatbot", "return document.querySelector('" + tid("issue-report-payload") + "').textContent;");
    ASSERT_TRUE(shown) << shown.error().message;
    const auto before = requests_to("POST", path).size();
    ASSERT_TRUE(host->click("chatbot", tid("issue-report-send")));
    // The error text is the same in every round, so the growing number of requests is what shows
    // that this round's report arrived. On a timeout the dialog's error, or null, is added to the
    // message.
    ASSERT_TRUE(testing::wait_until([&] { return requests_to("POST", path).size() == before + 1; }))
        << host->eval("chatbot", text_of("issue-report-error")).value_or(Json()).dump();
    ASSERT_TRUE(on("chatbot", text_of("issue-report-error"), "The report could not be sent now. Try again later."));
    const auto sent = requests_to("POST", path).back();
    const auto body = Json::parse(sent["body"]["text"].get<std::string>());
    // Both sides are parsed first, so the layout of the text on screen makes no difference, but
    // every field and value has to agree.
    EXPECT_EQ(body, Json::parse(shown->get<std::string>())) << state;
    EXPECT_EQ(body["description"], "The transcript stopped");
    EXPECT_EQ(body["errorCode"], "ASR_FAILED");
    // The state string says what must be missing. For "false,true" it starts with "false", so the
    // title must be null, and it does not end with "false", so the evidence must be there.
    EXPECT_EQ(body["meetingTitle"].is_null(), std::string_view(state).starts_with("false")) << state;
    EXPECT_EQ(body["evidence"].is_null(), std::string_view(state).ends_with("false")) << state;
    if (!body["evidence"].is_null()) {
      EXPECT_EQ(body["evidence"]["events"][0]["details"], (Json{{"elapsed_ms", 42}}));
    }
    // Overwritten in each round, so after the loop it holds the id of the last refused report.
    report_id = body["reportId"].get<std::string>();
  }
  EXPECT_TRUE(picture("chatbot", "issue-report-refused", {tid("issue-report-error")}));

  // A null entry takes the override away, and the fake server's normal answer to reports is back.
  product->configure({{"routes", {{"POST " + path, nullptr}}}});
  ASSERT_TRUE(host->click("chatbot", tid("issue-report-send")));
  // The receipt must show the id of the last refused attempt: sending an unchanged form again
  // keeps the report's number.
  ASSERT_TRUE(on("chatbot", text_of("issue-report-receipt"), "The report was sent. Its number is " + *report_id + "."));
  EXPECT_TRUE(on("chatbot", visible("issue-report-send"), false));
  EXPECT_TRUE(picture("chatbot", "issue-report-sent", {tid("issue-report-receipt")}));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
