// The calendar providers' configuration from the build and the key file, and the connection
// slots over a secret store: what a first load reads, what is read again, which item an
// account switch reads, how each state is shown, and whom the change event reaches.
#include <gtest/gtest.h>

#include "calendars/calendar_integrations.h"
#include "calendars/calendar_connect.h"
#include "calendars/calendar_oauth.h"
#include "calendars/calendar_sync.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "settings/calendar_settings.h"
#include "shell/headless/headless_shell.h"

namespace quorvil::calendars {
namespace calendar_connections_test {

constexpr std::string_view kClientId = "0b1c2d3e-4f50-4617-8283-94a5b6c7d8e9";

// Sets the client id alone, so everything else falls back to the provider's built-in values.
settings::CalendarProviderSettings with_id(std::string id) {
  settings::CalendarProviderSettings settings;
  settings.client_id = std::move(id);
  return settings;
}

// Flattens the three possible outcomes into one string, so that a table can hold the expected
// outcome and a failure prints it. The message of an invalid configuration is joined on, which
// gives "invalid configuration".
std::string kind_of(const CalendarProviderConfig& config) {
  if (std::holds_alternative<NotConfigured>(config)) return "not configured";
  if (const auto* invalid = std::get_if<InvalidConfiguration>(&config)) return "invalid " + invalid->message;
  return "configured " + std::get<ConfiguredProvider>(config).client_id;
}

TEST(CalendarProviderConfigTest, OutlookClientIdsMustBeCanonicalUuids) {
  struct Case {
    std::string id;
    std::string kind;
  };
  // Surrounding blanks are trimmed and capitals lowered before the check, and an id of blanks
  // alone counts as not set, not as wrong. Braces, absent hyphens and a last group of 11 digits
  // instead of 12 are all refused.
  const Case cases[] = {
      {std::string(kClientId), "configured " + std::string(kClientId)},
      {" 0B1C2D3E-4F50-4617-8283-94A5B6C7D8E9\n", "configured " + std::string(kClientId)},
      {"  \n", "not configured"},
      {"", "not configured"},
      {"00000000-0000-0000-0000-000000000000", "invalid configuration"},
      {"{0b1c2d3e-4f50-4617-8283-94a5b6c7d8e9}", "invalid configuration"},
      {"0b1c2d3e4f504617828394a5b6c7d8e9", "invalid configuration"},
      {"0b1c2d3e-4f50-4617-8283-94a5b6c7d8e", "invalid configuration"},
      {"my-app", "invalid configuration"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kind_of(make_calendar_provider_config(CalendarProvider::Outlook, with_id(c.id))), c.kind) << c.id;
  }
  EXPECT_EQ(kind_of(make_calendar_provider_config(CalendarProvider::Google, {})), "not configured");
  // A Google id is only trimmed; it has no fixed form to check.
  EXPECT_EQ(kind_of(make_calendar_provider_config(CalendarProvider::Google, with_id(" web.apps "))), "configured web.apps");
  auto outlook = make_calendar_provider_config(CalendarProvider::Outlook, with_id(std::string(kClientId)));
  // Refers into the variant above, so that variable has to live as long as this one is used. The
  // endpoints below were not set by the test and show the built-in values.
  const auto& configured = std::get<ConfiguredProvider>(outlook);
  EXPECT_EQ(configured.token_endpoint, "https://login.microsoftonline.com/common/oauth2/v2.0/token");
  EXPECT_EQ(configured.events_endpoint, "https://graph.microsoft.com/v1.0/me/calendar/calendarView");
  EXPECT_FALSE(configured.client_secret);
  ASSERT_TRUE(configured.api_client);
}

TEST(CalendarProviderConfigTest, EndpointsCarrySecretsOnlyOverTlsOrToTheLoopbackAddress) {
  struct Case {
    std::string address;
    bool allowed;
  };
  const Case cases[] = {
      {"https://calendar.example/v1/events", true}, {"http://127.0.0.1:8123/token", true},
      {"http://127.9.0.1/token", true},             {"http://[::1]:8123/token", true},
      {"http://localhost:8123/token", false},       {"http://10.0.0.1/token", false},
      {"http://calendar.example/token", false},     {"ftp://calendar.example/token", false},
      {"https://user@calendar.example/x", false},   {"not an address", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_allowed_calendar_endpoint(c.address), c.allowed) << c.address;
    auto settings = with_id("google-client");
    // One bad endpoint is enough to make the whole provider invalid, although its client id and
    // its other addresses are fine.
    settings.token_endpoint = c.address;
    EXPECT_EQ(kind_of(make_calendar_provider_config(CalendarProvider::Google, settings)),
              c.allowed ? "configured google-client" : "invalid configuration")
        << c.address;
  }
}

TEST(CalendarProviderConfigTest, KeyFileTablesReplaceTheBuiltInValues) {
  auto settings = settings::parse_calendar_settings(R"(
[calendar.google]
client_id = "g-client"
client_secret = "g-secret"
events_endpoint = "http://127.0.0.1:9/events"
[calendar.outlook]
client_id = 5
)");
  // A client id of the wrong type does not fail the parse. It is reported later, when the Outlook
  // configuration is made, and leaves Google usable.
  ASSERT_TRUE(settings);
  auto google = make_calendar_provider_config(CalendarProvider::Google, settings->google);
  ASSERT_TRUE(std::holds_alternative<ConfiguredProvider>(google));
  EXPECT_EQ(std::get<ConfiguredProvider>(google).client_secret, "g-secret");
  EXPECT_EQ(std::get<ConfiguredProvider>(google).events_endpoint, "http://127.0.0.1:9/events");
  // The key file does not name a token endpoint, so the built-in one stays: values are replaced
  // key by key and not table by table.
  EXPECT_EQ(std::get<ConfiguredProvider>(google).token_endpoint, "https://oauth2.googleapis.com/token");
  EXPECT_EQ(kind_of(make_calendar_provider_config(CalendarProvider::Outlook, settings->outlook)),
            "invalid configuration")
      << "a client id that is not text";
  // Text that is not valid TOML fails as a whole, while a valid file without calendar tables gives
  // settings with nothing set.
  EXPECT_FALSE(settings::parse_calendar_settings("[calendar"));
  auto none = settings::parse_calendar_settings("[opencode]\nport = 1\n");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->google.client_id);
}

// The memory store, counting its reads.
class CountingSecrets final : public platform::SecretStore {
 public:
  // Counts every attempt made through this interface, failed ones too. Tests that prepare or
  // inspect items go to the store member directly, so their own reads do not change the count.
  core::Result<std::optional<std::string>> load(std::string_view service, std::string_view account) override {
    ++loads;
    return store.load(service, account);
  }
  core::Status save(std::string_view service, std::string_view account, std::string_view secret) override {
    return store.save(service, account, secret);
  }
  core::Status remove(std::string_view service, std::string_view account) override {
    return store.remove(service, account);
  }
  std::string_view backend_name() const override { return "memory"; }

  platform::MemorySecretStore store;
  int loads = 0;
};

// Works on the slots directly, without commands or background tasks, so a state changes only when
// a test calls something.
class CalendarConnectionsTest : public ::testing::Test {
 protected:
  // Google is left unconfigured, since these tests look only at the Outlook slot. The time source
  // reads the clock member whenever it is called.
  CalendarConnectionsTest()
      : secrets(std::make_shared<CountingSecrets>()),
        calendars(NotConfigured{},
                  make_calendar_provider_config(CalendarProvider::Outlook, with_id(std::string(kClientId))), secrets,
                  [this] { return clock; }) {}

  std::string item(storage::UserId user) {
    return calendar_secret_account(CalendarProvider::Outlook, storage::account_scope_for_user(user), kClientId);
  }
  // What the load returns is held until the view has been written, so the slot's state is read
  // under that lock. A failed load gives its message as a string, which a test can compare
  // directly.
  core::Json load_view(storage::UserId user) {
    auto lock = load_calendar_connection(calendars, CalendarProvider::Outlook, user);
    if (!lock) return lock.error().message;
    return write_calendar_connection_view(calendar_connection_view(calendars.slot(CalendarProvider::Outlook).state));
  }
  // Gives the slot without taking the lock, for tests that inspect or replace its state
  // themselves.
  CalendarProviderSlot& outlook() { return calendars.slot(CalendarProvider::Outlook); }

  // Members are initialised in the order they are declared, so the clock and the secrets have to
  // stand before the integrations, which are built from them.
  Instant clock = Instant{} + std::chrono::hours(5);
  std::shared_ptr<CountingSecrets> secrets;
  CalendarIntegrations calendars;
};

TEST_F(CalendarConnectionsTest, AStoredTokenLoadsOnceAsANewConnectionDueAtOnce) {
  EXPECT_EQ(write_calendar_connection_view(calendar_connection_view(outlook().state)).dump(), R"({"kind":"disconnected"})")
      << "not loaded yet";
  // The name is made of the provider, the account's scope and the client id. It is the key of
  // items already stored, so a change to its form would leave those behind unread.
  EXPECT_EQ(item(7), "outlook_calendar:" + storage::account_scope_for_user(7) + ":" + std::string(kClientId));
  ASSERT_TRUE(secrets->store.save(kCalendarSecretService, item(7), "refresh-7"));

  auto first = load_view(7);
  EXPECT_EQ(first["kind"], "connected");
  // A UUID in text form: 32 digits and 4 hyphens.
  EXPECT_EQ(first["connectionId"].get<std::string>().size(), 36u);
  EXPECT_EQ(first.dump(), R"({"kind":"connected","connectionId":)" + first["connectionId"].dump() +
                              R"(,"events":[],"syncing":false,"lastSyncedAt":null,"syncError":null})");
  // Refers into the slot's state and ends with it; the reset further down replaces that state, so
  // it must not be used after that.
  const auto& connection = std::get<CalendarConnection>(outlook().state);
  EXPECT_EQ(connection.refresh_token, "refresh-7");
  // A loaded connection is due at the very moment of loading, so the first sync need not wait for
  // an interval.
  EXPECT_EQ(connection.next_sync_at, clock);
  // The comparison covers the connection id, so the second call kept the connection and did not
  // build a like one.
  EXPECT_EQ(load_view(7), first);
  EXPECT_EQ(secrets->loads, 1) << "loading twice reads the store once";

  reset_calendar_connection(outlook());
  EXPECT_NE(load_view(7)["connectionId"], first["connectionId"]) << "every reload draws a new connection id";
}

TEST_F(CalendarConnectionsTest, AnAccountSwitchReadsTheOtherAccountsItemAndLeavesTheFirst) {
  ASSERT_TRUE(secrets->store.save(kCalendarSecretService, item(7), "refresh-7"));
  EXPECT_EQ(load_view(7)["kind"], "connected");
  // The state below receives a copy of the attempt, yet both share one cancelled flag. That is how
  // the reset, which sees only the copy, can be observed here and how a waiting connect learns of
  // it.
  auto attempt = ConnectAttempt{};
  outlook().state = Connecting{attempt};
  reset_calendar_connection(outlook());
  EXPECT_TRUE(attempt.cancelled->load()) << "a pending connect is cancelled";
  // The second account has no item, so the slot ends up disconnected and not with the token of the
  // first.
  EXPECT_EQ(load_view(8).dump(), R"({"kind":"disconnected"})");
  EXPECT_EQ(*secrets->store.load(kCalendarSecretService, item(7)), "refresh-7");

  ASSERT_TRUE(secrets->store.save(kCalendarSecretService, item(9), ""));
  reset_calendar_connection(outlook());
  EXPECT_EQ(load_view(9).dump(), R"({"kind":"disconnected"})") << "an empty password counts as none";
}

TEST_F(CalendarConnectionsTest, AStoreThatCannotBeReadIsAskedAgainNextTime) {
  ASSERT_TRUE(secrets->store.save(kCalendarSecretService, item(7), "refresh-7"));
  secrets->store.fail_with("locked");
  EXPECT_EQ(load_view(7), "storage");
  // The slot stays not loaded when the read fails. Had it become disconnected, the next call would
  // not ask the store again and the stored connection would seem lost.
  EXPECT_TRUE(std::holds_alternative<NotLoaded>(outlook().state));
  secrets->store.fail_with(std::nullopt);
  EXPECT_EQ(load_view(7)["kind"], "connected");
}

TEST_F(CalendarConnectionsTest, EveryStateHasItsView) {
  using Kind = CalendarConnectionView::Kind;
  struct Case {
    CalendarConnectionView view;
    const char* json;
  };
  // The time is in milliseconds since 1970: 1741075200500 is 08:00:00.500 UTC on 4 March 2025, and
  // the half second must survive into the text.
  CalendarConnectionView synced{Kind::Connected, "7d3c1a52-0000-4000-8000-000000000001", {}, true,
                                core::SystemTime(std::chrono::milliseconds(1741075200500)), "limited"};
  // The first three views are written out by hand, the next three come from slot states. Kinds
  // other than connected are written with their kind alone, without empty fields beside it.
  const Case cases[] = {
      {{Kind::Disabled}, R"({"kind":"disabled"})"},
      {{Kind::InvalidConfiguration}, R"({"kind":"invalidConfiguration"})"},
      {{Kind::StorageUnavailable}, R"({"kind":"storageUnavailable"})"},
      {calendar_connection_view(Connecting{}), R"({"kind":"connecting"})"},
      {calendar_connection_view(ReconnectRequired{}), R"({"kind":"reconnectRequired"})"},
      {calendar_connection_view(Disconnected{}), R"({"kind":"disconnected"})"},
      {synced,
       R"({"kind":"connected","connectionId":"7d3c1a52-0000-4000-8000-000000000001","events":[],"syncing":true,"lastSyncedAt":"2025-03-04T08:00:00.500Z","syncError":"limited"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_calendar_connection_view(c.view).dump(), c.json);
}

TEST(CalendarChangedEventTest, ReachesTheThreeWindowsInOrderSkippingThoseNotOpen) {
  shell::HeadlessShell shell;
  // The windows are opened in another order than the event visits them, main is no receiver, and
  // session-calendar is left closed.
  for (const char* label : {"context-menu", "main", "chatbot"}) {
    ASSERT_TRUE(shell.create_window(shell::WindowConfig{.label = label}));
  }
  std::vector<std::string> seen;
  shell.set_event_observer([&](const shell::EmittedEvent& event) {
    seen.push_back(event.target + " " + event.event + " " + event.payload.dump());
  });
  emit_calendar_changed(shell, CalendarProvider::Outlook);
  emit_calendar_changed(shell, CalendarProvider::Google);
  // The chatbot comes first although it was opened last, so the order is the emitter's own. The
  // closed window is passed over without stopping the rest, and the null payload tells a receiver
  // only that something changed.
  EXPECT_EQ(seen, (std::vector<std::string>{"chatbot outlook-calendar:changed null",
                                            "context-menu outlook-calendar:changed null",
                                            "chatbot google-calendar:changed null",
                                            "context-menu google-calendar:changed null"}));
}

}  // namespace calendar_connections_test
}  // namespace quorvil::calendars

namespace quorvil::calendars {
namespace calendar_connections_test {

TEST(CalendarSyncBookkeepingTest, FailuresBackOffFromThirtySecondsToSixteenMinutesOrTheProvidersDelay) {
  const Instant now = Instant{} + std::chrono::hours(2);
  CalendarConnection connection = new_calendar_connection("refresh", now);
  connection.events = {CalendarEvent{"kept", std::nullopt, AllDaySpan{}, {}, std::nullopt}};
  // The delay doubles with each failure in a row: 30 × 2^5 = 960 seconds at the sixth. The seventh
  // would be 1920 and is held at 960.
  const int expected[] = {30, 60, 120, 240, 480, 960, 960};
  for (int seconds : expected) {
    // Set again in each round, because recording a result has to clear it; a flag left standing
    // would show the connection as syncing after the sync has ended.
    connection.syncing = true;
    record_sync_result(connection, std::unexpected(fetch_failure("network")), now);
    EXPECT_EQ(connection.next_sync_at - now, std::chrono::seconds(seconds));
    EXPECT_FALSE(connection.syncing);
  }
  EXPECT_EQ(connection.consecutive_failures, 7);
  EXPECT_EQ(connection.events.size(), 1u) << "the last good events stay";
  // One more failure must not move the count. Wrapping round to 0 would make a long row of
  // failures look like none and bring back the short delays.
  connection.consecutive_failures = 255;
  record_sync_failure(connection, fetch_failure("events"), now);
  EXPECT_EQ(connection.consecutive_failures, 255) << "the count saturates";

  // A success with no events is a result like any other: it clears the error, starts the count
  // anew and sets the next sync 300 seconds ahead.
  record_sync_result(connection, std::vector<CalendarEvent>{}, now);
  EXPECT_EQ(connection.next_sync_at - now, std::chrono::seconds(300));
  EXPECT_EQ(connection.consecutive_failures, 0);
  EXPECT_FALSE(connection.sync_error);
  EXPECT_TRUE(connection.last_synced_at);
  // The count is back at 0, so this failure alone would wait 30 seconds; the 3600 that came with
  // it is longer and is used.
  record_sync_failure(connection, CalendarFetchFailure{"limited", 3600}, now);
  EXPECT_EQ(connection.next_sync_at - now, std::chrono::seconds(3600)) << "a longer delay of the provider wins";
  EXPECT_EQ(connection.sync_error, "limited");
}

}  // namespace calendar_connections_test
}  // namespace quorvil::calendars

namespace quorvil::calendars {
namespace calendar_connections_test {

TEST(CalendarSignInPiecesTest, PkceValuesAndTheAuthorisationAddressOfEachProvider) {
  auto pkce = new_pkce_values();
  ASSERT_TRUE(pkce);
  EXPECT_EQ(pkce->state.size(), 32u);
  // 64 hexadecimal digits, which lies within the 43 to 128 characters that PKCE allows for a
  // verifier.
  EXPECT_EQ(pkce->code_verifier.size(), 64u);
  EXPECT_EQ(pkce->code_verifier.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(pkce->code_challenge.size(), 43u);
  // A second draw has to differ, as a verifier that repeats would no longer tie the code to one
  // sign-in.
  EXPECT_NE(new_pkce_values()->code_verifier, pkce->code_verifier);

  ConfiguredProvider google;
  google.kind = CalendarProvider::Google;
  // The blank in the id shows the encoding: it becomes a plus sign, while colons and slashes
  // become %3A and %2F.
  google.client_id = "g id";
  google.authorization_endpoint = "https://accounts.example/auth";
  EXPECT_EQ(calendar_redirect_uri(CalendarProvider::Google, 5123), "http://127.0.0.1:5123/");
  // Google is asked for a refresh token through access_type=offline and a consent prompt, where
  // Outlook gets it through the offline_access scope.
  EXPECT_EQ(calendar_authorization_url(google, "http://127.0.0.1:5123/", "s", "c"),
            "https://accounts.example/auth?client_id=g+id&redirect_uri=http%3A%2F%2F127.0.0.1%3A5123%2F&response_type=code"
            "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar.events.owned.readonly&state=s&code_challenge=c"
            "&code_challenge_method=S256&access_type=offline&prompt=select_account+consent");
  ConfiguredProvider outlook = google;
  outlook.kind = CalendarProvider::Outlook;
  // The address already has a query, so the parameters are joined with an ampersand. A second
  // question mark would spoil the tenant value.
  outlook.authorization_endpoint = "https://login.example/authorize?tenant=x";
  // Outlook's redirect uses the name localhost and Google's the address 127.0.0.1.
  EXPECT_EQ(calendar_redirect_uri(CalendarProvider::Outlook, 5123), "http://localhost:5123/");
  EXPECT_EQ(calendar_authorization_url(outlook, "http://localhost:5123/", "s", "c"),
            "https://login.example/authorize?tenant=x&client_id=g+id&redirect_uri=http%3A%2F%2Flocalhost%3A5123%2F"
            "&response_type=code&scope=https%3A%2F%2Fgraph.microsoft.com%2FCalendars.Read+offline_access&state=s"
            "&code_challenge=c&code_challenge_method=S256&response_mode=query&prompt=select_account");
}

TEST(CalendarSignInPiecesTest, TokenRepliesAndTheCredentialsTheyGive) {
  struct Case {
    const char* body;
    bool usable;
  };
  // Unknown fields are ignored, and the scope and the refresh token may be absent. The access
  // token must be a string and the lifetime a number that is not negative; a key given twice is
  // refused, since it would be unclear which value counts.
  const Case cases[] = {
      {R"({"access_token":"a","expires_in":3600,"refresh_token":"r","scope":"x","extra":1})", true},
      {R"({"access_token":"a","expires_in":3600,"refresh_token":null})", true},
      {R"({"access_token":"a"})", false},
      {R"({"access_token":"a","expires_in":-1})", false},
      {R"({"access_token":"a","expires_in":"3600"})", false},
      {R"({"access_token":"a","access_token":"b","expires_in":1})", false},
      {R"({"access_token":5,"expires_in":1})", false},
      {"[]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_oauth_token(c.body).has_value(), c.usable) << c.body;

  const Instant now = Instant{} + std::chrono::hours(1);
  // Reading and judging are two steps: the reader accepts empty tokens and a lifetime of 0, and
  // this second step decides what they are worth. Here the expiry is the given time plus 90
  // seconds.
  auto credentials = credentials_from_token(*read_oauth_token(R"({"access_token":"a","expires_in":90,"refresh_token":""})"), now);
  ASSERT_TRUE(credentials);
  EXPECT_EQ(credentials->expires_at, now + std::chrono::seconds(90));
  EXPECT_FALSE(credentials->refresh_token) << "an empty refresh token counts as none";
  EXPECT_EQ(credentials_from_token(*read_oauth_token(R"({"access_token":"","expires_in":90})"), now).error().code, "exchange");
  EXPECT_EQ(credentials_from_token(*read_oauth_token(R"({"access_token":"a","expires_in":0})"), now).error().code, "exchange");
  // The number is 2^64 − 1, which still fits an unsigned 64-bit field and so passes the reader.
  // Added to the current time it would overflow, so it has to be refused before the sum is made.
  EXPECT_FALSE(credentials_from_token(*read_oauth_token(R"({"access_token":"a","expires_in":18446744073709551615})"), now))
      << "a lifetime past the clock's end";

  OAuthToken token{"a", 1, std::nullopt, "openid Calendars.Read"};
  // The scope text is a list of words separated by blanks, and one matching word is enough. The
  // short form is accepted for Outlook although the full address was requested; Google needs its
  // full address.
  EXPECT_TRUE(token_grants_calendar_scope(token, CalendarProvider::Outlook));
  EXPECT_FALSE(token_grants_calendar_scope(token, CalendarProvider::Google));
  token.scope = std::string(kGoogleCalendarScope) + " email";
  EXPECT_TRUE(token_grants_calendar_scope(token, CalendarProvider::Google));
  // A reply that names no scope is taken as granting nothing, not as granting what was asked for.
  token.scope.reset();
  EXPECT_FALSE(token_grants_calendar_scope(token, CalendarProvider::Outlook));
}

}  // namespace calendar_connections_test
}  // namespace quorvil::calendars
