// The calendars as the headless program holds them, on a private session bus with GNOME
// Keyring and in a network namespace where nothing can leave the machine: the connections
// configured from the key file with the calendar peer as both providers, the refresh tokens
// in the Secret Service, a sync loop per provider, the stand-in browser, and the account
// switch's reset of both slots.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <iostream>

#include "account_switch/switch_seams.h"
#include "app/calendar_seams.h"
#include "calendars/calendar_integrations.h"
#include "calendars/calendar_sync.h"
#include "core/join_handle.h"
#include "core/net/http_client.h"
#include "desktop/incognito.h"
#include "platform/secrets/linux/secret_service_store.h"
#include "settings/api_keys_config.h"
#include "storage/account_scope.h"
#include "support/command_harness.h"
#include "support/log_capture.h"
#include "support/loopback_namespace.h"
#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/private_keyring.h"
#include "support/product_peer.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::calendars {
namespace calendar_headless_run_test {

using namespace std::chrono_literals;

// Two tests work as a pair: CalendarKeyringTest moves itself into the loopback namespace, starts
// the catcher and launches CalendarSecretServiceChild under a private keyring, and the child does
// the actual run. The child points the key file at the peer, then builds two HeadlessProgram
// objects one after the other over one secret store, so the second has to find what the first
// stored. Peer serves the provider answers and keeps the requests, from which the last step
// collects the secrets to look for in the log and standard output. The active scope, key path and
// script are set before the sync loops start.
constexpr std::string_view kOutlookId = "0b1c2d3e-4f50-4617-8283-94a5b6c7d8e9";
// The first account; the one switched to later is kUser + 1, that is 8.
constexpr storage::UserId kUser = 7;

// Each provider gets a list holding one JSON answer with one event, wrapped the way that provider
// wraps it: under "value" for Outlook and under "items" for Google.
core::Json peer_script() {
  core::Json outlook_event = {
      {"id", "e1"},
      {"subject", "Quarterly review"},
      {"isAllDay", false},
      {"isCancelled", false},
      {"attendees", {{{"emailAddress", {{"name", "Ann Attendee"}}}}}},
      {"start", {{"dateTime", "2025-03-04T08:00:00.0000000"}, {"timeZone", "UTC"}}},
      {"end", {{"dateTime", "2025-03-04T09:00:00.0000000"}, {"timeZone", "UTC"}}}};
  // 09:00+01:00 is the same instant as the Outlook event's 08:00 UTC. The restarted program is
  // expected to give this start back with its offset, not converted to UTC.
  core::Json google_event = {{"id", "g1"},
                             {"summary", "Design sync"},
                             {"attendees", {{{"displayName", "Bo Guest"}}}},
                             {"start", {{"dateTime", "2025-03-04T09:00:00+01:00"}}},
                             {"end", {{"dateTime", "2025-03-04T10:00:00+01:00"}}}};
  return {{"outlook_events", {{{"json", {{"value", {outlook_event}}}}}}},
          {"google_events", {{{"json", {{"items", {google_event}}}}}}}};
}

// The peer's side: its script, and what reached it.
class Peer {
 public:
  explicit Peer(testing::PeerProcess process) : m_process(std::move(process)) {}
  std::string url(std::string_view path) const { return m_process.url(path); }

  // A new script; what arrived so far is kept aside and forgotten by the peer.
  void script(const core::Json& value) {
    // Has to come before the DELETE below, or the codes and tokens sent so far would be missing
    // from secrets_sent().
    keep_requests();
    auto client = *core::net::HttpClient::build();
    core::net::HttpRequest request;
    request.method = "POST";
    request.url = url("/__peer/script");
    request.json(value);
    // A failed ASSERT returns from script() only; the calling test carries on, already marked as
    // failed.
    ASSERT_TRUE(testing::run(client->send(std::move(request))));
    // From here count() starts at zero again, which lets the restarted run expect exactly one
    // events request per provider.
    core::net::HttpRequest forget;
    forget.method = "DELETE";
    forget.url = url("/__peer/requests");
    ASSERT_TRUE(testing::run(client->send(std::move(forget))));
  }
  core::Json requests() const { return *testing::fetch_json(url("/__peer/requests")); }
  // Asks the peer afresh on each call and sees only what arrived since the last script(); the path
  // has to match in full.
  int count(std::string_view path) const {
    int n = 0;
    for (const auto& request : requests()) n += request["path"] == path;
    return n;
  }
  // Every code, verifier, state, challenge and token the program sent the peer.
  std::vector<std::string> secrets_sent() {
    // Adds what came after the last script() to the requests kept earlier. The peer is not told to
    // forget them here, so a second call would keep the same requests twice.
    keep_requests();
    std::vector<std::string> words;
    for (const auto& request : m_kept) {
      // Form and query are both lists of name and value pairs, so one loop serves the token
      // requests and the authorization addresses alike.
      for (const auto& pairs : {request["form"], request["query"]}) {
        for (const auto& pair : pairs) {
          if (pair[0] == "code" || pair[0] == "code_verifier" || pair[0] == "refresh_token" || pair[0] == "state" ||
              pair[0] == "code_challenge") {
            words.push_back(pair[1]);
          }
        }
      }
      for (const auto& header : request["headers"]) {
        // Seven characters are the length of "Bearer " with its space, so "Bearer abc" leaves
        // "abc". The scheme word is looked for separately at the end of the run.
        if (header[0] == "Authorization") words.push_back(header[1].get<std::string>().substr(7));
      }
    }
    return words;
  }

 private:
  void keep_requests() {
    for (const auto& request : requests()) m_kept.push_back(request);
  }
  testing::PeerProcess m_process;
  std::vector<core::Json> m_kept;
};

// The program's calendars over the command table: as the program registers them, with the
// three windows that hear of their changes and, once started, a sync loop per provider.
class HeadlessProgram {
 public:
  explicit HeadlessProgram(std::shared_ptr<platform::SecretStore> secrets) {
    // Registration comes first, because the next line looks up the state it puts in place.
    app::register_calendar_integrations(harness.states(), std::move(secrets));
    calendars = harness.states().try_state<CalendarIntegrations>();
    harness.states().manage(incognito);
    // Set before the windows and loops exist, so no event is missed. An entry is the target window
    // and the event name with a space between, and the mutex is shared with events().
    harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      std::lock_guard lock(m_events_mutex);
      m_events.push_back(event.target + " " + event.event);
    });
    for (const char* label : {"session-calendar", "chatbot", "context-menu"}) {
      EXPECT_TRUE(harness.shell().create_window(shell::WindowConfig{.label = label}));
    }
  }
  // The loops and tasks have to be over before the members go: the event list and its mutex are
  // declared after the harness and so destroyed before it, while the harness's observer still
  // writes to them.
  ~HeadlessProgram() {
    for (const auto& loop : m_loops) {
      loop.abort();
      // The loop gets 30 s to end after the abort; the outer 60 s is longer, so the inner wait is
      // the one that reports a stuck loop.
      EXPECT_TRUE(testing::run(loop.wait_for(30s), 60s)) << "a sync loop did not end";
    }
    harness.await_tasks();
  }

  // Kept apart from the constructor so that a test decides when syncing begins. Meant to be called
  // once per program, as a second call would add a second loop for each provider.
  void start_loops() {
    for (auto provider : {CalendarProvider::Google, CalendarProvider::Outlook}) {
      m_loops.push_back(core::JoinHandle<void>::spawn(run_calendar_sync_loop(harness.app(), calendars, provider)));
    }
  }
  // The answer's value, or its error text as a string.
  core::Json call(const std::string& name, core::Json payload) {
    // Blocks until the command has answered, so it cannot be used for a connect that is to be
    // interrupted; the test uses harness.invoke() for that. The window label is one of the three
    // created above.
    auto answer = harness.call(name, std::move(payload), {.window_label = "chatbot"});
    if (!answer) return "no answer: " + answer.error().message;
    return answer->ok ? answer->value : core::Json(answer->error_text());
  }
  std::vector<std::string> events() {
    std::lock_guard lock(m_events_mutex);
    return m_events;
  }

  testing::CommandHarness harness;
  // The same object the commands work on, so changing its opener or callback_wait changes the next
  // connect.
  std::shared_ptr<CalendarIntegrations> calendars;
  // Initialized before the constructor body runs, so manage() is given a real object.
  std::shared_ptr<desktop::IncognitoState> incognito = std::make_shared<desktop::IncognitoState>();

 private:
  std::mutex m_events_mutex;
  std::vector<std::string> m_events;
  std::vector<core::JoinHandle<void>> m_loops;
};

// The scope is the one the caller claims, which need not be the active one: after the switch the
// test asks for the first account and gets "cancelled".
core::Json with_scope(storage::UserId user, const std::string& provider) {
  return {{"accountScope", storage::account_scope_for_user(user)}, {"provider", provider}};
}

// Every file under `root`, relative to it.
std::vector<std::string> files_under(const std::filesystem::path& root) {
  std::vector<std::string> files;
  std::error_code ec;
  // The error_code forms turn a missing root into an empty list and end the walk at the first
  // directory that cannot be read, where the plain forms would throw.
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(std::filesystem::relative(it->path(), root).string());
  }
  return files;
}

TEST(CalendarSecretServiceChild, TheHeadlessProgramConnectsSyncsAndSwitchesAccounts) {
  // The variable is set by CalendarKeyringTest, so a plain run of all tests skips this one instead
  // of touching the user's own keyring.
  if (!std::getenv("QV_CALENDAR_HEADLESS_CHILD")) GTEST_SKIP() << "runs inside CalendarKeyringTest";
  ASSERT_TRUE(testing::secret_service_ready());
  const std::filesystem::path data = std::getenv("XDG_DATA_HOME");
  (void)storage::account_scope_for_user(kUser);  // the account scopes' own salt, made before any calendar
  // Taken after the salt is made, so the salt's file counts as already there in the comparison at
  // the end.
  const auto before = files_under(data);
  std::shared_ptr<platform::SecretStore> secrets = platform::open_secret_store(data / "Quorvil/secrets.json");
  // The store is opened with a file path, so this makes certain that the items go to the Secret
  // Service; the rest of the run would prove nothing about it otherwise.
  ASSERT_EQ(secrets->backend_name(), "secret-service");
  auto started = testing::PeerProcess::start("calendar_peer.py");
  ASSERT_TRUE(started) << started.error().message;
  Peer peer(std::move(*started));

  // The key file names the peer as both providers.
  testing::TempDir keys;
  std::string key_file;
  // A braced list needs elements of one type, hence data(), which makes the id a const char* like
  // the others. It is null-terminated because the view covers a whole literal.
  for (const auto& [table, provider, id] : {std::tuple{"google", "google", "google-client"},
                                           std::tuple{"outlook", "outlook", std::string_view(kOutlookId).data()}}) {
    key_file += fmt::format("[calendar.{}]\nclient_id = \"{}\"\n", table, id);
    if (std::string_view(table) == "google") key_file += "client_secret = \"google-secret\"\n";
    for (const char* endpoint : {"authorize", "token", "events"}) {
      // Only the key is renamed: "authorize" becomes authorization_endpoint, while the path on the
      // peer stays /google/authorize.
      key_file += fmt::format("{}_endpoint = \"{}\"\n",
                              std::string_view(endpoint) == "authorize" ? "authorization" : endpoint,
                              peer.url(fmt::format("/{}/{}", provider, endpoint)));
    }
  }
  testing::write_file(keys / "api_keys.toml", key_file);
  settings::override_api_keys_toml_path(keys / "api_keys.toml");

  // Both captures begin before the first program exists, so its start is covered as well.
  testing::LogCapture log;
  ::testing::internal::CaptureStdout();
  testing::StubBrowser browser;
  storage::set_active_account_scope(kUser);
  const std::string item = calendar_secret_account(CalendarProvider::Outlook, storage::account_scope_for_user(kUser), kOutlookId);
  // Reads the store anew on each call. The dereference unwraps the result of the load; what
  // remains is empty when there is no such item.
  auto stored = [&] { return *secrets->load(kCalendarSecretService, item); };
  std::vector<std::string> tokens_stored;
  peer.script(peer_script());

  std::string first_id;
  {
    HeadlessProgram program(secrets);
    program.start_loops();
    auto connected = program.call("connect_calendar_integration", with_scope(kUser, "outlook"));
    ASSERT_EQ(connected["kind"], "connected") << connected.dump();
    // The connection id differs from run to run and is taken from the answer itself; the rest is
    // fixed text. Empty events and a null lastSyncedAt show that a connect answers without waiting
    // for a sync.
    EXPECT_EQ(connected.dump(), R"({"kind":"connected","connectionId":)" + connected["connectionId"].dump() +
                                    R"(,"events":[],"syncing":false,"lastSyncedAt":null,"syncError":null})");
    first_id = connected["connectionId"];
    ASSERT_TRUE(stored());
    // rfind with position 0 can match at the start only, so this is a prefix test.
    EXPECT_EQ(stored()->rfind("refresh-", 0), 0u) << "the item holds the refresh token";
    tokens_stored.push_back(*stored());
    auto events = program.events();
    ASSERT_GE(events.size(), 3u);
    // Only the first three are compared, in the order the windows were created, since the running
    // loops may add more. The ASSERT above keeps begin() + 3 within the list.
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 3),
              (std::vector<std::string>{"session-calendar outlook-calendar:changed", "chatbot outlook-calendar:changed",
                                        "context-menu outlook-calendar:changed"}));
    EXPECT_EQ(program.call("connect_calendar_integration", with_scope(kUser, "google"))["kind"], "connected");
    program.harness.await_tasks();
  }

  // A restart: the loops read both items and fill the events, under connection ids of their own.
  peer.script(peer_script());
  {
    HeadlessProgram program(secrets);
    program.start_loops();
    ASSERT_TRUE(testing::wait_until([&] { return peer.count("/outlook/events") == 1 && peer.count("/google/events") == 1; }));
    auto synced = [&](const std::string& provider) {
      core::Json view;
      // An error comes back from call() as a string, so is_object() is asked before the field is
      // read. On a timeout the last view is still returned, with the failure recorded.
      EXPECT_TRUE(testing::wait_until([&] {
        view = program.call("get_calendar_integration_preview", with_scope(kUser, provider));
        return view.is_object() && !view["lastSyncedAt"].is_null();
      })) << view.dump();
      return view;
    };
    auto outlook = synced("outlook");
    // The id belongs to one run of the program, whereas the token was read back from the store.
    EXPECT_NE(outlook["connectionId"], first_id);
    ASSERT_EQ(outlook["events"].size(), 1u);
    EXPECT_EQ(outlook["events"][0]["title"], "Quarterly review");
    // The braces make a list of one name, not a plain string.
    EXPECT_EQ(outlook["events"][0]["participantNames"], (core::Json{"Ann Attendee"}));
    EXPECT_EQ(synced("google")["events"][0]["timing"]["start"], "2025-03-04T09:00:00+01:00");
    EXPECT_EQ(peer.count("/outlook/events"), 1) << "a synced connection is not due again";
    program.harness.await_tasks();
    // Read again after the sync, so that the check after the switch compares with the token as it
    // stood just before it.
    tokens_stored.push_back(*stored());

    // An account switch: the other account's items are read, the first account's left alone.
    program.harness.states().state<account_switch::CalendarIntegrations>().reset_calendar_connection_flows();
    // The flows are reset before the new scope becomes active, in the same order as on the way
    // back below.
    storage::set_active_account_scope(kUser + 1);
    EXPECT_EQ(program.call("get_calendar_integration_preview", with_scope(kUser + 1, "outlook")).dump(),
              R"({"kind":"disconnected"})");
    // The first account is no longer the active one, so its request is turned away, and the next
    // line shows that its item stays in the store.
    EXPECT_EQ(program.call("get_calendar_integration_preview", with_scope(kUser, "outlook")), "cancelled");
    EXPECT_EQ(stored(), tokens_stored.back());

    // The other account's connects: refused in the browser, never returned, cancelled.
    peer.script({{"authorize", "denied"}});
    EXPECT_EQ(program.call("connect_calendar_integration", with_scope(kUser + 1, "outlook")), "denied");
    program.calendars->callback_wait = 100ms;
    // The opener reports success but visits nothing, so no callback arrives and the wait of 100 ms
    // runs out.
    program.calendars->opener = [](const std::string&) { return core::ok(); };
    EXPECT_EQ(program.call("connect_calendar_integration", with_scope(kUser + 1, "google")), "timeout");
    std::atomic<bool> opened = false;
    // The full wait is put back, or the connect below could end as "timeout" before the disconnect
    // reaches it.
    program.calendars->callback_wait = account::kCalendarCallbackWait;
    program.calendars->opener = [&](const std::string&) {
      opened = true;
      return core::ok();
    };
    // invoke() returns at once, which leaves the connect waiting for its callback while the test
    // sends the disconnect.
    auto pending = program.harness.invoke("connect_calendar_integration", with_scope(kUser + 1, "outlook"),
                                          {.window_label = "chatbot"});
    // Once the opener has run, the connect is known to be under way, so the disconnect really
    // interrupts something.
    ASSERT_TRUE(testing::wait_until([&] { return opened.load(); }));
    EXPECT_EQ(program.call("disconnect_calendar_integration", with_scope(kUser + 1, "outlook")).dump(),
              R"({"kind":"disconnected"})");
    auto cancelled = pending.wait();
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->error_text(), "cancelled");
    // None of the three failed connects may leave a connection behind, whichever way it ended.
    for (const char* provider : {"outlook", "google"}) {
      EXPECT_EQ(program.call("get_calendar_integration_preview", with_scope(kUser + 1, provider)).dump(),
                R"({"kind":"disconnected"})")
          << provider;
    }

    // Back to the first account, whose calendars are forgotten when asked.
    program.harness.states().state<account_switch::CalendarIntegrations>().reset_calendar_connection_flows();
    storage::set_active_account_scope(kUser);
    for (const char* provider : {"outlook", "google"}) {
      EXPECT_EQ(program.call("disconnect_calendar_integration", with_scope(kUser, provider)).dump(),
                R"({"kind":"disconnected"})");
    }
    EXPECT_FALSE(stored());
  }
  // Both settings are process-wide and would outlast this test; the key path also names a file in
  // a directory that goes away with it.
  storage::set_active_account_scope(std::nullopt);
  settings::override_api_keys_toml_path(std::nullopt);

  // Neither the tokens, the codes, the verifiers, nor what the calendars hold reach the log or
  // standard output; nothing was stored but the items, now gone.
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The capture swallowed the program's output, so it is shown again when something failed.
  if (::testing::Test::HasFailure()) std::cout << out;
  auto words = peer.secrets_sent();
  words.insert(words.end(), tokens_stored.begin(), tokens_stored.end());
  words.insert(words.end(), {"access-", "Bearer", "Quarterly review", "Ann Attendee", "Design sync", "Bo Guest"});
  // Each word must be non-empty, because an empty one is found at position 0 of any output and
  // would fail the check.
  for (const auto& word : words) {
    EXPECT_FALSE(log.contains(word)) << word;
    EXPECT_EQ(out.find(word), std::string::npos) << word;
  }
  auto after = files_under(data);
  // The keyring daemon's own files may change during the run and are left out. What remains is
  // compared by name, not by content.
  std::erase_if(after, [](const std::string& file) { return file.starts_with("keyrings/"); });
  std::erase_if(after, [&](const std::string& file) { return std::ranges::find(before, file) != before.end(); });
  EXPECT_EQ(after, std::vector<std::string>{});
}

// The run above inside a network namespace of its own: the catcher of every address outside
// the machine hears nothing.
TEST(CalendarKeyringTest, TheHeadlessProgramConnectsSyncsAndSwitchesAccounts) {
  if (!testing::private_keyring_available()) {
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
  }
  // Runs twice: the first pass starts this same test again inside the namespace and returns, and
  // the second finds itself there and goes on.
  if (!testing::in_loopback_namespace()) return testing::run_current_test_in_loopback_namespace();
  auto catcher = testing::OutsideCatcher::start();
  ASSERT_TRUE(catcher) << catcher.error().message;
  testing::TempDir home;
  // Without the variable the child would merely skip itself and nothing would be exercised.
  EXPECT_EQ(testing::run_in_private_keyring(home.path(), "CalendarSecretServiceChild.TheHeadless*",
                                            {{"QV_CALENDAR_HEADLESS_CHILD", "1"}}),
            0);
  // Asked only after the child has ended, so the whole run is covered.
  EXPECT_EQ((*catcher)->caught(), std::vector<std::string>{});
}

}  // namespace calendar_headless_run_test
}  // namespace quorvil::calendars
