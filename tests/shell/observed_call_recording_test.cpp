// A call recorded as a person records it, on a desktop with an accessibility bus where a
// browser shows the call: the program's own participant reader reads the roster while the
// system audio and the microphone of a private PulseAudio are recorded, the recording bar
// says how many people are in the call as they join, the clock journal keeps every scan and
// gap of the recording with its pause, and the finished meeting's summary, generated through
// the agent server the program starts and the fake model behind the relay, names them all.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/audio/linux/pulse_backend.h"
#include "recording/capture_services_state.h"
#include "recording/participant_readings.h"
#include "roster_reader/reader_supervisor.h"
#include "settings/api_keys_config.h"
#include "settings/settings_state.h"
#include "speaker_evidence/archive_clock.h"
#include "storage/account_scope.h"
#include "templates/meeting_template.h"
#include "support/accessibility_desktop.h"
#include "support/batch_stt_peer.h"
#include "support/child_output.h"
#include "support/gtk_host.h"
#include "support/profile_peer.h"
#include "support/pulse_server.h"
#include "support/recording_app.h"
#include "support/recording_desktop.h"
#include "support/run_task.h"
#include "support/scoped_cwd.h"
#include "support/summary_meeting.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::recording {
namespace observed_call_recording_test {

using namespace std::chrono_literals;
using core::Json;
using testing::GtkHost;
namespace fs = std::filesystem;

// The summary the model gives once the prompt asks it to clean the roster's names (the labels
// come sorted).
constexpr std::string_view kAnswer = R"(<output_locale>en</output_locale>
<title>Call with Sam</title>
<summary>
# Meeting Summary
{{participants}}
## Decisions
- [U001] Hello there.
</summary>
<todos>
```json
{"file_groups":[],"unattached_files":[],"new_files":[],"general":[]}
```
</todos>
<citations>{"items":[{"bullet":"Hello there.","utterances":["U001"]}]}</citations>
<participant_cleanup>{"results":[{"id":0,"name":"Dana Li"},{"id":1,"name":"Kai Moss"},{"id":2,"name":"Sam Roe"}]}</participant_cleanup>)";

// A tile of the call's gallery as the browser exposes it.
Json tile(const std::string& name, bool self) {
  const Json label = {{"role", "AXStaticText"}, {"value", name}};
  const Json frame = {{"role", "AXGroup"}, {"classes", Json::array({"vdi-occlusion"})}, {"children", Json::array({label})}};
  return {{"role", "AXMenuItem"},
          {"description", self ? "Myself video, " + name + ", Unmuted, Has context menu"
                               : name + ", muted, Context menu is available"},
          {"children", Json::array({frame})}};
}

// The browser window showing the call with `people` in its gallery, the first one the user.
Json call_window(const std::vector<std::string>& people) {
  Json gallery = Json::array();
  for (std::size_t i = 0; i < people.size(); ++i) gallery.push_back(tile(people[i], i == 0));
  gallery.push_back({{"role", "AXMenuItem"}, {"title", "More options"}});
  const Json leave = {{"role", "AXButton"}, {"id", "hangup-button"}, {"title", "Leave"}};
  const Json controls = {{"role", "AXGroup"}, {"title", "Call controls"}, {"children", Json::array({leave})}};
  const Json shown = {{"role", "AXGroup"}, {"title", "Gallery"}, {"children", gallery}};
  const Json page = {{"role", "AXWebArea"},
                     {"title", "Meeting with Sam | Microsoft Teams"},
                     {"url", "https://teams.microsoft.com/v2/"},
                     {"children", Json::array({controls, shown})}};
  const Json frame = {{"role", "AXGroup"}, {"children", Json::array({page})}};
  return {{"role", "AXWindow"},
          {"title", "Meeting with Sam | Microsoft Teams - Chromium"},
          {"children", Json::array({frame})}};
}

// The rows of the meeting's clock journals, in their order.
std::vector<Json> journal_rows(const fs::path& data) {
  std::vector<Json> rows;
  for (const auto& entry : fs::directory_iterator(data)) {
    if (entry.path().extension() != ".jsonl") continue;
    std::istringstream in(testing::read_file(entry.path()));
    for (std::string line; std::getline(in, line);) rows.push_back(Json::parse(line, nullptr, false));
  }
  return rows;
}

// The epoch a scan or a sample of a scan was read in; none for other rows.
std::optional<std::uint64_t> scan_epoch(const Json& row) {
  if (row.contains("teamsSample")) return row["teamsSample"][1].get<std::uint64_t>();
  const Json* record = row.contains("teamsObservation") ? &row["teamsObservation"] : nullptr;
  if (record && record->value("kind", "") == "scan") return (*record)["epoch"].get<std::uint64_t>();
  return std::nullopt;
}

bool gap(const Json& row, std::string_view reason) {
  return row.contains("teamsObservation") && row["teamsObservation"].value("kind", "") == "gap" &&
         row["teamsObservation"].value("reason", "") == reason;
}

const char* kParticipants = "return document.querySelector('.recording-participants')?.textContent ?? null;";
const char* kBarState = "return document.querySelector('.recording-state')?.textContent ?? null;";
const char* kElapsed = "return document.querySelector('.recording-elapsed')?.textContent ?? '';";

class ObservedCallDesktop : public RecordingDesktopTest {
 protected:
  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    ASSERT_TRUE(pulse.running()) << pulse.error();
    set_up_recording_desktop(platform::audio::linux_pulse::make_pulse_audio_backend());
    // The program's own reader, this build's executable, started as the application starts it.
    roster_reader::SupervisorSettings reader;
    reader.executable = QUORVIL_BINARY;
    reader.hello_deadline = 30s;  // a loaded machine starts a program of this size slowly
    auto& services = host->states().state<CaptureServicesState>().services;
    services.archive_clock = std::make_shared<speaker_evidence::ArchiveClockFiles>();
    services.meeting_observation =
        make_participant_observation({&host->shell(), &host->states()}, roster_reader::make_reader_supervisor(reader));
    configure_recording();

    auto realtime_peer = start_realtime_peer(dir());
    ASSERT_TRUE(realtime_peer) << realtime_peer.error().message;
    realtime.emplace(std::move(*realtime_peer));
    auto batch_peer = testing::BatchSttPeer::start(dir(), Json::array({Json{{"json", testing::two_speaker_answer()}}}));
    ASSERT_TRUE(batch_peer) << batch_peer.error().message;
    batch.emplace(std::move(*batch_peer));
    testing::script_summary_profile(model);
    testing::script_replies(model, Json::array({{{"contains", "Participant cleanup input:"}, {"text", kAnswer}}}));
    auto keys = agent_keys();
    keys.asr.elevenlabs.api_key = "test-key";
    keys.asr.elevenlabs.ws_url = realtime->url("/v1/speech-to-text/realtime", "ws");
    keys.asr.elevenlabs.batch_url = batch->url();
    settings::install_self_check_api_keys(keys);
  }
  void TearDown() override {
    if (host) tear_down_recording_desktop();
  }

  // "mix" with automatic speaker names, realtime lines and the whole meeting's transcription.
  void configure_recording() {
    auto state = host->states().try_state<settings::SettingsState>();
    ASSERT_TRUE(state);
    {
      std::lock_guard lock(state->mutex());
      state->locked_settings().automatic_speaker_names = true;
      state->locked_settings().capture_source = settings::CaptureSource::Mix;
    }
    auto& config = host->states().state<settings::ConfigWrapper>();
    std::lock_guard lock(config.mutex());
    config.locked_config() = realtime_recording_config();
    config.locked_config().asr_transcription.use_custom_audio_capture = true;
    config.locked_config().asr_transcription.cloud_stt_mode = settings::CloudSttMode::RealtimeBatch;
  }

  // Waits until the bar's recorded time is at least `seconds`.
  bool recorded_for(int seconds) {
    return testing::wait_until([&] {
      auto shown = host->eval("chatbot", kElapsed);
      if (!shown || !shown->is_string()) return false;
      const std::string text = *shown;
      const auto colon = text.find(':');
      if (colon == std::string::npos || text.find_first_not_of("0123456789:") != std::string::npos) return false;
      return std::stoi(text.substr(0, colon)) * 60 + std::stoi(text.substr(colon + 1)) >= seconds;
    }, 120s);
  }

  testing::PulseServer pulse;
  std::optional<testing::BatchSttPeer> batch;
};

TEST(ObservedCallRecordingTest, TheCallsRosterIsShownJournalledAndNamedInTheSummary) {
  if (!testing::accessibility_desktop_available()) GTEST_SKIP() << "dbus-run-session or at-spi-bus-launcher is missing";
  auto run = testing::run_in_accessibility_desktop(
      testing::disabled_test_child("ObservedCallDesktop.DISABLED_RecordsTheCall", {}), std::chrono::minutes(5));
  ASSERT_TRUE(run) << run.error().message;
  // A process with a desktop host ends right after its last test, with its own summary line.
  EXPECT_TRUE(run->status.success() && run->out.find("[       OK ] ObservedCallDesktop.DISABLED_RecordsTheCall") !=
                                           std::string::npos)
      << run->out << run->err;
}

// A desktop whose session bus is gone has no accessibility bus either: the bar says so.
TEST(ObservedCallRecordingTest, WithoutAnAccessibilityBusTheBarSaysWhyNoneAreRead) {
  auto child = testing::disabled_test_child("ObservedCallDesktop.DISABLED_ShowsWhyNoneAreRead",
                                            {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvil-bus"},
                                             {"AT_SPI_BUS_ADDRESS", std::nullopt}});
  auto run = core::run_process(std::move(child), std::chrono::minutes(4));
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_TRUE(run->status.success() && run->out.find("[       OK ] ObservedCallDesktop.DISABLED_ShowsWhyNoneAreRead") !=
                                           std::string::npos)
      << run->out << run->err;
}

TEST_F(ObservedCallDesktop, DISABLED_ShowsWhyNoneAreRead) {
  ASSERT_TRUE(record_from_widget());
  EXPECT_TRUE(host->shows("chatbot", kParticipants,
                          "Participants cannot be read: this desktop has no accessibility bus.", 120s));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "observed-call-no-bus", {".recording-participants"}));
  (void)host->shell().close_window("main");
  (void)host->shell().close_window("chatbot");
}

// Inside the private desktop: the browser, shown as "chromium", holds the call.
TEST_F(ObservedCallDesktop, DISABLED_RecordsTheCall) {
  testing::write_file(dir() / "call.json", call_window({"Dana Li", "Sam Roe (Guest)"}).dump());
  auto browser = testing::AccessibleWindow::start(dir() / "call.json");
  ASSERT_TRUE(browser) << browser.error().message;
  ASSERT_TRUE(record_from_widget());
  ASSERT_TRUE(host->shows("chatbot", kBarState, "Recording"));
  const Json meeting = host->eval("chatbot", "return document.querySelector('.recording-bar')?.dataset.sessionId ?? null;")
                           .value_or(Json());
  ASSERT_TRUE(meeting.is_string()) << meeting.dump();
  const std::string id = meeting.get<std::string>();
  templates::MeetingTemplate choice;
  choice.structure = "# Meeting Summary\n{{participants}}\n## Decisions\n- (what was agreed)";
  choice.action_items = false;
  ASSERT_TRUE(templates::save_meeting_summary_template(root(), id, choice));
  ASSERT_TRUE(host->shows("chatbot", kParticipants, "Participants in the call: 2", 120s));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "observed-call-two", {".recording-participants"}));

  ASSERT_TRUE(recorded_for(5));
  ASSERT_TRUE(host->click("chatbot", ".recording-toggle"));
  ASSERT_TRUE(host->shows("chatbot", kBarState, "Paused"));
  ASSERT_TRUE(host->click("chatbot", ".recording-toggle"));
  ASSERT_TRUE(host->shows("chatbot", kBarState, "Recording"));
  // A third person joins the call.
  ASSERT_TRUE(browser->show(call_window({"Dana Li", "Sam Roe (Guest)", "Kai Moss"})));
  ASSERT_TRUE(host->shows("chatbot", kParticipants, "Participants in the call: 3", 60s));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "observed-call-three", {".recording-participants"}));
  // Scans of all three go on for some seconds more before the finish.
  ASSERT_TRUE(recorded_for(10));
  ASSERT_TRUE(host->click("main", ".widget-finish"));
  ASSERT_TRUE(host->shows("chatbot", "return document.querySelector('.chat h1')?.textContent ?? null;", "Meeting ready", 240s));

  const auto rows = journal_rows(account_folder(7) / id / "data");
  auto first = [&](auto&& is) { return std::ranges::find_if(rows, is) - rows.begin(); };
  auto has = [&](auto&& is) { return std::ranges::any_of(rows, is); };
  auto record = [](const Json& row) { return row.value("teamsObservation", Json::object()); };
  EXPECT_TRUE(has([&](const Json& r) {
    return record(r).value("kind", "") == "profile" && record(r).value("codec_path", "") == "microseconds_on_archived_pcm";
  }));
  EXPECT_TRUE(has([](const Json& r) { return gap(r, "starting"); }));
  EXPECT_TRUE(has([&](const Json& r) {
    return record(r).value("kind", "") == "scan" && record(r)["result"].dump().find("\"Sam Roe\"") != std::string::npos;
  }));
  EXPECT_TRUE(has([](const Json& r) { return r.contains("teamsSample"); }));
  const auto paused = first([](const Json& r) { return gap(r, "paused"); });
  ASSERT_LT(paused, std::ssize(rows));
  const auto resumed = first([](const Json& r) { return scan_epoch(r) == std::optional<std::uint64_t>(2); });
  EXPECT_GT(resumed, paused);
  EXPECT_LT(resumed, std::ssize(rows));
  EXPECT_TRUE(has([](const Json& r) { return r == Json{{"teamsObserverStopped", {{"clean", true}}}}; }));
  EXPECT_TRUE(has([](const Json& r) {
    const Json footer = r.value("teamsObservations", Json::object());
    return footer.value("attached", false) && footer.value("producerStopped", false) &&
           footer.value("recordsComplete", false);
  }));
  const auto prompts = testing::last_user_messages(model);
  const auto cleanup = std::ranges::find_if(prompts, [](const std::string& message) {
    return message.find("Participant cleanup input:") != std::string::npos;
  });
  ASSERT_NE(cleanup, prompts.end());
  const std::string summary = testing::read_file(account_folder(7) / id / "summary.md");
  for (const char* name : {"Dana Li", "Sam Roe", "Kai Moss"}) {
    EXPECT_NE(summary.find(name), std::string::npos) << name << " in\n" << summary << "\nasked:\n"
                                                     << cleanup->substr(cleanup->find("Participant cleanup input:"));
  }

  const std::string row = "[data-testid=session-history-row][data-session-id=\"" + id + "\"]";
  ASSERT_TRUE(host->click("chatbot", row));
  EXPECT_TRUE(host->shows("chatbot",
                          "const text = document.querySelector('.meetings-summary')?.textContent ?? '';"
                          " return ['Dana Li', 'Sam Roe', 'Kai Moss'].every(name => text.includes(name));",
                          true));
  (void)host->eval("chatbot", "document.querySelector('.meetings-summary').scrollIntoView({block: 'start'}); return 1;");
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "observed-call-participants", {".meetings-summary"}));
  (void)host->shell().close_window("main");
  (void)host->shell().close_window("chatbot");
}

}  // namespace observed_call_recording_test
}  // namespace quorvil::recording
