/*
 * Checks how capture permissions are read, turned into JSON, asked for and opened in a settings
 * program. The first tests call the functions directly, with shell scripts on a private PATH in
 * place of the desktop's settings programs. The last group sends the commands through the harness,
 * with a fake audio backend and a fake screen that each test scripts before calling. Those
 * commands need the event loop that SetUp starts on its own thread, and TearDown ends it.
 */
#include "desktop/capture_permissions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app/capture_permission_commands.h"
#include "capture/audio_pipeline_error.h"
#include "platform/audio/fake/fake_audio_backend.h"
#include "platform/screen/fake/fake_screen_source.h"
#include "recording/capture_services_state.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "visual_commands/screenshot_source.h"

namespace quorvil::desktop {
namespace {

using platform::audio::MicrophoneAccess;
namespace fs = std::filesystem;

TEST(CapturePermissionsTest, EachMicrophoneStateHasItsTextAndTheKeysKeepTheirOrder) {
  const std::pair<MicrophoneAccess, const char*> cases[] = {
      {MicrophoneAccess::Authorized, "authorized"}, {MicrophoneAccess::NotDetermined, "notDetermined"},
      {MicrophoneAccess::Denied, "denied"},         {MicrophoneAccess::Restricted, "restricted"},
      {MicrophoneAccess::Unavailable, "unavailable"},
  };
  for (const auto& [access, text] : cases) {
    auto json = serialize_capture_permissions({access, true, false});
    // The key order is part of the expected text. A plain nlohmann::json object sorts its keys and
    // would put accessibilityGranted first, so the serializer has to keep insertion order. The
    // doubled braces are literal ones for fmt.
    EXPECT_EQ(json.dump(), fmt::format(R"({{"microphone":"{}","screenGranted":true,"accessibilityGranted":false}})", text));
  }
  // No source: nothing can be recorded, read or asked.
  auto none = read_capture_permissions({});
  EXPECT_EQ(none.microphone, MicrophoneAccess::Unavailable);
  EXPECT_FALSE(none.screen_granted);
  EXPECT_FALSE(none.accessibility_granted);
}

// A folder of stand-in settings programs on PATH, each recording its arguments in "<name>.args".
class SettingsProgramsTest : public ::testing::Test {
 protected:
  // PATH holds this folder and nothing else, so settings programs installed on the machine are
  // neither found nor opened.
  void SetUp() override { env.set("PATH", dir.path().string()); }

  // The arguments are written before the body runs, so a program that fails or stays open has
  // still recorded them. The file becomes a candidate to run only with the execute bit set by
  // chmod.
  void program(const std::string& name, const std::string& body = "exit 0") {
    testing::write_file(dir / name, fmt::format("#!/bin/sh\necho \"$@\" > '{}'\n{}\n", (dir / (name + ".args")).string(), body));
    ::chmod((dir / name).c_str(), 0755);
  }
  // A program run without arguments leaves a single newline, so "(not run)" cannot be confused
  // with it.
  std::string arguments(const std::string& name) {
    return fs::exists(dir / (name + ".args")) ? testing::read_file(dir / (name + ".args")) : "(not run)";
  }

  testing::TempDir dir;
  // Declared after dir and so destroyed first: PATH is restored before the folder it names is
  // removed.
  testing::ScopedEnv env;
};

TEST_F(SettingsProgramsTest, TheFirstProgramOnPathIsChosenForEachKind) {
  struct Case {
    CapturePermissionKind kind;
    std::vector<std::string> present;
    std::optional<std::vector<std::string>> chosen;
  };
  // The programs are listed against the order of preference, so creation order cannot explain the
  // choice. For the microphone, pavucontrol and systemsettings together give systemsettings with
  // kcm_pulseaudio, and pavucontrol is chosen when it is alone. It does not count for
  // accessibility, and the screen has no program even with all three present.
  const Case cases[] = {
      {CapturePermissionKind::Microphone, {"pavucontrol", "systemsettings", "gnome-control-center"},
       std::vector<std::string>{"gnome-control-center", "sound"}},
      {CapturePermissionKind::Microphone, {"pavucontrol", "systemsettings"}, std::vector<std::string>{"systemsettings", "kcm_pulseaudio"}},
      {CapturePermissionKind::Microphone, {"pavucontrol"}, std::vector<std::string>{"pavucontrol"}},
      {CapturePermissionKind::Microphone, {}, std::nullopt},
      {CapturePermissionKind::Accessibility, {"systemsettings", "gnome-control-center"},
       std::vector<std::string>{"gnome-control-center", "universal-access"}},
      {CapturePermissionKind::Accessibility, {"pavucontrol", "systemsettings"},
       std::vector<std::string>{"systemsettings", "kcm_access"}},
      {CapturePermissionKind::Accessibility, {"pavucontrol"}, std::nullopt},
      {CapturePermissionKind::Screen, {"pavucontrol", "systemsettings", "gnome-control-center"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The folder is emptied between rows; a gnome-control-center left from the first row would win
    // the second one too.
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
    for (const auto& name : c.present) program(name);
    EXPECT_EQ(find_settings_program(c.kind), c.chosen) << static_cast<int>(c.kind) << " " << c.present.size();
  }
}

TEST_F(SettingsProgramsTest, TheChosenProgramRunsWithItsArgumentAndAFailureIsOneText) {
  program("gnome-control-center");
  program("pavucontrol", "exit 3");
  program("systemsettings", "exit 1");
  ASSERT_TRUE(open_capture_permission_settings("microphone")) << "gnome-control-center";
  EXPECT_EQ(arguments("gnome-control-center"), "sound\n");
  // With the first choice removed, systemsettings is next and exits with 1. That failure is the
  // answer: pavucontrol is present but is not tried afterwards.
  fs::remove(dir / "gnome-control-center");
  EXPECT_EQ(open_capture_permission_settings("microphone").error().message, "Could not open System Settings");
  EXPECT_EQ(arguments("systemsettings"), "kcm_pulseaudio\n");
  EXPECT_EQ(arguments("pavucontrol"), "(not run)");
  // For the screen there is no program to run, and this gives the same text as a program that
  // failed.
  EXPECT_EQ(open_capture_permission_settings("screen").error().message, "Could not open System Settings");
}

TEST_F(SettingsProgramsTest, AProgramThatStaysWithItsWindowAnswersWithinTheOpenersWait) {
  // It stays until the test lets it go, as a settings window stays until it is closed, and
  // ends once the test's folder is gone (its PATH holds nothing else, so it names the sleep
  // program by its path).
  program("gnome-control-center", fmt::format("while [ -d '{}' ] && [ ! -e '{}' ]; do /bin/sleep 0.05; done",
                                              dir.path().string(), (dir / "closed").string()));
  auto opened = open_capture_permission_settings("accessibility");
  // The script loops until this file exists, and it is written after the call has returned. The
  // opener therefore has to report success while the program is still running, without waiting for
  // its end.
  testing::write_file(dir / "closed", "");
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(arguments("gnome-control-center"), "universal-access\n");
}

TEST_F(SettingsProgramsTest, AnUnknownKindIsRefusedAndNothingRuns) {
  program("gnome-control-center");
  // Kinds are matched exactly: a capital letter or a trailing space is enough for a refusal. The
  // installed program would leave its arguments behind if one of these got through.
  for (const char* kind : {"Microphone", "camera", "", "screen "}) {
    EXPECT_EQ(open_capture_permission_settings(kind).error().message, "Unknown capture permission") << kind;
  }
  EXPECT_EQ(arguments("gnome-control-center"), "(not run)");
}

// The commands through the bridge, over the program's states with scripted sources.
class CapturePermissionCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With no accessibility bus to reach, accessibilityGranted is false in the answers expected
    // below, whatever desktop the tests run on.
    env.set("AT_SPI_BUS_ADDRESS", std::nullopt).set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
    env.set("PATH", dir.path().string());
    auto services = std::make_shared<recording::CaptureServicesState>();
    // The fakes are shared with the managed states, so a test can change an access state between
    // two calls and the commands see it.
    services->services.audio = audio;
    harness.states().manage(services);
    harness.states().manage(std::make_shared<visual_commands::ManagedScreen>(visual_commands::ManagedScreen{screen}));
    // Started last, after the environment and the states are in place: changing environment
    // variables while another thread may read them is not safe.
    loop = std::thread([this] { harness.shell().run([](const shell::RunEvent&) {}); });
  }
  void TearDown() override { end_loop(); }
  // May be called twice, since a test can end the loop early and TearDown calls it again; after
  // the first join the thread is no longer joinable. The join is needed because destroying a
  // joinable std::thread terminates the program.
  void end_loop() {
    if (!loop.joinable()) return;
    harness.shell().request_exit(std::nullopt);
    loop.join();
  }

  testing::TempDir dir;
  testing::ScopedEnv env;
  std::shared_ptr<platform::audio::fake::FakeAudioBackend> audio = std::make_shared<platform::audio::fake::FakeAudioBackend>();
  std::shared_ptr<platform::fake::FakeScreenSource> screen = std::make_shared<platform::fake::FakeScreenSource>();
  testing::CommandHarness harness;
  std::thread loop;
};

TEST_F(CapturePermissionCommandsTest, TheStatesAreReadAtEachCall) {
  audio->set_microphone_access(MicrophoneAccess::Denied);
  screen->set_allowed(true);
  auto first = harness.call("get_capture_permissions");
  ASSERT_TRUE(first && first->ok) << (first ? first->error_text() : first.error().message);
  EXPECT_EQ(first->value.dump(), R"({"microphone":"denied","screenGranted":true,"accessibilityGranted":false})");
  // Both fakes are switched between the calls, so an answer cached from the first one would show
  // up here.
  audio->set_microphone_access(MicrophoneAccess::Authorized);
  screen->set_allowed(false);
  auto second = harness.call("get_capture_permissions");
  EXPECT_EQ(second->value.dump(), R"({"microphone":"authorized","screenGranted":false,"accessibilityGranted":false})");
}

TEST_F(CapturePermissionCommandsTest, AskingAgainReadsTheStatesAfterwardsAndAnAuthorizedMicrophoneIsNotAsked) {
  audio->set_microphone_access(MicrophoneAccess::Authorized);
  screen->set_allowed(true);
  // Whichever kind is asked for, the answer is the full set of states. The accessibility request
  // still reports false, as there is no bus to grant it.
  for (const char* kind : {"microphone", "screen", "accessibility"}) {
    auto answer = harness.call("request_capture_permission", {{"kind", kind}});
    ASSERT_TRUE(answer && answer->ok) << kind << (answer ? answer->error_text() : answer.error().message);
    EXPECT_EQ(answer->value.dump(), R"({"microphone":"authorized","screenGranted":true,"accessibilityGranted":false})");
  }
  EXPECT_EQ(audio->access_requests(), 0);
}

TEST_F(CapturePermissionCommandsTest, WithTheEventLoopEndedTheScreenAndAccessibilityCannotBeAskedFor) {
  // These two requests depend on the running loop, so with it ended they must answer with an error
  // rather than wait for it.
  end_loop();
  for (const char* kind : {"screen", "accessibility"}) {
    auto answer = harness.call("request_capture_permission", {{"kind", kind}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error_text(), "Could not request capture access") << kind;
  }
}

TEST_F(CapturePermissionCommandsTest, AMicrophoneNobodyDecidedOnIsAskedAndARefusalIsItsText) {
  audio->set_microphone_access(MicrophoneAccess::NotDetermined);
  // The scripted answer is a refusal. The single request counted below shows that the microphone
  // was really asked, and asked once.
  audio->answer_access_requests(false);
  auto answer = harness.call("request_capture_permission", {{"kind", "microphone"}});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->error_text(),
            capture::AudioPipelineError::of(capture::AudioPipelineError::Kind::MicrophonePermissionDenied).display());
  EXPECT_EQ(audio->access_requests(), 1);
}

TEST_F(CapturePermissionCommandsTest, AKindOutsideTheThreeIsRefusedBeforeAnythingIsAsked) {
  // An undecided microphone is the state that leads to a request, so the count of zero below shows
  // that the kind is checked first.
  audio->set_microphone_access(MicrophoneAccess::NotDetermined);
  for (const char* kind : {"camera", "Microphone"}) {
    auto answer = harness.call("request_capture_permission", {{"kind", kind}});
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_NE(answer->error_text().find("unknown variant"), std::string::npos) << answer->error_text();
  }
  auto missing = harness.call("request_capture_permission", core::Json::object());
  EXPECT_FALSE(missing->ok);
  EXPECT_EQ(audio->access_requests(), 0);
  // This command answers a wrong kind with its own text, unlike the "unknown variant" error of the
  // request command.
  auto settings = harness.call("open_capture_permission_settings", {{"kind", "Microphone"}});
  EXPECT_EQ(settings->error_text(), "Unknown capture permission");
}

}  // namespace
}  // namespace quorvil::desktop
