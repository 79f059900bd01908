// The settings commands through the command bridge, as the front end calls them.
#include <gtest/gtest.h>

#include "host/transition_lock.h"
#include "settings/api_keys_config.h"
#include "settings/settings_commands.h"
#include "settings/settings_file.h"
#include "settings/settings_json.h"
#include "support/command_harness.h"
#include "support/temp_dir.h"

namespace quorvil::settings {
namespace {

// Registers the settings, auth and runtime states with a command harness and records each event
// the shell emits. The tests then compare the shared states, the file on disk and the events after
// each command.
class SettingsCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Developer mode is read from this file, so pointing it into the temporary folder makes it
    // start off and keeps the user's own key file out of the tests. The override outlives the
    // fixture object, so TearDown has to clear it.
    override_api_keys_toml_path(dir / "api_keys.toml");
    // The hook reads fail_saves through this at each save, so a test can turn failures on after
    // SetUp. The final false selects the release form of the file.
    settings = std::make_shared<SettingsState>(default_settings(), [this](const Settings& s) {
      if (fail_saves) return core::Status(core::fail("Failed to write settings: Read-only file system"));
      return save_settings_to(file, s, false);
    });
    auth = std::make_shared<AuthConfigState>(AuthRuntimeConfig{});
    config = std::make_shared<ConfigWrapper>(RuntimeConfig{"en", *default_settings().asr_transcription, true});
    // The commands find their states through this registry, so all three must be registered before
    // the first call.
    harness.states().manage(settings);
    harness.states().manage(auth);
    harness.states().manage(config);
    harness.shell().set_event_observer([this](const shell::EmittedEvent& e) {
      // Events may arrive on another thread than the test's, so both this observer and emitted()
      // take the mutex.
      std::lock_guard lock(mutex);
      events.push_back(e);
    });
  }
  void TearDown() override { override_api_keys_toml_path(std::nullopt); }

  // Returns a copy made under the lock, so a test can look through it while further events are
  // added.
  std::vector<shell::EmittedEvent> emitted() {
    std::lock_guard lock(mutex);
    return events;
  }
  // Two kinds of failure are kept apart. A call that gets no answer at all fails the test here; a
  // command that refuses still answers, with ok false and an error text for the caller to check.
  testing::CommandAnswer call(const std::string& name, core::Json payload = core::Json::object()) {
    auto answer = harness.call(name, std::move(payload));
    EXPECT_TRUE(answer) << answer.error().message;
    return answer.value_or(testing::CommandAnswer{});
  }

  testing::TempDir dir;
  std::filesystem::path file = dir / "config.json";
  bool fail_saves = false;
  std::shared_ptr<SettingsState> settings;
  std::shared_ptr<AuthConfigState> auth;
  std::shared_ptr<ConfigWrapper> config;
  std::mutex mutex;
  std::vector<shell::EmittedEvent> events;
  // Last, so that it goes first: its commands' last events still reach what is above.
  testing::CommandHarness harness;
};

// Capture sources are accepted in any of the letter cases used here, such as "MIX". Setting the
// composer hints to false twice must still save, restamp and emit the second time: an unchanged
// value is not skipped. Detection preferences without "enabled" read as switched off.
TEST_F(SettingsCommandsTest, EachSetterSavesAndEmitsExactlyOneSettingsChanged) {
  struct Case {
    const char* command;
    core::Json payload;
    std::function<bool(const Settings&)> applied;
  } cases[] = {
      {"set_capture_source", {{"source", "MIX"}}, [](const Settings& s) { return s.capture_source == CaptureSource::Mix; }},
      {"set_capture_source", {{"source", "Microphone"}},
       [](const Settings& s) { return s.capture_source == CaptureSource::Microphone; }},
      {"set_show_composer_hints", {{"value", false}}, [](const Settings& s) { return !s.show_composer_hints; }},
      {"set_show_composer_hints", {{"value", false}}, [](const Settings& s) { return !s.show_composer_hints; }},
      {"set_never_show_context_file_prompt", {{"value", true}},
       [](const Settings& s) { return s.never_show_context_file_prompt; }},
      {"set_automatic_speaker_names", {{"value", false}}, [](const Settings& s) { return !s.automatic_speaker_names; }},
      {"set_meeting_detection_preferences", {{"value", {{"disabledApps", {"browser-safari", "zoom"}}}}},
       [](const Settings& s) { return !s.meeting_detection.enabled && s.meeting_detection.disabled_apps.size() == 2; }},
  };
  std::size_t expected_events = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto before = current_settings(*settings).updated_at;
    auto answer = call(c.command, c.payload);
    ASSERT_TRUE(answer.ok) << answer.error_text();
    EXPECT_TRUE(answer.value.is_null());
    auto now = current_settings(*settings);
    EXPECT_TRUE(c.applied(now));
    // The new stamp must differ even when the value itself did not change, as in the second
    // composer hints case.
    EXPECT_NE(now.updated_at, before);
    auto seen = emitted();
    // Events are never cleared between cases, so the expected total grows by one each round, up to
    // 7 in the last. A second event from any command would break the count at that case.
    ASSERT_EQ(seen.size(), ++expected_events);
    EXPECT_EQ(seen.back().event, "settings-changed");
    // The event payload, the file and get_settings must all show the same record. An event sent
    // before the state was updated would carry the old stamp and fail here.
    EXPECT_EQ(seen.back().payload, to_json(now));
    EXPECT_EQ(testing::read_file(file), settings_file_text(now, false));
    EXPECT_EQ(call("get_settings").value, to_json(now));
  }
}

// Values are not trimmed or matched by prefix: " system" is refused and quoted with its blank,
// hence two spaces in that message, and "mixed" does not pass for "mix". App ids are
// case-sensitive, so "Zoom" fails where "zoom" is accepted. The argument errors name both the
// argument and the command.
TEST_F(SettingsCommandsTest, RefusedValuesChangeNothing) {
  struct Case {
    const char* command;
    core::Json payload;
    std::string error;
  } cases[] = {
      {"set_capture_source", {{"source", "Speaker"}}, "Unknown capture source: Speaker"},
      {"set_capture_source", {{"source", " system"}}, "Unknown capture source:  system"},
      {"set_capture_source", {{"source", "mixed"}}, "Unknown capture source: mixed"},
      {"set_meeting_detection_preferences", {{"value", {{"enabled", true}, {"disabledApps", {"Zoom"}}}}},
       "meeting:invalid_app"},
      {"set_show_composer_hints", {{"value", "true"}},
       "invalid args `value` for command `set_show_composer_hints`: invalid type: string \"true\", expected a boolean"},
      {"set_auth_runtime_config", {{"config", {{"routingMode", "local_direct"}}}},
       "invalid args `config` for command `set_auth_runtime_config`: missing field `credentialSource`"},
      {"set_auth_runtime_config", {{"config", {{"routingMode", "cloud"}, {"credentialSource", "config_token"}}}},
       "invalid args `config` for command `set_auth_runtime_config`: unknown variant `cloud`, expected "
       "`local_direct` or `velterand_server`"},
  };
  auto before = current_settings(*settings);
  for (const auto& c : cases) {
    auto answer = call(c.command, c.payload);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.error_text(), c.error);
  }
  EXPECT_EQ(current_settings(*settings), before);
  EXPECT_TRUE(emitted().empty());
  // Not even an unchanged copy is written: each refusal comes before the save.
  EXPECT_FALSE(std::filesystem::exists(file));
}

// The save has to succeed before the state changes, the routing takes effect or an event goes out.
// A command that updated memory first would leave the running program different from the file.
TEST_F(SettingsCommandsTest, AFailedSaveLeavesEverythingAsItWas) {
  fail_saves = true;
  auto before = current_settings(*settings);
  for (auto& [command, payload] : std::vector<std::pair<std::string, core::Json>>{
           {"set_capture_source", {{"source", "system"}}},
           {"set_show_composer_hints", {{"value", false}}},
           {"set_auth_runtime_config", {{"config", {{"routingMode", "local_direct"}, {"credentialSource", "config_token"}}}}},
       }) {
    auto answer = call(command, payload);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error_text(), "Failed to write settings: Read-only file system") << command;
  }
  // The whole record is compared, so a changed time stamp alone would fail this.
  EXPECT_EQ(current_settings(*settings), before);
  // The routing a failed save refused is not put in effect either.
  EXPECT_EQ(call("get_auth_runtime_config").value,
            core::Json({{"routingMode", "velterand_server"}, {"credentialSource", "desktop_login_token"}}));
  EXPECT_TRUE(emitted().empty());
}

// The routing lives in two places, the auth state that get_auth_runtime_config reads and the saved
// settings, and both must hold the new value. Although the settings change, no settings-changed
// event is sent.
TEST_F(SettingsCommandsTest, RoutingChangesAnnounceAuthConfigChangedOnly) {
  core::Json routing = {{"routingMode", "local_direct"}, {"credentialSource", "config_token"}};
  auto answer = call("set_auth_runtime_config", {{"config", routing}});
  ASSERT_TRUE(answer.ok) << answer.error_text();
  EXPECT_EQ(call("get_auth_runtime_config").value, routing);
  EXPECT_EQ(to_json(*current_settings(*settings).auth_runtime_config), routing);
  auto seen = emitted();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].event, "auth:config_changed");
  EXPECT_EQ(seen[0].payload, routing);
  // A two-element array is accepted as well.
  ASSERT_TRUE(call("set_auth_runtime_config", {{"config", {"velterand_server", "desktop_login_token"}}}).ok);
  // The array is read by position, routing mode first and credential source second. The shared
  // state is asked directly here, without a command.
  EXPECT_EQ(auth->get().routing_mode, RoutingMode::VelterandServer);
}

TEST_F(SettingsCommandsTest, TransitionsInProgressRefuseTheTwoGuardedCommands) {
  // Holding the lock plays the part of a recording that is starting or stopping. The commands must
  // refuse at once and not wait, since the test releases the lock only after both have answered.
  auto held = host::recording_transition_lock().try_acquire();
  ASSERT_TRUE(held);
  auto before = current_settings(*settings);
  for (auto& [command, payload] : std::vector<std::pair<std::string, core::Json>>{
           {"set_automatic_speaker_names", {{"value", false}}},
           {"set_meeting_detection_preferences", {{"value", {{"enabled", false}}}}}}) {
    auto answer = call(command, payload);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error_text(), "Recording transition in progress; retry when it completes");
  }
  held.reset();
  EXPECT_EQ(current_settings(*settings), before);
  // After the test's own hold is released the lock must be free, which shows that the refused
  // commands kept no hold on it.
  EXPECT_FALSE(host::recording_transition_lock().is_held());
}

TEST_F(SettingsCommandsTest, DetectionOnASystemWithoutPerProcessAudioIsRefusedOnlyWhenEnabled) {
  // The first hook says that the system lacks support. The reset hook is filled in afterwards,
  // because it counts into a variable declared below this line.
  MeetingDetectionHooks unsupported{[] { return false; }, {}};
  int resets = 0;
  unsupported.reset_detection_state = [&](const host::AppHandle&) { ++resets; };
  EXPECT_EQ(apply_meeting_detection_preferences(harness.app(), *settings, {.enabled = true}, unsupported).error().message,
            "meeting:unsupported");
  // The refusal comes before the detector is reset, so a running detection is left alone when the
  // change is not accepted.
  EXPECT_EQ(resets, 0);
  ASSERT_TRUE(apply_meeting_detection_preferences(harness.app(), *settings,
                                                  {.enabled = false, .disabled_apps = {"browser-safari"}}, unsupported));
  // Switching detection off needs no support from the system, so it is saved with its app list and
  // the reset runs exactly once.
  EXPECT_EQ(resets, 1);
}

TEST_F(SettingsCommandsTest, SpeechSettingsAreCheckedSavedAndReadBack) {
  // Primary and fallback are both "en" while dual-call is on, which is the refused combination.
  // The same pair is accepted below once dual-call is off.
  core::Json speech = {{"provider", "deepgram"},      {"tier", "cost"},          {"cloudSttMode", "batch"},
                       {"dualCallEnabled", true},     {"primaryLanguage", "en"}, {"fallbackLanguage", "en"},
                       {"audioChunkDuration", 60.5}};
  auto refused = call("set_asr_transcription_settings", {{"settings", speech}});
  EXPECT_EQ(refused.error_text(), "Primary and fallback language must be different when dual-call is enabled");
  speech["dualCallEnabled"] = false;
  ASSERT_TRUE(call("set_asr_transcription_settings", {{"settings", speech}}).ok);
  auto read_back = call("get_asr_transcription_settings").value;
  // Seven fields were sent and ten come back. Of the missing ones, the two checked below read as
  // false, although a fresh set of defaults has both true: a missing field does not take the value
  // of the default settings.
  EXPECT_EQ(read_back.size(), 10u);
  EXPECT_EQ(read_back["audioChunkDuration"], 60.5);
  EXPECT_EQ(read_back["useVelterandServer"], false);
  EXPECT_EQ(read_back["combineInputOutputStream"], false);
  EXPECT_EQ(current_settings(*settings).asr_transcription->provider, AsrProvider::Deepgram);
  // Speech settings are saved without any event, unlike the setters tested above.
  EXPECT_TRUE(emitted().empty());
  // Developer mode is off (no key file): the key file is not written.
  EXPECT_FALSE(std::filesystem::exists(dir / "api_keys.toml"));

  // This field is required, unlike the three that were left out above without an error.
  speech.erase("dualCallEnabled");
  EXPECT_EQ(call("set_asr_transcription_settings", {{"settings", speech}}).error_text(),
            "invalid args `settings` for command `set_asr_transcription_settings`: missing field `dualCallEnabled`");
  speech["dualCallEnabled"] = false;
  // A number in quotes is refused, not converted.
  speech["audioChunkDuration"] = "60";
  EXPECT_FALSE(call("set_asr_transcription_settings", {{"settings", speech}}).ok);
}

TEST_F(SettingsCommandsTest, InDeveloperModeTheKeyFileFollowsTheSpeechSettings) {
  // The dev_mode line alone turns developer mode on. The comment behind it and the old provider
  // line are there to show what an update keeps and what it removes.
  testing::write_file(dir / "api_keys.toml", "dev_mode = true # on\n\n[asr]\nprovider = \"openai\"\n");
  core::Json speech = {{"provider", "elevenlabs"},  {"tier", "quality"},      {"cloudSttMode", "realtime"},
                       {"dualCallEnabled", false},  {"primaryLanguage", "de"}, {"fallbackLanguage", "en"},
                       {"audioChunkDuration", 10},  {"useVelterandServer", true}};
  ASSERT_TRUE(call("set_asr_transcription_settings", {{"settings", speech}}).ok);
  // The file is edited in place: the dev_mode line keeps its comment, the old provider key goes
  // while its [asr] heading stays, and a table for the chosen provider is added. The server flag
  // lands under [opencode], not under the speech tables.
  EXPECT_EQ(testing::read_file(dir / "api_keys.toml"),
            "dev_mode = true # on\n\n[asr]\n\n[asr.elevenlabs]\nmodel = \"scribe_v2\"\n\n[opencode]\n"
            "base_url = \"http://127.0.0.1:4096\"\nport = 4096\nuse_velterand_server = true\n");
  EXPECT_TRUE(call("get_dev_mode").value.get<bool>());
}

}  // namespace
}  // namespace quorvil::settings
