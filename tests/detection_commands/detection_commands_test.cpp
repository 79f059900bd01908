// The meeting detection commands through the dispatcher, over the program's own wiring: a
// scripted observation drives the detection poll on an injected clock, a suggestion of Zoom
// is offered, and taking notes of it starts a real recording (the fake audio source).
#include "detection_commands/detection_commands.h"

#include <gtest/gtest.h>

#include <ctime>


#include "account_switch/switch_seams.h"
#include "app/detection_seams.h"
#include "app/run_events.h"
#include "calendars/calendar_sync.h"
#include "date/date.h"
#include "desktop/incognito.h"
#include "desktop/main_thread_call.h"
#include "desktop/ui_state.h"
#include "detection_commands/reminder_loop.h"
#include "detection_commands/detection_runtime.h"
#include "detection_commands/suggestion_window.h"
#include "host/chat_cancel_state.h"
#include "host/transition_lock.h"
#include "settings/settings_file.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "support/outlook_calendar_peer.h"
#include "support/recording_app.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/scripted_observation.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::detection_commands {
namespace {

using namespace std::chrono_literals;
using detection::MeetingAppProcess;

// The key names one call and the second field the app. offer_zoom builds the same entry under
// another key where a test needs a call that has not been handled yet.
const std::vector<MeetingAppProcess> kZoomCall = {{"zoom:10", "zoom", {}, true, true}};
const std::vector<MeetingAppProcess> kNoCall;

using testing::ScriptedObservation;

// Nothing here waits for real time to get an offer: tests advance `now`, place a sample in
// `observation` and run the poll's tick to its end. What the program did is then read from command
// answers, sent events and the recordings on disk.
class DetectionCommandsTest : public recording::RecordingTest {
 public:
  DetectionCommandsTest() {
    // The recording's name holds a local time, so the zone is pinned for the expected 09:05 to
    // hold on any machine. The C library rereads TZ on tzset.
    m_tz.set("TZ", "UTC0");
    ::tzset();
    settings::Settings record = settings::default_settings();
    record.meeting_detection.enabled = true;
    // The callback accepts each record and writes nothing, so changed preferences live in memory
    // alone.
    settings = std::make_shared<settings::SettingsState>(record, [](const settings::Settings&) { return core::ok(); });
    harness.states().manage(settings);
    harness.states().manage(std::make_shared<host::ChatCancelState>());
    app::register_meeting_detection(harness.app());
    // The state is there to fetch once the registration above has run. Its clocks are replaced
    // before the runtime is built over it, so the runtime starts on the test's time.
    state = harness.states().try_state<MeetingDetectionState>();
    // Reads the member at each call, so adding to `now` moves the program's clock at once, even
    // between two commands.
    state->now = [this] { return now; };
    // The wall clock stands still at 09:05:12 whatever is added to `now`. Only names and calendar
    // times depend on it; ages and expiry follow `now`.
    state->wall_now = [] { return date::sys_days{date::year{2026} / 3 / 2} + 9h + 5min + 12s; };
    auto source = std::make_unique<ScriptedObservation>();
    // The plain pointer is taken before the move, because the runtime owns the observation from
    // then on. It must not be used once the runtime is gone.
    observation = source.get();
    runtime.emplace(harness.app(), state, std::move(source), [] { return true; });
  }
  // The zone read by the last tzset stays in force for the whole process, so it is reread without
  // TZ here; otherwise later tests would go on in UTC0.
  ~DetectionCommandsTest() override {
    m_tz.set("TZ", std::nullopt);
    ::tzset();
  }

  // A tick 100 ms on, seeing `processes` sampled at that instant.
  void tick(const std::vector<MeetingAppProcess>& processes = kZoomCall) {
    now += 100ms;
    // Both instants are the new `now`, so the sample has no age when the poll looks at it. The
    // revision is left alone: a test that sets one must also change it for a new sample to be
    // read.
    observation->snapshot = detection::AudioSessionSnapshot{processes, now, now};
    testing::run(runtime->poll().tick());
  }
  // Ticks through a Zoom call of this process key until it is offered; the prompt's id.
  std::string offer_zoom(const std::string& key = "zoom:10") {
    const std::vector<MeetingAppProcess> call = {{key, "zoom", {}, true, true}};
    // At most 30 ticks, 3 s on the injected clock. The status is asked before each tick, so a
    // suggestion already standing is returned without a tick and the given key is then not used.
    for (int i = 0; i < 30 && status()["prompt"].is_null(); ++i) tick(call);
    EXPECT_FALSE(status()["prompt"].is_null());
    return status()["prompt"].value("id", "");
  }
  // The prompt is judged at the moment of asking: a suggestion can vanish from this answer because
  // `now` moved, without a tick in between.
  core::Json status() {
    auto answer = harness.call("get_meeting_detection_status");
    EXPECT_TRUE(answer && answer->ok);
    return answer ? answer->value : core::Json();
  }
  // The answer's error text, or "null" for a resolved null.
  std::string call(const std::string& command, const core::Json& payload) {
    // Three outcomes become one text: a call that failed outright gives its message, a success its
    // value as JSON, a refusal its error text. A successful string would carry quotes, so it
    // cannot be mistaken for an error code.
    auto answer = harness.call(command, payload);
    if (!answer) return answer.error().message;
    if (answer->ok) return answer->value.dump();
    return answer->error_text();
  }
  std::string take(const std::string& id) { return call("take_meeting_notes", {{"id", id}}); }
  // All the statuses sent so far, copied. A test that wants the new ones notes the size first and
  // indexes from there.
  std::vector<core::Json> statuses() const { return payloads("meeting:detection"); }
  // Pinning may come after the command has answered, so tests poll this, and each look takes the
  // mutex that guards the record.
  bool chat_pinned() {
    auto& ui = harness.states().state<desktop::UiStateWrapper>();
    std::lock_guard lock(ui.mutex);
    return ui.record.chatbot_mode == desktop::ChatbotMode::Pinned;
  }

  std::shared_ptr<settings::SettingsState> settings;
  std::shared_ptr<MeetingDetectionState> state;
  ScriptedObservation* observation = nullptr;
  // Declared after the settings and the state, so it is destroyed before them, and before the
  // base's harness that it was built over.
  std::optional<DetectionRuntime> runtime;
  detection::Instant now = detection::Instant{} + 1h;

 private:
  testing::ScopedEnv m_tz;
};

TEST_F(DetectionCommandsTest, TheStatusIsAnsweredAndSentOnlyWhenATickChangesIt) {
  // Nothing observed yet on a sound server that tells streams apart.
  now += 100ms;
  // Ticks without a snapshot. The probe alone makes detection supported, while available stays
  // false until a sample is seen. That equals the status before the tick, so nothing is sent.
  testing::run(runtime->poll().tick());
  EXPECT_EQ(status().dump(), R"({"supported":true,"available":false,"prompt":null,"starting":false,"startFailed":false})");
  EXPECT_TRUE(statuses().empty());
  tick(kNoCall);
  tick(kNoCall);
  // The first empty sample turns available true and is announced; the second changes nothing and
  // sends nothing.
  ASSERT_EQ(statuses().size(), 1u);
  EXPECT_EQ(statuses()[0]["available"], true);
  const std::string id = offer_zoom();
  // The ticks that led up to the offer sent nothing of their own; the offer is the one new status.
  ASSERT_EQ(statuses().size(), 2u);
  EXPECT_EQ(statuses()[1]["prompt"].dump(),
            core::Json({{"id", id}, {"appId", "zoom"}, {"appName", "Zoom"}, {"kind", "meeting"}}).dump());
  tick();
  EXPECT_EQ(statuses().size(), 2u);
}

TEST_F(DetectionCommandsTest, WhileTheSampleStaysCurrentATickReadsItNoMore) {
  // With a revision given, the poll takes the sample it has read as current until the number
  // changes. tick() goes on replacing the snapshot, but that goes unread.
  observation->revision = 1;
  const std::string id = offer_zoom();
  const int reads = observation->reads;
  // Two seconds pass. The sample last read is by then at least that old, yet the suggestion
  // stands, because an unchanged revision vouches for it.
  for (int i = 0; i < 20; ++i) tick();
  EXPECT_EQ(observation->reads, reads);
  EXPECT_EQ(status()["prompt"].value("id", ""), id);
  EXPECT_EQ(status()["supported"], true);
  // A new sample is read, by the poll and by the check that streams are told apart.
  observation->revision = 2;
  tick(kNoCall);
  EXPECT_EQ(observation->reads, reads + 2);
  EXPECT_TRUE(status()["prompt"].is_null());
  observation->revision = 3;
  // A snapshot without a process list, as opposed to an empty one, means that the streams cannot
  // be told apart. tick() would put a list back, so the clock and the poll are driven by hand
  // here.
  observation->snapshot->processes.reset();
  now += 100ms;
  testing::run(runtime->poll().tick());
  EXPECT_EQ(status()["supported"], false);
}

TEST_F(DetectionCommandsTest, TakingNotesStartsANamedRecordingAndShowsTheChat) {
  const std::string id = offer_zoom();
  // Seen 3 s ago still counts.
  now += 3s;
  const auto before = statuses().size();
  EXPECT_EQ(take(id), "null");

  const auto folders = meeting_folders();
  ASSERT_EQ(folders.size(), 1u);
  auto record = storage::load_session_metadata(root(), folders[0]);
  ASSERT_TRUE(record);
  // Built from the app's name and the wall clock to the minute: 09:05:12 becomes 09:05. Such a
  // made-up name is marked provisional, unlike a calendar title.
  EXPECT_EQ(record->name, "Zoom \u2014 2026-03-02 09:05");
  EXPECT_TRUE(record->name_is_provisional);
  EXPECT_EQ(record->state, storage::SessionState::Recording);

  // Starting, then started: the suggestion stays until the next tick sees the recording.
  const auto sent = statuses();
  ASSERT_EQ(sent.size(), before + 2);
  EXPECT_EQ(sent[before]["starting"], true);
  EXPECT_EQ(sent[before]["prompt"]["id"], id);
  EXPECT_EQ(sent[before + 1]["starting"], false);
  EXPECT_EQ(sent[before + 1]["startFailed"], false);
  // The chat is pinned apart from the command's answer, hence the wait.
  EXPECT_TRUE(testing::wait_until([&] { return chat_pinned(); }));
  // The person is recording now: taking notes again is refused and the suggestion stays
  // for the tick to clear.
  EXPECT_EQ(take(id), "meeting:busy");
  EXPECT_EQ(status()["prompt"]["id"], id);
  tick();
  EXPECT_TRUE(status()["prompt"].is_null());
  // The suggestion is gone by now, yet the answer is busy and not stale: a running recording is
  // checked before the id.
  EXPECT_EQ(take(id), "meeting:busy");
  EXPECT_EQ(meeting_folders().size(), 1u);
}

// Outlook connected with "Weekly sync" from 5 minutes ago to 25 minutes on; the reminder's tick.
class CalendarSuggestionTest : public DetectionCommandsTest {
 public:
  // The base constructor has run by now, so the state's wall clock can be used. The meeting lasts
  // from 09:00:12 to 09:30:12 on it and is under way for the whole test.
  CalendarSuggestionTest() {
    auto connection = calendars::new_calendar_connection("r", integrations->now());
    const auto wall = state->wall_now();
    connection.events = {calendars::CalendarEvent{"sync", "Weekly sync", calendars::TimedSpan{{wall - 5min}, {wall + 25min}}, {}, {}}};
    // The connection is put in by hand, so no sync is needed. It goes in before the integrations
    // are handed to the program, while nothing else can reach the slot.
    integrations->slot(calendars::CalendarProvider::Outlook).state = std::move(connection);
    harness.states().manage(integrations);
  }
  // Runs one step of the reminder to its end, so a test decides when the calendar is looked at.
  void remind() { testing::run(calendar_reminder_step(harness.app(), state, integrations)); }

  std::shared_ptr<calendars::CalendarIntegrations> integrations =
      std::make_shared<calendars::CalendarIntegrations>(calendars::NotConfigured{}, calendars::NotConfigured{}, nullptr);
};

TEST_F(CalendarSuggestionTest, ACalendarMeetingUnderWayIsOfferedAndRecordedUnderItsTitle) {
  remind();
  const auto sent = statuses();
  ASSERT_EQ(sent.size(), 1u);
  const std::string id = sent[0]["prompt"].value("id", "");
  EXPECT_EQ(sent[0]["prompt"].dump(),
            core::Json({{"kind", "calendar"}, {"id", id}, {"title", "Weekly sync"}, {"inProgress", true}}).dump());
  // The meeting has been offered already, so a second step changes nothing and sends no status.
  remind();
  EXPECT_EQ(statuses().size(), 1u);

  EXPECT_EQ(take(id), "null");
  const auto folders = meeting_folders();
  ASSERT_EQ(folders.size(), 1u);
  auto record = storage::load_session_metadata(root(), folders[0]);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->name, "Weekly sync");
  EXPECT_FALSE(record->name_is_provisional);
  EXPECT_EQ(record->state, storage::SessionState::Recording);
  // A calendar suggestion is gone as soon as it is taken, whereas the one for a Zoom call waits
  // for the next tick.
  EXPECT_TRUE(status()["prompt"].is_null());
  EXPECT_TRUE(testing::wait_until([&] { return chat_pinned(); }));
}

TEST_F(CalendarSuggestionTest, ACalendarSuggestionExpiresAfter30Seconds) {
  remind();
  const std::string id = status()["prompt"].value("id", "");
  ASSERT_FALSE(id.empty());
  // The limit counts as expired: at exactly 30 s the suggestion is gone, and no reminder step is
  // needed to remove it.
  now += 30s;
  EXPECT_TRUE(status()["prompt"].is_null());
  now += 1s;
  EXPECT_EQ(take(id), "meeting:stale");
  EXPECT_TRUE(meeting_folders().empty());
  // Never offered again while it goes on.
  remind();
  remind();
  EXPECT_TRUE(status()["prompt"].is_null());
}

// The same meeting served by the calendar peer as Outlook's: the suggestion follows the sync.
class CalendarPeerSuggestionTest : public DetectionCommandsTest {
 public:
  CalendarPeerSuggestionTest() {
    const auto wall = state->wall_now();
    auto served =
        testing::serve_outlook_event(m_scripts.path(), {"sync", "Weekly sync", wall - 5min, wall + 25min}, secrets);
    // Fatal assertions cannot be used in a constructor. A failure is recorded and `peer` stays
    // empty, which the test checks before it goes on.
    EXPECT_TRUE(served) << served.error().message;
    if (!served) return;
    peer.emplace(std::move(served->peer));
    integrations = std::move(served->integrations);
    harness.states().manage(integrations);
  }
  // A slot that is not connected counts as holding no events. The lock is the slot's own, as a
  // sync may replace the state.
  std::size_t events_held() {
    auto& slot = integrations->slot(calendars::CalendarProvider::Outlook);
    std::lock_guard lock(slot.state_lock);
    const auto* connection = std::get_if<calendars::CalendarConnection>(&slot.state);
    return connection ? connection->events.size() : 0;
  }

  // Declared before the peer, so the folder with its scripts outlives the process that runs them.
  testing::TempDir m_scripts;
  std::optional<testing::PeerProcess> peer;
  std::shared_ptr<calendars::CalendarIntegrations> integrations;
};

TEST_F(CalendarPeerSuggestionTest, OnceSyncedTheNextReminderTickOffersTheMeetingAndTakingItRecordsItsTitle) {
  ASSERT_TRUE(peer);
  // Nothing synced yet: nothing to offer.
  testing::run(calendar_reminder_step(harness.app(), state, integrations));
  EXPECT_TRUE(status()["prompt"].is_null());
  auto synced = testing::run(calendars::sync_calendar_provider(harness.app(), integrations,
                                                               calendars::CalendarProvider::Outlook, std::nullopt, true));
  ASSERT_TRUE(synced) << synced.error().message;
  // The sync filled the slot but offered nothing by itself; the reminder step that follows turns
  // the event into a suggestion.
  ASSERT_EQ(events_held(), 1u);

  testing::run(calendar_reminder_step(harness.app(), state, integrations));
  const auto sent = statuses();
  ASSERT_FALSE(sent.empty());
  const std::string id = sent.back()["prompt"].value("id", "");
  EXPECT_EQ(sent.back()["prompt"].dump(),
            core::Json({{"kind", "calendar"}, {"id", id}, {"title", "Weekly sync"}, {"inProgress", true}}).dump());

  EXPECT_EQ(take(id), "null");
  const auto folders = meeting_folders();
  ASSERT_EQ(folders.size(), 1u);
  auto record = storage::load_session_metadata(root(), folders[0]);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->name, "Weekly sync");
}

TEST_F(DetectionCommandsTest, ASuggestionNoLongerValidIsStale) {
  // Each case spoils a standing suggestion in one way. `use_shown_id` is false where the id itself
  // is what is wrong.
  const struct {
    const char* name;
    std::function<void(DetectionCommandsTest&)> change;
    bool use_shown_id;
  } cases[] = {
      {"unknown id", [](DetectionCommandsTest&) {}, false},
      {"app closed 5 s ago", [](DetectionCommandsTest& t) { t.now += 5s; }, true},
      {"signed out", [](DetectionCommandsTest&) { storage::set_active_account_scope(std::nullopt); }, true},
      {"another account", [](DetectionCommandsTest&) { storage::set_active_account_scope(8); }, true},
      {"detection off",
       [](DetectionCommandsTest& t) {
         // Written straight into the settings, past the preferences command that would clear the
         // suggestion. Taking notes must therefore look at the setting itself.
         std::lock_guard lock(t.settings->mutex());
         t.settings->locked_settings().meeting_detection.enabled = false;
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two of the cases change the account and one switches detection off, so every round first
    // restores both and drops the old suggestion.
    storage::set_active_account_scope(7);
    {
      std::lock_guard lock(settings->mutex());
      settings->locked_settings().meeting_detection.enabled = true;
    }
    reset_meeting_detection_state(harness.app(), *state);
    // A call of its own each time: the one before was handled.
    const std::string id = offer_zoom(std::string("zoom:") + std::to_string(100 + (&c - cases)));
    c.change(*this);
    EXPECT_EQ(take(c.use_shown_id ? id : "no-such-id"), "meeting:stale");
    EXPECT_TRUE(meeting_folders().empty());
  }
  storage::set_active_account_scope(7);
}

TEST_F(DetectionCommandsTest, WhileThePersonIsBusyTakingNotesIsRefusedAndTheSuggestionStays) {
  const std::string id = offer_zoom();
  {
    // Each way of being busy lives in its own block and ends with it, so the refusals are tested
    // one at a time.
    auto held = host::recording_transition_lock().try_acquire();
    ASSERT_TRUE(held);
    EXPECT_EQ(take(id), "meeting:busy");
    EXPECT_EQ(call("dismiss_meeting_detection", {{"id", id}}), "meeting:busy");
  }
  {
    auto& chats = harness.states().state<host::ChatCancelState>();
    // Held in a variable so that the chat's run counts as going on until the block ends.
    auto turn = chats.register_run("meeting-1", "run-1");
    EXPECT_EQ(take(id), "meeting:busy");
  }
  {
    std::lock_guard lock(state->detection.start_mutex);
    // The start of some other suggestion is enough to refuse this one. The mutex is released
    // before the command is called, so the command can take it.
    state->detection.starting_prompt = detection::MicrophonePrompt{"other", "slack", "Slack"};
  }
  EXPECT_EQ(take(id), "meeting:busy");
  {
    std::lock_guard lock(state->detection.start_mutex);
    state->detection.starting_prompt.reset();
  }
  EXPECT_TRUE(meeting_folders().empty());
  EXPECT_EQ(status()["prompt"]["id"], id);
  // None of the refusals used the suggestion up: once nothing is in the way, the same id starts
  // the recording.
  EXPECT_EQ(take(id), "null");
}

TEST_F(DetectionCommandsTest, AFailedStartIsShownUntilItIsDismissed) {
  // Denied access does not keep the call from being offered; it shows when the recording is
  // started.
  audio->set_microphone_access(platform::audio::MicrophoneAccess::Denied);
  const std::string id = offer_zoom();
  EXPECT_EQ(take(id), "meeting:start_failed");
  auto shown = status();
  EXPECT_EQ(shown["prompt"]["id"], id);
  EXPECT_EQ(shown["starting"], false);
  EXPECT_EQ(shown["startFailed"], true);
  EXPECT_EQ(statuses().back(), shown);
  EXPECT_EQ(call("dismiss_meeting_detection", {{"id", id}}), "null");
  // The failed start went; the microphone prompt is dismissed by the next call.
  EXPECT_EQ(status()["startFailed"], false);
  EXPECT_EQ(call("dismiss_meeting_detection", {{"id", id}}), "null");
  EXPECT_TRUE(status()["prompt"].is_null());
  EXPECT_EQ(statuses().back(), status());
  EXPECT_EQ(call("dismiss_meeting_detection", {{"id", id}}), "meeting:stale");
  // Dismissed: the call is not offered again while it lasts.
  for (int i = 0; i < 30; ++i) tick();
  EXPECT_TRUE(status()["prompt"].is_null());
}

TEST_F(DetectionCommandsTest, TakingNotesInIncognitoModeBringsTheWidgetBack) {
  auto& incognito = harness.states().state<desktop::IncognitoState>();
  {
    std::lock_guard lock(incognito.icon_mutex);
    // 32 × 32 pixels of four bytes each make the 4096 bytes. An icon is needed because incognito
    // mode keeps the program in the tray.
    incognito.status_icon = desktop::TrayStatusIcon{std::vector<std::uint8_t>(4096, 255), 32, 32};
  }
  ASSERT_TRUE(harness.shell().create_window({.label = "main"}));
  ASSERT_TRUE(harness.shell().show_window("main"));
  ASSERT_TRUE(desktop::call_on_main_thread(harness.app(), [&] { return desktop::enter_incognito(harness.app()); }));
  ASSERT_TRUE(incognito.active.load());
  ASSERT_FALSE(*harness.shell().is_window_visible("main"));
  const std::string id = offer_zoom();
  EXPECT_EQ(take(id), "null");
  // The widget comes back apart from the answer. It is already visible once `active` has fallen,
  // so the next check needs no wait.
  EXPECT_TRUE(testing::wait_until([&] { return !incognito.active.load(); }));
  EXPECT_TRUE(*harness.shell().is_window_visible("main"));
  EXPECT_TRUE(testing::wait_until([&] { return chat_pinned(); }));
}

TEST_F(DetectionCommandsTest, PreferencesAndTheAccountSwitchClearTheSuggestion) {
  const std::string id = offer_zoom();
  // The first value disables Zoom and so clears its suggestion. The second replaces the list,
  // which allows Zoom again for the offers below. The third is refused, as app ids are matched by
  // case, and leaves the list as it was.
  const struct {
    core::Json value;
    std::string answer;
  } cases[] = {
      {{{"enabled", true}, {"disabledApps", {"zoom", "google-meet"}}}, "null"},
      {{{"enabled", true}, {"disabledApps", {"browser-safari"}}}, "null"},
      {{{"enabled", true}, {"disabledApps", {"Zoom"}}}, "meeting:invalid_app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(call("set_meeting_detection_preferences", {{"value", c.value}}), c.answer);
  }
  EXPECT_TRUE(status()["prompt"].is_null());

  // Switching detection off: the settings are announced, then a status without prompt.
  offer_zoom("zoom:11");
  // Where detection is unsupported it cannot be switched on, but it can still be switched off.
  state->supported = false;
  EXPECT_EQ(call("set_meeting_detection_preferences", {{"value", {{"enabled", true}}}}), "meeting:unsupported");
  const auto before = events().size();
  EXPECT_EQ(call("set_meeting_detection_preferences", {{"value", {{"enabled", false}}}}), "null");
  std::vector<std::string> names;
  // Only the events after the mark count, in the order sent, since the order is what is tested.
  for (std::size_t i = before; i < events().size(); ++i) names.push_back(events()[i].event);
  EXPECT_EQ(names, (std::vector<std::string>{"settings-changed", "meeting:detection"}));
  EXPECT_TRUE(statuses().back()["prompt"].is_null());

  // The account switch's wind-down reaches the same reset.
  EXPECT_EQ(call("set_meeting_detection_preferences", {{"value", {{"enabled", true}}}}), "meeting:unsupported");
  state->supported = true;
  EXPECT_EQ(call("set_meeting_detection_preferences", {{"value", {{"enabled", true}}}}), "null");
  offer_zoom("zoom:12");
  const auto sent = statuses().size();
  harness.states().state<account_switch::MeetingDetectionReset>().reset_meeting_detection_state();
  EXPECT_TRUE(status()["prompt"].is_null());
  ASSERT_EQ(statuses().size(), sent + 1);
  EXPECT_TRUE(statuses().back()["prompt"].is_null());
}

// The suggestion window follows the status on the shell's main thread.
class SuggestionWindowTest : public DetectionCommandsTest {
 public:
  SuggestionWindowTest() {
    // A 1920 × 1080 screen with a 50-pixel panel at the top.
    harness.shell().set_monitors({shell::MonitorInfo{"screen", {{0, 0}, {1920, 1080}}, {{0, 50}, {1920, 1030}}, 1}});
  }
  std::optional<shell::WindowState> window() {
    // Waits until the main thread ran what the last status asked of it.
    std::atomic<bool> ran = false;
    (void)harness.shell().run_on_main_thread([&] { ran = true; });
    EXPECT_TRUE(testing::wait_until([&] { return ran.load(); }));
    auto state = harness.shell().window_state(kSuggestionWindow);
    if (!state) return std::nullopt;
    return *state;
  }
  // Changes the settings without announcing them, so the window does not react to this call by
  // itself.
  void set_preferences(bool enabled, bool keep_running) {
    std::lock_guard lock(settings->mutex());
    settings->locked_settings().meeting_detection.enabled = enabled;
    settings->locked_settings().meeting_detection.keep_running_on_close = keep_running;
  }
};

TEST_F(SuggestionWindowTest, TheWindowIsMadeHiddenShownInTheCornerAndHiddenAgain) {
  // The first status sent, though it has no suggestion, is enough to create the window, which
  // stays hidden until there is one.
  tick(kNoCall);
  auto made = window();
  ASSERT_TRUE(made);
  EXPECT_FALSE(made->visible);
  EXPECT_FALSE(made->decorated);
  EXPECT_TRUE(made->always_on_top);

  const std::string id = offer_zoom();
  auto shown = window();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->visible);
  // A window of 400 × 104 with a margin of 16: x is 1920 - 416 = 1504, y is 1080 - 120 = 960. The
  // bottom is that of the work area, which starts 50 down and is 1030 high.
  EXPECT_EQ(shown->outer.position.x, 1920 - (16 + 400));
  EXPECT_EQ(shown->outer.position.y, 50 + 1030 - (16 + 104));

  EXPECT_EQ(call("dismiss_meeting_detection", {{"id", id}}), "null");
  auto hidden = window();
  ASSERT_TRUE(hidden);
  EXPECT_FALSE(hidden->visible);

  // Switched off: the window goes.
  offer_zoom("zoom:11");
  EXPECT_EQ(call("set_meeting_detection_preferences", {{"value", {{"enabled", false}}}}), "null");
  EXPECT_FALSE(window());
}

TEST_F(SuggestionWindowTest, ThePersonsCloseIsRefusedAndClearsTheSuggestion) {
  const std::string id = offer_zoom();
  ASSERT_TRUE(window() && window()->visible);
  {
    // While the transition lock is held the dismissal is refused as busy, so the suggestion
    // survives the close. Keep is the answer in both cases: the window is hidden, not destroyed.
    auto held = host::recording_transition_lock().try_acquire();
    EXPECT_EQ(app::handle_close_requested(harness.app(), kSuggestionWindow), shell::CloseAnswer::Keep);
    EXPECT_EQ(status()["prompt"]["id"], id);
  }
  EXPECT_EQ(app::handle_close_requested(harness.app(), kSuggestionWindow), shell::CloseAnswer::Keep);
  EXPECT_TRUE(status()["prompt"].is_null());
  auto kept = window();
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->visible);
}

TEST_F(SuggestionWindowTest, KeepRunningOnCloseKeepsTheWidgetAndTheSuggestion) {
  set_preferences(true, true);
  ASSERT_TRUE(harness.shell().create_window(shell::WindowConfig{.label = "main", .visible = true}));
  auto& incognito = harness.states().state<desktop::IncognitoState>();
  // Without the widget's icon there is no tray to keep the program in: the widget stays and
  // the person is told why.
  EXPECT_EQ(app::handle_close_requested(harness.app(), "main"), shell::CloseAnswer::Keep);
  EXPECT_FALSE(incognito.active.load());
  EXPECT_TRUE(harness.shell().window("main")->visible);
  const auto errors = payloads("error");
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back()["message"], "Application icon is unavailable");
  {
    std::lock_guard lock(incognito.icon_mutex);
    incognito.status_icon = desktop::TrayStatusIcon{std::vector<std::uint8_t>(4096, 255), 32, 32};
  }
  // With an icon the same close hides the widget and enters incognito mode. The window still
  // exists, so it can be shown again.
  EXPECT_EQ(app::handle_close_requested(harness.app(), "main"), shell::CloseAnswer::Keep);
  EXPECT_TRUE(incognito.active.load());
  EXPECT_FALSE(harness.shell().window("main")->visible);
  EXPECT_TRUE(harness.shell().window_exists("main"));
  // Detection goes on behind the hidden widget, and the suggestion window appears without it.
  offer_zoom();
  auto shown = window();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->visible);
}

}  // namespace
}  // namespace quorvil::detection_commands
