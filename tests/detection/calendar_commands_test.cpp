// The calendar commands through the program's command table, with the calendar peer as both
// providers and the stand-in browser: a connect through the browser and its refusals, the
// sync that fills the events and keeps the tokens, each command's checks of its window,
// account and arguments, an account switch, and the item kept in a real Secret Service.
#include <gtest/gtest.h>

#include "calendars/calendar_integrations.h"
#include "calendars/calendar_sync.h"
#include "core/net/http_client.h"
#include "desktop/incognito.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "platform/secrets/linux/secret_service_store.h"
#include "storage/account_scope.h"
#include "support/command_harness.h"
#include "support/log_capture.h"
#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/private_keyring.h"
#include "support/product_peer.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::calendars {
namespace calendar_commands_test {

// Written as a lower-case UUID with hyphens, the form an Outlook client id must have before the
// provider counts as configured. item() builds the secret's name from the same text, so provider
// and lookup must share this constant.
constexpr std::string_view kOutlookId = "0b1c2d3e-4f50-4617-8283-94a5b6c7d8e9";
// The signed-in account of the tests; kUser + 1 stands for another account that is not active.
constexpr storage::UserId kUser = 7;

// Builds one event in the shape of a Microsoft Graph reply, always from 08:00 to 09:00 UTC on 4
// March 2025. The extra pair of braces around the attendee makes a list holding one object, where
// one pair fewer would give a plain object. The first test searches the log for the attendee's
// name.
core::Json outlook_event(const std::string& id, const std::string& subject) {
  return {{"id", id},
          {"subject", subject},
          {"isAllDay", false},
          {"isCancelled", false},
          {"attendees", {{{"emailAddress", {{"name", "Ann Attendee"}}}}}},
          {"start", {{"dateTime", "2025-03-04T08:00:00.0000000"}, {"timeZone", "UTC"}}},
          {"end", {{"dateTime", "2025-03-04T09:00:00.0000000"}, {"timeZone", "UTC"}}}};
}

// Each test gets its own calendars, secret store and command harness, while the peer process is
// shared by the suite. Tests drive the commands by name and then look from outside at the answer,
// the stored item, the emitted events and the requests the peer recorded.
class CalendarCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = testing::PeerProcess::start("calendar_peer.py");
    ASSERT_TRUE(started) << started.error().message;
    // The peer lives on the heap so that TearDownTestSuite decides when it ends, and not the
    // destruction of statics at program exit.
    peer = new testing::PeerProcess(std::move(*started));
  }
  static void TearDownTestSuite() {
    delete peer;
    peer = nullptr;
  }

  // Every endpoint of both providers points at the peer, so a connect, a token refresh and an
  // event request all land in one request log, told apart by path.
  CalendarCommandsTest() {
    settings::CalendarProviderSettings outlook;
    outlook.client_id = std::string(kOutlookId);
    outlook.authorization_endpoint = peer->url("/outlook/authorize");
    outlook.token_endpoint = peer->url("/outlook/token");
    outlook.events_endpoint = peer->url("/outlook/events");
    settings::CalendarProviderSettings google;
    google.client_id = "google-client";
    google.client_secret = "google-secret";
    google.authorization_endpoint = peer->url("/google/authorize");
    google.token_endpoint = peer->url("/google/token");
    google.events_endpoint = peer->url("/google/events");
    // The last argument is the time source. It reads the fixture's clock at each call, so a test
    // makes a token expire or a sync fall due with advance() instead of sleeping.
    calendars = std::make_shared<CalendarIntegrations>(make_calendar_provider_config(CalendarProvider::Google, google),
                                                       make_calendar_provider_config(CalendarProvider::Outlook, outlook),
                                                       secrets, [this] { return clock(); });
    harness.states().manage(calendars);
    harness.states().manage(incognito);
    // The observer can run while a background sync reports a change, so the list is written under
    // its mutex, and a test must take the same mutex to read it.
    harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      std::lock_guard lock(events_mutex);
      events.push_back(event.target + " " + event.event);
    });
    // EXPECT is used because the ASSERT macros return from the function they stand in, which a
    // constructor does not allow.
    for (const char* label : {"session-calendar", "chatbot", "context-menu"}) {
      EXPECT_TRUE(harness.shell().create_window(shell::WindowConfig{.label = label}));
    }
    // The active account is global state outside the fixture. The commands compare the
    // accountScope they are given with it, so it has to be set before a test makes its first call.
    storage::set_active_account_scope(kUser);
    scope = storage::account_scope_for_user(kUser);
    // The peer outlives the tests, so the replies and the request log left by the test before are
    // cleared here.
    script({});
  }
  // Background tasks may still read the clock, the secrets or the active account, so they are
  // waited for first. The account is then cleared, since it would otherwise stay active for the
  // next test in the process.
  ~CalendarCommandsTest() override {
    harness.await_tasks();
    storage::set_active_account_scope(std::nullopt);
  }

  Instant clock() {
    std::lock_guard lock(clock_mutex);
    return now;
  }
  // Moves only the fixture's time. Real waits, such as the one for the browser's callback, are not
  // shortened by it.
  void advance(std::chrono::seconds by) {
    std::lock_guard lock(clock_mutex);
    now += by;
  }

  // Sets the peer's next replies and then empties its request log, so count() and requests() start
  // from zero after each call. A sync still running at that moment could add its requests to the
  // new log, which is why tests call await_tasks() before scripting anew.
  void script(core::Json value) {
    auto client = *core::net::HttpClient::build();
    core::net::HttpRequest request;
    request.method = "POST";
    request.url = peer->url("/__peer/script");
    request.json(value);
    // A failed assertion here leaves only script(); the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(testing::run(client->send(std::move(request))));
    core::net::HttpRequest forget;
    forget.method = "DELETE";
    forget.url = peer->url("/__peer/requests");
    ASSERT_TRUE(testing::run(client->send(std::move(forget))));
  }
  core::Json requests() { return *testing::fetch_json(peer->url("/__peer/requests")); }
  // Compares the path alone. The query is a separate field of the record, so two calls with
  // different parameters count as two hits on one path.
  int count(std::string_view path) {
    int n = 0;
    for (const auto& request : requests()) n += request["path"] == path;
    return n;
  }

  // The answer's value, or its error text as a string.
  core::Json call(const std::string& name, core::Json payload, std::string window = "chatbot") {
    // There are two levels of failure: no answer from the harness at all, and an answer that
    // carries the command's error. The second becomes a plain string, which lets a test compare
    // with "busy" directly, but a string result is then not by itself a sign of failure.
    auto answer = harness.call(name, std::move(payload), {.window_label = std::move(window)});
    if (!answer) return "no answer: " + answer.error().message;
    return answer->ok ? answer->value : core::Json(answer->error_text());
  }
  // Reads the scope member at the time of the call, so a test that assigns another scope moves all
  // the helpers to that account at once.
  core::Json with_scope(const std::string& provider) { return {{"accountScope", scope}, {"provider", provider}}; }
  // This is more than a look: the command loads the connection from the secret store when the slot
  // is not loaded yet, and it can start a sync that is due.
  core::Json preview(const std::string& provider = "outlook") {
    return call("get_calendar_integration_preview", with_scope(provider));
  }
  core::Json connect(const std::string& provider = "outlook") {
    return call("connect_calendar_integration", with_scope(provider));
  }
  // The client ids must match those the constructor configured, because the id is part of the
  // item's name; another id would look up an item that was never written.
  std::string item(CalendarProvider provider) {
    return calendar_secret_account(provider, scope, provider == CalendarProvider::Outlook ? kOutlookId : "google-client");
  }
  // The outer result says whether the store could be read and is taken for granted here; the
  // optional inside says whether the item exists.
  std::optional<std::string> stored(CalendarProvider provider = CalendarProvider::Outlook) {
    return *secrets->load(kCalendarSecretService, item(provider));
  }
  // The sync after a connect runs in the background, so its outcome is polled for. Each round
  // sends the preview command again.
  bool preview_shows(const std::function<bool(const core::Json&)>& condition) {
    return testing::wait_until([&] { return condition(preview()); });
  }

  static testing::PeerProcess* peer;
  // Members are destroyed in reverse order, so the harness goes before the event list, the clock
  // and their mutexes, which the callbacks registered above use.
  std::mutex clock_mutex;
  Instant now = Instant{} + std::chrono::hours(1);
  std::mutex events_mutex;
  std::vector<std::string> events;
  std::string scope;
  std::shared_ptr<platform::MemorySecretStore> secrets = std::make_shared<platform::MemorySecretStore>();
  std::shared_ptr<desktop::IncognitoState> incognito = std::make_shared<desktop::IncognitoState>();
  testing::StubBrowser browser;
  testing::CommandHarness harness;
  std::shared_ptr<CalendarIntegrations> calendars;
};

testing::PeerProcess* CalendarCommandsTest::peer = nullptr;

TEST_F(CalendarCommandsTest, OutlookConnectsThroughTheBrowserAndItsEventsArriveBySync) {
  // Capturing starts before the connect, so the search at the end covers the whole sign-in.
  testing::LogCapture log;
  script({{"outlook_events", {{{"json", {{"value", {outlook_event("e1", "Quarterly review")}}}}}}}});
  auto connected = connect();
  ASSERT_EQ(connected["kind"], "connected") << connected.dump();
  // The text is compared whole, which also fixes the order of the keys. The empty list and the
  // null lastSyncedAt show that the connect answers before its first sync has delivered anything.
  EXPECT_EQ(connected.dump(), R"({"kind":"connected","connectionId":)" + connected["connectionId"].dump() +
                                  R"(,"events":[],"syncing":false,"lastSyncedAt":null,"syncError":null})");
  ASSERT_TRUE(stored());
  // A search backwards from position 0 can match only at the start, so this is a test for the
  // prefix.
  EXPECT_EQ(stored()->rfind("refresh-", 0), 0u) << "the item holds the refresh token";

  auto visits = browser.visits();
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_NE(visits[0]["body"].get<std::string>().find("Return to Quorvil"), std::string::npos);
  auto authorize = requests()[0];
  EXPECT_EQ(authorize["path"], "/outlook/authorize");
  // With a map a parameter that was not sent reads as empty text and fails its comparison. For
  // access_type the count is asked instead, as the parameter belongs to Google's address and must
  // not be sent at all.
  std::map<std::string, std::string> query;
  for (const auto& pair : authorize["query"]) query[pair[0]] = pair[1];
  EXPECT_EQ(query["response_mode"], "query");
  EXPECT_EQ(query["prompt"], "select_account");
  EXPECT_EQ(query.count("access_type"), 0u);
  // The port is picked at run time, so only the part before it is compared.
  EXPECT_EQ(query["redirect_uri"].rfind("http://localhost:", 0), 0u);
  // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits a character that makes 43 characters of
  // unpadded base64url.
  EXPECT_EQ(query["code_challenge"].size(), 43u);
  EXPECT_EQ(query["state"].size(), 32u);

  // The preview is asked until the first sync has set its time; only then are its events there to
  // compare.
  ASSERT_TRUE(preview_shows([](const core::Json& view) { return !view["lastSyncedAt"].is_null(); }));
  auto synced = preview();
  EXPECT_EQ(synced["connectionId"], connected["connectionId"]);
  ASSERT_EQ(synced["events"].size(), 1u);
  EXPECT_EQ(synced["events"][0]["title"], "Quarterly review");
  // The one token request is the exchange of the code. A sync that refreshed first would make it
  // two.
  EXPECT_EQ(count("/outlook/token"), 1) << "the connect's access token serves the first sync";
  {
    std::lock_guard lock(events_mutex);
    // The sync reports changes of its own, so there can be more than three entries. The first
    // three are one change sent to each of the windows in a fixed order.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 3),
              (std::vector<std::string>{"session-calendar outlook-calendar:changed", "chatbot outlook-calendar:changed",
                                        "context-menu outlook-calendar:changed"}));
  }
  // A connect on a slot that is already connected is refused, and the existing connection is left
  // as it was.
  EXPECT_EQ(connect(), "busy");

  // A restart: a new slot reads the item and names the connection anew.
  reset_calendar_connection(calendars->slot(CalendarProvider::Outlook));
  // The reset clears the slot in memory and leaves the stored item alone, so this preview finds
  // the refresh token again. Without the item it would answer disconnected.
  auto reloaded = preview();
  EXPECT_EQ(reloaded["kind"], "connected");
  EXPECT_NE(reloaded["connectionId"], connected["connectionId"]);

  // Neither the tokens, the code, the verifier, nor what the calendar holds reach the log.
  std::vector<std::string> secret_words{*stored(), "access-", "Bearer", "code_verifier", "Quarterly review",
                                        "Ann Attendee", query["state"], query["code_challenge"]};
  // The code and the verifier differ from one connect to the next, so they are taken from the form
  // the peer received for the token request.
  for (const auto& request : requests()) {
    for (const auto& pair : request["form"]) {
      if (pair[0] == "code" || pair[0] == "code_verifier") secret_words.push_back(pair[1]);
    }
  }
  for (const auto& word : secret_words) EXPECT_FALSE(log.contains(word)) << word;

  EXPECT_EQ(call("disconnect_calendar_integration", with_scope("outlook")).dump(), R"({"kind":"disconnected"})");
  EXPECT_FALSE(stored());
  // The preview after the disconnect finds no item to load, so the connection does not come back.
  EXPECT_EQ(preview().dump(), R"({"kind":"disconnected"})");
}

TEST_F(CalendarCommandsTest, AFailedConnectLeavesTheSlotDisconnectedWithItsCode) {
  struct Case {
    const char* name;
    core::Json script;
    const char* provider;
    std::string answer;
  };
  // Going by the case names, a null stands for a field left out and an empty string for one that
  // is sent blank; for the refresh token both end in the same code. A 503 is told apart from a
  // 400: the first answers "limited", the second "exchange".
  const Case cases[] = {
      {"the person refused", {{"authorize", "denied"}}, "outlook", "denied"},
      {"a redirect without a code", {{"authorize", "empty"}}, "google", "callback"},
      {"a reply without a scope", {{"token", {{{"scope", nullptr}}}}}, "outlook", "scope"},
      {"another scope", {{"token", {{{"scope", "openid"}}}}}, "google", "scope"},
      {"an empty refresh token", {{"token", {{{"refresh_token", ""}}}}}, "outlook", "missing_refresh_token"},
      {"no refresh token", {{"token", {{{"refresh_token", nullptr}}}}}, "google", "missing_refresh_token"},
      {"the token endpoint busy", {{"token", {{{"status", 503}, {"headers", {{"Retry-After", "30"}}}}}}}, "outlook",
       "limited"},
      {"the token endpoint refusing", {{"token", {{{"status", 400}, {"json", {{"error", "invalid_grant"}}}}}}}, "google",
       "exchange"},
  };
  for (const auto& c : cases) {
    script(c.script);
    EXPECT_EQ(connect(c.provider), c.answer) << c.name;
    // The cases share the fixture's slots, so this state matters to the next one too: a slot left
    // connecting or connected would answer its connect with "busy".
    EXPECT_EQ(preview(c.provider).dump(), R"({"kind":"disconnected"})") << c.name;
  }
  script({{"token", {{{"scope", "openid Calendars.Read profile"}}}}});
  EXPECT_EQ(connect("outlook")["kind"], "connected") << "the short scope word counts for Outlook";
}

TEST_F(CalendarCommandsTest, ADisconnectDuringTheBrowserWaitCancelsTheConnect) {
  bool opened = false;
  std::mutex opened_mutex;
  // This opener reports success but visits nothing, so no callback arrives and the connect stays
  // in its wait. It holds references to the locals above, which therefore have to outlive every
  // connect that uses it.
  calendars->opener = [&](const std::string&) -> core::Status {
    std::lock_guard lock(opened_mutex);
    opened = true;
    return core::ok();
  };
  // invoke() hands back a pending answer where call() would block, so the test can send further
  // commands while the connect waits.
  auto pending = harness.invoke("connect_calendar_integration", with_scope("outlook"), {.window_label = "chatbot"});
  // The disconnect must not overtake the connect. Once the opener has run, the slot is known to be
  // connecting and there is something to cancel.
  ASSERT_TRUE(testing::wait_until([&] {
    std::lock_guard lock(opened_mutex);
    return opened;
  }));
  EXPECT_EQ(preview().dump(), R"({"kind":"connecting"})");
  EXPECT_EQ(call("disconnect_calendar_integration", with_scope("outlook")).dump(), R"({"kind":"disconnected"})");
  // The cancelled connect still has to answer its caller, with a code of its own.
  auto answer = pending.wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error_text(), "cancelled");
  EXPECT_EQ(preview().dump(), R"({"kind":"disconnected"})");

  // Shortened only now, because the part above needs the wait to last until the disconnect
  // arrives. The opener still visits nothing, so this connect runs into the limit.
  calendars->callback_wait = std::chrono::milliseconds(300);
  EXPECT_EQ(connect(), "timeout");
  EXPECT_EQ(preview().dump(), R"({"kind":"disconnected"})");
  // The answer is the code "browser"; the opener's own text is not passed on.
  calendars->opener = [](const std::string&) { return core::fail("no browser"); };
  EXPECT_EQ(connect(), "browser");
}

TEST_F(CalendarCommandsTest, TheSyncRefreshesTokensBacksOffAndKeepsEventsWhenTheStoreRefuses) {
  script({{"outlook_events", {{{"json", {{"value", {outlook_event("e1", "Standup")}}}}}}}});
  auto connected = connect();
  ASSERT_TRUE(connected.is_object() && connected["kind"] == "connected") << connected.dump();
  ASSERT_TRUE(preview_shows([](const core::Json& view) { return !view["lastSyncedAt"].is_null(); }));
  // The events can be visible before the sync task has ended. Waiting for it keeps a late request
  // out of the log that the next script() empties.
  harness.await_tasks();
  const auto first_token = stored();

  // Not due: a sync that is not forced makes no request.
  script({{"outlook_events", {{{"json", {{"value", core::Json::array()}}}}}}});
  // The clock has not moved since the first sync, and a success puts the next one 300 seconds
  // ahead. The last argument is the one that would force it.
  auto quiet = testing::run(sync_calendar_provider(harness.app(), calendars, CalendarProvider::Outlook, std::nullopt, false));
  ASSERT_TRUE(quiet);
  EXPECT_EQ(requests().size(), 0u);

  // The access token expires: a forced refresh renews it and the rotated token cannot be kept.
  advance(std::chrono::seconds(3600));
  // Only writes fail; stored() can still read, which the check for the unchanged token relies on.
  secrets->fail_saves_with("read-only");
  script({{"outlook_events", {{{"json", {{"value", {outlook_event("e2", "Later")}}}}}}}});
  auto refused = call("refresh_calendar_integration", with_scope("outlook"));
  // A failed sync is not a failed command: the answer is still the connection's view, with the
  // failure as a field.
  EXPECT_EQ(refused["syncError"], "storage") << refused.dump();
  ASSERT_EQ(refused["events"].size(), 1u);
  EXPECT_EQ(refused["events"][0]["title"], "Standup") << "the last good events stay";
  EXPECT_EQ(stored(), first_token);
  EXPECT_EQ(count("/outlook/token"), 1);

  // Thirty seconds later the write succeeds and the events are taken.
  secrets->fail_saves_with(std::nullopt);
  advance(std::chrono::seconds(30));
  // The log was not emptied since the refused write, so the token count below covers both
  // refreshes.
  auto saved = call("refresh_calendar_integration", with_scope("outlook"));
  EXPECT_TRUE(saved["syncError"].is_null()) << saved.dump();
  EXPECT_EQ(saved["events"][0]["title"], "Later");
  // The rotated token has now replaced the first one in the store, so a restart would load the new
  // one.
  EXPECT_NE(stored(), first_token);
  EXPECT_EQ(count("/outlook/token"), 1) << "the renewed access token was kept in memory";

  // The service limits: the forced refresh within the delay asks nothing.
  script({{"outlook_events", {{{"status", 429}, {"headers", {{"Retry-After", "3600"}}}}}}});
  EXPECT_EQ(call("refresh_calendar_integration", with_scope("outlook"))["syncError"], "limited");
  // One second short of the 3600 that the service asked for. The answer repeats the remembered
  // error, and the empty log shows that even a forced refresh keeps to the delay.
  advance(std::chrono::seconds(3599));
  script({});
  EXPECT_EQ(call("refresh_calendar_integration", with_scope("outlook"))["syncError"], "limited");
  EXPECT_EQ(requests().size(), 0u);

  // A refresh token the provider no longer honours ends the connection.
  advance(std::chrono::seconds(7200));
  script({{"token", {{{"status", 400}, {"json", {{"error", "invalid_grant"}}}}}}});
  EXPECT_EQ(call("refresh_calendar_integration", with_scope("outlook")).dump(), R"({"kind":"reconnectRequired"})");
  EXPECT_FALSE(stored());
  script({});
  EXPECT_EQ(connect()["kind"], "connected") << "a connection that needs reconnecting connects anew";
}

TEST_F(CalendarCommandsTest, CommandsCheckTheirWindowAccountAndArguments) {
  // The window is checked as well as the account: the same question is answered for
  // session-calendar and refused for main.
  EXPECT_EQ(call("get_calendar_connection_scope", {{"userId", kUser}}, "session-calendar"), scope);
  EXPECT_EQ(call("get_calendar_connection_scope", {{"userId", kUser + 1}}), "cancelled");
  EXPECT_EQ(call("get_calendar_connection_scope", {{"userId", kUser}}, "main"), "window");
  EXPECT_EQ(call("get_calendar_integration_preview", with_scope("outlook"), "context-menu"), "window");
  EXPECT_EQ(call("get_calendar_integration_preview", {{"accountScope", "u0"}, {"provider", "outlook"}}), "cancelled");
  // The provider may also come as an object whose single key names it, and is then read like the
  // plain string.
  EXPECT_EQ(call("get_calendar_integration_preview", {{"accountScope", scope}, {"provider", {{"outlook", nullptr}}}}).dump(),
            R"({"kind":"disconnected"})");
  EXPECT_EQ(call("can_offer_calendar_connection", {{"userId", kUser}}, "context-menu"), true);
  EXPECT_EQ(call("can_offer_calendar_connection", {{"userId", kUser}}), "window");
  EXPECT_EQ(call("disconnect_calendar_integration", with_scope("google")).dump(), R"({"kind":"disconnected"})")
      << "a provider never connected";

  ASSERT_EQ(connect()["kind"], "connected");
  harness.await_tasks();
  // One connected provider is enough to stop the offer, although Google is configured and not
  // connected.
  EXPECT_EQ(call("can_offer_calendar_connection", {{"userId", kUser}}, "context-menu"), false);
  auto id = preview()["connectionId"].get<std::string>();
  auto history = [&](std::string connection, std::int64_t start, std::int64_t end, std::string window = "session-calendar") {
    core::Json payload = with_scope("outlook");
    payload["connectionId"] = connection;
    payload["rangeStart"] = start;
    payload["rangeEnd"] = end;
    return call("list_calendar_integration_history", payload, window);
  };
  // The start is midnight UTC on 4 March 2025 in milliseconds. The length is 43 × 86,400,000 =
  // 3,715,200,000, which is too large for a signed 32-bit number.
  constexpr std::int64_t kStart = 1741046400000, kDays43 = 3'715'200'000;
  // A range of exactly 43 days is still allowed. One millisecond more is refused, and so is a
  // range whose end equals its start.
  EXPECT_EQ(history(id, kStart, kStart + kDays43).dump(), "[]");
  EXPECT_EQ(history(id, kStart, kStart + kDays43 + 1), "range");
  EXPECT_EQ(history(id, kStart, kStart), "range");
  EXPECT_EQ(history(id, kStart, kStart + 1000, "chatbot"), "window");
  // The id is a well-formed UUID, so the refusal comes from its not being the current connection.
  EXPECT_EQ(history("7d3c1a52-0000-4000-8000-000000000001", kStart, kStart + 1000), "cancelled");
  // Switched back off afterwards, so that the last checks see the effect of the sign-out alone.
  incognito->active = true;
  EXPECT_EQ(history(id, kStart, kStart + 1000), "cancelled");
  incognito->active = false;

  storage::set_active_account_scope(std::nullopt);
  // With no active account the code is "signed_out", where the scope of another account gives
  // "cancelled".
  EXPECT_EQ(preview(), "signed_out");
  EXPECT_EQ(call("refresh_calendar_integration", with_scope("outlook")), "signed_out");
}

TEST_F(CalendarCommandsTest, WhileIncognitoThePreviewStartsNoSyncButARefreshGoesAhead) {
  ASSERT_EQ(connect()["kind"], "connected");
  harness.await_tasks();
  // Past the 300 seconds that follow a successful sync, so a preview outside incognito would start
  // one.
  advance(std::chrono::seconds(400));
  incognito->active = true;
  script({});
  EXPECT_EQ(preview()["kind"], "connected");
  // A sync started by the preview would run in the background; without this wait the zero below
  // could simply be too early.
  harness.await_tasks();
  EXPECT_EQ(requests().size(), 0u) << "the connection is due, yet nothing is asked";
  EXPECT_TRUE(call("refresh_calendar_integration", with_scope("outlook"))["syncError"].is_null());
  EXPECT_EQ(count("/outlook/events"), 1);
}

TEST_F(CalendarCommandsTest, AnAccountSwitchShowsTheOtherAccountsCalendarAndLeavesTheFirstAlone) {
  ASSERT_EQ(connect()["kind"], "connected");
  harness.await_tasks();
  const auto first = stored();
  ASSERT_TRUE(first);
  // What the account switch does before the new account becomes the active one.
  reset_calendar_connection(calendars->slot(CalendarProvider::Google));
  reset_calendar_connection(calendars->slot(CalendarProvider::Outlook));
  // The slots are reset before the account changes. Otherwise the first account's connection would
  // still be in memory when the second one asks for its preview.
  storage::set_active_account_scope(kUser + 1);
  // Kept because the helpers follow the scope member, which now moves to the second account.
  const std::string first_scope = scope;
  scope = storage::account_scope_for_user(kUser + 1);
  EXPECT_EQ(preview().dump(), R"({"kind":"disconnected"})");
  EXPECT_EQ(call("get_calendar_integration_preview", {{"accountScope", first_scope}, {"provider", "outlook"}}),
            "cancelled");
  // The name is spelled out because item() would now build it for the second account.
  EXPECT_EQ(*secrets->load(kCalendarSecretService,
                           calendar_secret_account(CalendarProvider::Outlook, first_scope, kOutlookId)),
            first)
      << "the first account's item is neither used nor deleted";
}

// The connect of Outlook over the Secret Service of a private session bus (gnome-keyring):
// the item holds the refresh token and a restart loads it as a new connection.
TEST(CalendarSecretServiceChild, AConnectionIsKeptInTheSecretServiceAndLoadedAfterARestart) {
  // Without the variable the test ends before it opens a store, so an ordinary run does not touch
  // the keyring of the session it runs in.
  if (!std::getenv("QV_CALENDAR_KEYRING_CHILD")) GTEST_SKIP() << "runs inside CalendarKeyringTest";
  ASSERT_TRUE(testing::secret_service_ready());
  testing::TempDir dir;
  std::shared_ptr<platform::SecretStore> secrets = platform::open_secret_store(dir / "secrets.json");
  // Checked before anything is stored, so that the test cannot pass on some other backend.
  ASSERT_EQ(secrets->backend_name(), "secret-service");
  auto peer = testing::PeerProcess::start("calendar_peer.py");
  ASSERT_TRUE(peer) << peer.error().message;
  settings::CalendarProviderSettings outlook;
  outlook.client_id = std::string(kOutlookId);
  outlook.authorization_endpoint = peer->url("/outlook/authorize");
  outlook.token_endpoint = peer->url("/outlook/token");
  outlook.events_endpoint = peer->url("/outlook/events");
  // Each call builds new integrations with empty slots over the same secret store, which is how
  // the restart is played.
  auto make = [&] {
    return std::make_shared<CalendarIntegrations>(NotConfigured{},
                                                  make_calendar_provider_config(CalendarProvider::Outlook, outlook), secrets);
  };
  testing::StubBrowser browser;
  storage::set_active_account_scope(kUser);
  const std::string scope = storage::account_scope_for_user(kUser);
  const core::Json args = {{"accountScope", scope}, {"provider", "outlook"}};
  const std::string item = calendar_secret_account(CalendarProvider::Outlook, scope, kOutlookId);
  std::string first_id;
  {
    // The block ends this harness and its integrations, as a program exit would; only the store
    // and the peer carry over to the second block.
    testing::CommandHarness harness;
    harness.states().manage(make());
    auto connected = harness.call("connect_calendar_integration", args, {.window_label = "chatbot"});
    ASSERT_TRUE(connected && connected->ok) << (connected ? connected->error_text() : connected.error().message);
    first_id = connected->value["connectionId"];
    harness.await_tasks();
  }
  auto kept = secrets->load(kCalendarSecretService, item);
  // The first test asks whether the read worked, the second whether an item was found.
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->rfind("refresh-", 0), 0u);
  {
    testing::CommandHarness harness;
    harness.states().manage(make());
    auto loaded = harness.call("get_calendar_integration_preview", args, {.window_label = "chatbot"});
    ASSERT_TRUE(loaded && loaded->ok);
    EXPECT_EQ(loaded->value["kind"], "connected");
    // The id belongs to the loaded connection and is not stored with the token, so it differs
    // after the restart.
    EXPECT_NE(loaded->value["connectionId"], first_id);
    // The preview can have started a sync, which is left to finish before the disconnect removes
    // the item.
    harness.await_tasks();
    auto gone = harness.call("disconnect_calendar_integration", args, {.window_label = "chatbot"});
    ASSERT_TRUE(gone && gone->ok);
  }
  EXPECT_EQ(*secrets->load(kCalendarSecretService, item), std::nullopt);
  storage::set_active_account_scope(std::nullopt);
}

TEST(CalendarKeyringTest, AConnectionIsKeptInTheSecretServiceAndLoadedAfterARestart) {
  using namespace std::chrono_literals;
  if (!testing::private_keyring_available()) {
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
  }
  testing::TempDir home;
  // Runs the test above inside a private session with its own home directory. The variable lets it
  // past its skip, and its assertions reach this test only through the exit status.
  const int status = testing::run_in_private_keyring(home.path(), "CalendarSecretServiceChild.AConnection*",
                                                     {{"QV_CALENDAR_KEYRING_CHILD", "1"}}, 1, 120s);
  EXPECT_EQ(status, 0);
}

}  // namespace calendar_commands_test
}  // namespace quorvil::calendars
