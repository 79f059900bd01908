// A meeting recorded as a person records it and named by its finish: the widget records the
// system output of a private PulseAudio server while two remote voices speak in turns and the
// participant observer reports the meeting app's roster; the whole-meeting transcription
// peer answers two speakers, the commit's namer asks the product server (model_peer) to clean
// the roster labels and to name them, and the agent server the program starts writes the
// summary from the named lines. The chat window shows the engine's name and the verdict's,
// also in a later process that cannot check this one's signed record; a failed verdict
// leaves the engine's name alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fmt/format.h>

#include <thread>

#include "batch_transcription/batch_transcription.h"
#include "core/process.h"
#include "platform/audio/linux/pulse_backend.h"
#include "recording/capture_services_state.h"
#include "settings/api_keys_config.h"
#include "settings/product_server_override.h"
#include "settings/settings_state.h"
#include "speaker_evidence/archive_clock.h"
#include "speaker_evidence/speaker_history_signing.h"
#include "speaker_evidence/speaker_state.h"
#include "speaker_naming/automatic_naming.h"
#include "storage/account_scope.h"
#include "storage/speaker_names.h"
#include "summary/attribution_policies.h"
#include "support/gtk_host.h"
#include "support/log_capture.h"
#include "support/pulse_server.h"
#include "support/recording_app.h"
#include "support/recording_desktop.h"
#include "support/remote_voices_naming.h"
#include "support/run_task.h"
#include "support/scoped_cwd.h"
#include "support/summary_meeting.h"
#include "support/synthetic_observer.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::recording {
namespace recorded_meeting_naming_test {

using namespace std::chrono_literals;
using core::Json;
using testing::GtkHost;
namespace fs = std::filesystem;

constexpr const char* kReopenDir = "QV_RECORDED_NAMING_REOPEN_DIR";
// Where the named meeting is kept, without its audio, when set (tests/fixtures/speakers).
constexpr const char* kKeepDir = "QV_KEEP_NAMED_MEETING";

// The summary the model writes from a transcript whose lines name `first` and `second`; it
// answers only a prompt with those names on the lines.
Json summary_reply(const std::string& first, const std::string& second) {
  const std::string text = fmt::format(R"(<output_locale>en</output_locale>
<title>Launch plan review</title>
<summary>
## Decisions
- [U001] {0} shares the draft of the launch plan.
- [U002] {1} reviews it before Friday.
</summary>
<todos>
```json
{{"file_groups":[],"unattached_files":[],"new_files":[],"general":[]}}
```
</todos>
<citations>{{"items":[{{"bullet":"{1} reviews it before Friday.","utterances":["U002"]}}]}}</citations>)",
                                       first, second);
  return {{"contains", "> " + second + "] "}, {"text", text}};
}

const char* kSpeakers = "return [...document.querySelectorAll('.meetings-line .meetings-speaker')].map(s => s.textContent);";
const char* kNamedDecisions =
    "const shown = document.querySelector('.meetings-summary')?.textContent ?? '';"
    "return ['Ann Lee shares the draft', 'Sam Roe reviews it'].filter(t => shown.includes(t));";

class RecordedMeetingNamingTest : public RecordingDesktopTest {
 protected:
  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    // After the host: the server points the process's runtime folder at its own while it lives.
    pulse.emplace();
    ASSERT_TRUE(pulse->running()) << pulse->error();
    // Signed in: the product server's jobs and the agent's relay take the same token.
    set_up_recording_desktop(platform::audio::linux_pulse::make_pulse_audio_backend(), "zav-token");
    auto& services = host->states().state<CaptureServicesState>().services;
    services.archive_clock = std::make_shared<speaker_evidence::ArchiveClockFiles>();
    observer->profile.adapter = std::string(capture::kSelectorSetIdentifier);
    observer->profile.selector_locale = std::string(summary::kSelectorLocale);
    observer->profile.capture_source = observation::CaptureSource::System;
    observer->roster_at = testing::remote_voices_roster;
    // A three-person call's window is walked in about a tenth of a second; the time between two
    // scans that agree is what names a speaker.
    observer->width = 100ms;
    services.meeting_observation = observer;
    (void)host->states().try_manage(std::make_shared<batch_transcription::BatchTranscriptionState>(
        batch_transcription::BatchTranscriptionState{std::chrono::milliseconds(0)}));
    speaker_evidence::install_speaker_history_secrets(std::make_shared<platform::MemorySecretStore>(), "com.quorvil.test");
    set_settings(settings::CaptureSource::System, true);
    {
      auto& config = host->states().state<settings::ConfigWrapper>();
      std::lock_guard lock(config.mutex());
      config.locked_config() = realtime_recording_config();
      config.locked_config().asr_transcription.cloud_stt_mode = settings::CloudSttMode::RealtimeBatch;
    }

    auto live = start_realtime_peer(dir());
    ASSERT_TRUE(live) << live.error().message;
    realtime.emplace(std::move(*live));
    answer_batch(testing::remote_voices_batch_answer());
  }

  // The whole-meeting transcription peer answers `answer`.
  void answer_batch(const Json& answer) {
    batch.reset();
    fs::create_directories(dir() / "batch");
    auto peer = testing::BatchSttPeer::start(dir() / "batch", Json::array({Json{{"json", answer}}}));
    ASSERT_TRUE(peer) << peer.error().message;
    batch.emplace(std::move(*peer));
    auto keys = agent_keys();
    keys.asr.elevenlabs.api_key = "test-key";
    keys.asr.elevenlabs.ws_url = realtime->url("/v1/speech-to-text/realtime", "ws");
    keys.asr.elevenlabs.batch_url = batch->url();
    settings::install_self_check_api_keys(keys);
  }
  void TearDown() override {
    if (!host) return;
    if (player.joinable()) player.join();
    tear_down_recording_desktop();
    set_settings(settings::CaptureSource::Mix, false);
    speaker_evidence::install_speaker_history_secrets(nullptr, "");
  }

  void set_settings(settings::CaptureSource source, bool automatic_names) {
    auto& state = host->states().state<settings::SettingsState>();
    std::lock_guard lock(state.mutex());
    state.locked_settings().capture_source = source;
    state.locked_settings().automatic_speaker_names = automatic_names;
  }

  // The product server answers `zav` for the verdict; the model writes the summary from the
  // lines as the commit named them.
  void script_model(const Json& zav, const std::string& first, const std::string& second) {
    Json profile = testing::toolless_relay_profile_json();
    testing::answer_remote_voices_naming(model, zav, {{"meeting_summary", profile}});
    testing::script_replies(model, Json::array({summary_reply(first, second)}));
  }

  // The turns of `script` spoken by `local` (the user, into the microphone) or by the others
  // (through the system output), over the quiet noise of a call, on one track that begins
  // `lead` before the script (after it, when negative) and outlasts it.
  fs::path voices(const testing::SpeakerScript& script, std::chrono::milliseconds lead, bool local) {
    const auto& sentences = testing::remote_voices_sentences();
    core::SpawnOptions mix;
    mix.argv = {"ffmpeg", "-v", "error", "-y"};
    std::string filter;
    std::size_t inputs = 0;
    for (std::size_t n = 0; n < script.turns.size(); ++n) {
      const auto& turn = script.turns[n];
      if ((turn.speaker == script.self) != local) continue;
      auto wav = pulse->speech(fmt::format("turn{}", n), sentences[n], turn.group == "speaker_0" ? "en-us+f3" : "en-gb");
      EXPECT_TRUE(wav) << wav.error().message;
      if (!wav) return {};
      mix.argv.insert(mix.argv.end(), {"-i", wav->string()});
      filter += fmt::format("[{0}]adelay={1}:all=1[t{0}];", inputs++, turn.start / 1000 + lead.count());
    }
    const auto length = static_cast<std::int64_t>(script.duration / 1000) + 2 * std::abs(lead.count());
    mix.argv.insert(mix.argv.end(), {"-f", "lavfi", "-i", fmt::format("anoisesrc=amplitude=0.01:duration={}ms", length)});
    for (std::size_t n = 0; n <= inputs; ++n) filter += n < inputs ? fmt::format("[t{}]", n) : fmt::format("[{}]", n);
    filter += fmt::format("amix=inputs={}:normalize=0,apad=whole_dur={}ms", inputs + 1, length);
    const fs::path out = dir() / (local ? "local-voice.wav" : "remote-voices.wav");
    mix.argv.insert(mix.argv.end(), {"-filter_complex", filter, "-ar", "48000", "-ac", "2", out.string()});
    auto made = core::run_process(mix, 2min);
    EXPECT_TRUE(made && made->status.success()) << (made ? made->err : made.error().message);
    return out;
  }

  // Records from the widget while the voices play (the user's into the microphone input when
  // the script has any) and the observer has scanned the whole script, then finishes from the
  // widget; the meeting's id.
  std::string record_meeting(const testing::SpeakerScript& script = testing::two_remote_voices()) {
    // The call is on before the recording starts and goes on after the script's end.
    const fs::path remote = voices(script, 2s, false);
    if (remote.empty()) return {};
    const bool speaks = std::ranges::any_of(script.turns, [&](const auto& turn) { return turn.speaker == script.self; });
    // The user's words are measured in the kept audio, so her voice starts at a known point of
    // it: kLocalStart into the script, once the kept audio reached it less the way from the
    // microphone input into the kept audio (the mix's 100 ms and the capture's hand-off).
    constexpr std::chrono::milliseconds kLocalStart{1500}, kIntoKept{350};
    const fs::path local = speaks ? voices(script, -kLocalStart, true) : fs::path();
    if (speaks && local.empty()) return {};
    player = std::thread([this, remote] { EXPECT_TRUE(pulse->play("meet_sink", remote)); });
    EXPECT_TRUE(record_from_widget());
    const std::string bar = "return typeof document.querySelector('.recording-bar')?.dataset.sessionId;";
    EXPECT_TRUE(host->shows("chatbot", bar, "string"));
    std::thread microphone;
    if (speaks) {
      const auto from = static_cast<std::uint64_t>(std::chrono::microseconds(kLocalStart - kIntoKept).count());
      EXPECT_TRUE(testing::wait_until([&] { return observer->heard->load() >= from; }, 60s));
      microphone = std::thread([this, local] { EXPECT_TRUE(pulse->play("mic_feed", local)); });
    }
    // The kept audio outlasts the script by a second.
    const auto until = script.duration + 1'000'000;
    EXPECT_TRUE(testing::wait_until([&] { return observer->heard->load() >= until; }, 120s));
    player.join();
    if (microphone.joinable()) microphone.join();
    const auto id = host->eval("chatbot", "return document.querySelector('.recording-bar')?.dataset.sessionId ?? null;");
    EXPECT_TRUE(id && id->is_string()) << (id ? id->dump() : id.error().message);
    EXPECT_TRUE(host->click("main", ".widget-finish"));
    EXPECT_TRUE(host->shows("chatbot", "return document.querySelector('.chat h1')?.textContent ?? null;", "Meeting ready", 240s));
    return id && id->is_string() ? id->get<std::string>() : std::string();
  }

  // The stored names as "provider name policy".
  std::vector<std::string> stored(const std::string& id) {
    std::vector<std::string> out;
    auto names = storage::load_speaker_names(root(), id);
    if (!names) return {"unreadable: " + names.error().message()};
    for (const auto& a : names->assignments) {
      const std::string policy = a.provenance ? " " + a.provenance->assignment.policy_id : "";
      out.push_back(a.identity.provider_speaker_id + " " + a.name + policy);
    }
    return out;
  }

  // Opens the meeting from the list and waits for its lines' speakers.
  ::testing::AssertionResult shows_speakers(const std::string& id, const Json& speakers) {
    const std::string row = "[data-testid=session-history-row][data-session-id=\"" + id + "\"]";
    if (auto clicked = host->click("chatbot", row); !clicked) return clicked;
    return host->shows("chatbot", kSpeakers, speakers);
  }

  std::optional<testing::PulseServer> pulse;
  std::optional<testing::BatchSttPeer> batch;
  settings::ScopedProductServerBaseUrl server{model.url("")};
  std::shared_ptr<testing::SyntheticMeetingObservation> observer = std::make_shared<testing::SyntheticMeetingObservation>();
  std::thread player;
};

// The meeting folder without its audio, for the fixture the naming's readers are tested on.
void keep_meeting(const fs::path& folder) {
  const char* keep = std::getenv(kKeepDir);
  if (!keep) return;
  fs::remove_all(keep);
  fs::copy(folder, keep, fs::copy_options::recursive);
  fs::remove_all(fs::path(keep) / "audio");
}

TEST_F(RecordedMeetingNamingTest, TheFinishNamesTheRemoteVoicesFromTheEngineAndTheVerdict) {
  script_model({{"json", testing::remote_voices_verdict()}, {"echo_request_id", true}}, "Ann Lee", "Sam Roe");
  const std::string id = record_meeting();
  ASSERT_FALSE(id.empty());
  keep_meeting(account_folder(7) / id);
  EXPECT_EQ(stored(id), (std::vector<std::string>{"speaker_0 Ann Lee teams-batch-timeline-v3",
                                                  "speaker_1 Sam Roe teams-batch-zav-v1"}));
  ASSERT_TRUE(shows_speakers(id, Json::array({"Ann Lee", "Sam Roe", "Ann Lee", "Sam Roe"})));
  EXPECT_TRUE(host->shows("chatbot", kNamedDecisions, Json::array({"Ann Lee shares the draft", "Sam Roe reviews it"})));
  (void)host->eval("chatbot", "document.querySelector('.meetings-line').scrollIntoView({block: 'start'}); return 1;");
  EXPECT_TRUE(testing::wait_until([&] {
    return static_cast<bool>(testing::pictured(*host, "chatbot", "recorded-meeting-named", {".meetings-line"}));
  })) << testing::pictured(*host, "chatbot", "recorded-meeting-named", {".meetings-line"}).message();
  (void)host->eval("chatbot", "document.querySelector('.meetings-summary').scrollIntoView({block: 'start'}); return 1;");
  EXPECT_TRUE(testing::wait_until([&] {
    return static_cast<bool>(testing::pictured(*host, "chatbot", "recorded-meeting-summary-named", {".meetings-summary"}));
  })) << testing::pictured(*host, "chatbot", "recorded-meeting-summary-named", {".meetings-summary"}).message();
  (void)host->shell().close_window("main");
  (void)host->shell().close_window("chatbot");

  // A later process, with a key of its own, cannot check this one's signed record: it derives
  // the names again from the meeting's journal, words, audio and receipt.
  testing::TempDir work;
  testing::write_file(work / "meeting", id);
  testing::write_file(work / "account-folder", account_folder(7).string());
  auto child = core::ChildProcess::spawn(
      {.argv = {fmt::format("/proc/{}/exe", ::getpid()), "--gtest_filter=RecordedMeetingNamingReopenChild.*"},
       .env = {{kReopenDir, work.path().string()}}});
  ASSERT_TRUE(child) << child.error().message;
  auto status = child->wait_for(120s);
  if (!status) status = child->terminate(2s);
  EXPECT_TRUE(status->success());
  EXPECT_EQ(testing::read_file(work / "speakers.json"), R"(["Ann Lee","Sam Roe","Ann Lee","Sam Roe"])");
}

TEST_F(RecordedMeetingNamingTest, AFailedVerdictLeavesTheEnginesNameAlone) {
  script_model({{"status", 500}, {"json", testing::remote_voices_verdict()}}, "Ann Lee", "speaker_1");
  testing::LogCapture log;
  const std::string id = record_meeting();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(stored(id), std::vector<std::string>{"speaker_0 Ann Lee teams-batch-timeline-v3"});
  EXPECT_TRUE(log.contains(std::string(speaker_naming::kFellBack) + " category=model_http_500"));
  EXPECT_TRUE(shows_speakers(id, Json::array({"Ann Lee", "speaker_1", "Ann Lee", "speaker_1"})));
  (void)host->shell().close_window("main");
  (void)host->shell().close_window("chatbot");
}

// The default mode: the user speaks into the microphone and Ann through the system output, both
// recorded from the one-clock mix. The user is named from the capture's own evidence (her
// words came through the microphone while the roster showed her), Ann from the roster
// timeline as in a "system" recording; the model's verdict is not needed for either.
TEST_F(RecordedMeetingNamingTest, AMixRecordingNamesTheLocalSpeakerFromTheCapturesEvidence) {
  const auto script = testing::local_and_remote_voices();
  set_settings(settings::CaptureSource::Mix, true);
  observer->profile.capture_source = observation::CaptureSource::Mix;
  observer->roster_at = testing::local_and_remote_roster;
  answer_batch(testing::remote_voices_batch_answer(script));
  script_model({{"status", 500}, {"json", testing::remote_voices_verdict()}}, "Ann Lee", "Dana Li");
  testing::LogCapture logs;
  const std::string id = record_meeting(script);
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(logs.contains("mix inputs on one clock"));
  EXPECT_EQ(stored(id), (std::vector<std::string>{"speaker_0 Ann Lee teams-batch-timeline-v3",
                                                  "speaker_1 Dana Li teams-batch-timeline-v3"}));
  ASSERT_TRUE(shows_speakers(id, Json::array({"Ann Lee", "Dana Li", "Ann Lee", "Dana Li"})));
  (void)host->eval("chatbot", "document.querySelector('.meetings-line').scrollIntoView({block: 'start'}); return 1;");
  EXPECT_TRUE(testing::wait_until([&] {
    return static_cast<bool>(testing::pictured(*host, "chatbot", "recorded-mix-meeting-named", {".meetings-line"}));
  })) << testing::pictured(*host, "chatbot", "recorded-mix-meeting-named", {".meetings-line"}).message();
  (void)host->shell().close_window("main");
  (void)host->shell().close_window("chatbot");
}

// Run by TheFinishNamesTheRemoteVoicesFromTheEngineAndTheVerdict: opens the meeting with a
// key of its own and writes the speakers of its lines.
TEST(RecordedMeetingNamingReopenChild, OpensTheMeeting) {
  const char* dir = std::getenv(kReopenDir);
  if (!dir) GTEST_SKIP() << "runs inside RecordedMeetingNamingTest";
  const fs::path work(dir);
  const auto root = storage::StorageRoot::account(7, testing::read_file(work / "account-folder"));
  storage::set_active_account_scope(7);
  speaker_evidence::install_speaker_history_secrets(std::make_shared<platform::MemorySecretStore>(), "com.quorvil.test");
  auto state = speaker_evidence::load_speaker_state(root, testing::read_file(work / "meeting"));
  ASSERT_TRUE(state) << state.error().message();
  Json speakers = Json::array();
  for (const auto& l : state->lines) speakers.push_back(l.speaker.value_or(""));
  testing::write_file(work / "speakers.json", speakers.dump());
}

}  // namespace recorded_meeting_naming_test
}  // namespace quorvil::recording
