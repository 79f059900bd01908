// AI screenshots in a real recording: one X server with openbox and one private PulseAudio for
// the suite, another program's window chosen as the source and switched on from the recording
// bar's commands, the fake realtime speech service saying a line and the fake product server
// deciding it through the program's own client. The kept answer saves one screenshot named by
// its digest, references the line and is announced once; an answer that arrives after a pause
// only writes that it was discarded; the finish drains before the meeting is ready, and answers
// of a slow model still on their way when the finish begins are committed by then. And the
// same recording (a child process: this test program running the disabled child case below,
// on the suite's desktop, audio and product server) killed with SIGKILL as the answer to keep
// its line arrives leaves references.json whole, naming only screenshots stored by digest.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "account/auth_state.h"
#include "app/screen_context_seams.h"
#include "core/process.h"
#include "core/sha256.h"
#include "platform/audio/linux/pulse_backend.h"
#include "support/child_output.h"
#include "support/net_helpers.h"
#include "support/product_peer.h"
#include "support/pulse_server.h"
#include "support/recording_app.h"
#include "support/run_task.h"
#include "support/screen_desktop.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "visual/capture_sources.h"
#include "visual/visual_fixtures.h"
#include "visual/visual_options.h"
#include "visual/visual_references.h"
#include "visual/visual_store.h"
#include "visual_commands/obsolete_decisions.h"
#include "visual_commands/screen_context_fixture.h"
#include "visual_commands/screen_context_runtime.h"
#include "visual_commands/screenshot_source.h"

namespace quorvil::visual_commands {
namespace {

using namespace std::chrono_literals;
using core::Json;
namespace fs = std::filesystem;

constexpr const char* kDecideRoute = "POST /api/screen-context/decide";

// The program's decision client, whose next answer, once held, waits as one late off the
// network does until the test lets it through; `on_answer` hears of each answer first.
class LateAnswer final : public DecisionClient {
 public:
  LateAnswer(std::shared_ptr<DecisionClient> client, std::function<void()> on_answer)
      : m_client(std::move(client)), m_on_answer(std::move(on_answer)) {}

  core::Task<visual::DecisionOutcome> request_screen_context_decision(DecisionInputs inputs) override {
    auto outcome = co_await m_client->request_screen_context_decision(std::move(inputs));
    if (m_on_answer) m_on_answer();
    {
      std::unique_lock lock(m_mutex);
      if (m_hold) {
        m_hold = false;
        m_arrived = true;
        m_changed.wait(lock, [this] { return m_through; });
      }
    }
    co_return outcome;
  }

  void hold_next() {
    std::lock_guard lock(m_mutex);
    m_hold = true;
  }
  bool arrived() {
    std::lock_guard lock(m_mutex);
    return m_arrived;
  }
  void let_through() {
    {
      std::lock_guard lock(m_mutex);
      m_through = true;
    }
    m_changed.notify_all();
  }

 private:
  std::shared_ptr<DecisionClient> m_client;
  std::function<void()> m_on_answer;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_hold = false;
  bool m_arrived = false;
  bool m_through = false;
};

// A recording of this process on the desktop of `DISPLAY` and the audio server of the
// environment, its AI screenshots decided by the product server at `product_base`.
class ScreenContextRecording : public recording::RecordingTest {
 protected:
  void set_up_recording(const std::string& product_base) {
    app::register_screen_context(harness.app());
    use_audio(platform::audio::linux_pulse::make_pulse_audio_backend());
    ASSERT_TRUE(harness.states().state<account::AuthState>().token_store->save("tok-screen"));
    const fs::path script = dir() / "speech.json";
    testing::write_file(script, R"({"after_audio":[]})");
    auto speech = testing::PeerProcess::start("realtime_stt_peer.py", {"--script", script.string()});
    ASSERT_TRUE(speech) << speech.error().message;
    realtime.emplace(std::move(*speech));
    set_keys(realtime->url("/v1/speech-to-text/realtime", "ws"), product_base);
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display);
    auto window = testing::FixtureWindow::open(display, "FixtureApp", "Slides", 100, 100, 400, 300);
    ASSERT_TRUE(window) << window.error().message;
    m_window = std::move(*window);
  }
  // The screen context goes before the window and the desktop it captures.
  void TearDown() override {
    quorvil::testing::run(cancel_screen_context(harness.app()));
    stop_everything();
  }

  // Starts a recording, chooses the fixture window and switches AI screenshots on, with the
  // client behind a `LateAnswer` telling `on_answer` and the window captured every `period`;
  // waits for the first capture. The meeting.
  std::string record_the_window(std::function<void()> on_answer = {},
                                std::chrono::steady_clock::duration period = kCapturePeriod) {
    const Json started = call("start_recording", {{"sessionName", "Slides review"}});
    EXPECT_EQ(started["success"], true) << started.dump();
    if (started["success"] != true) return {};
    const std::string id = started["data"]["id"];
    m_folder = visual::visual_context_dir_for_session(id).value();
    EXPECT_TRUE(m_window->tell("picture 1", "painted 1"));
    const std::string source = window_source();
    EXPECT_FALSE(source.empty());
    call("set_recording_screenshot_source", {{"sessionId", id}, {"sourceId", source}});
    {
      auto& state = harness.states().state<VisualContextState>();
      core::PoisonableMutex::Guard slot(state.lock);
      EXPECT_TRUE(state.runtime);
      if (state.runtime) state.runtime->capture_period = period;
    }
    EXPECT_FALSE(call("set_recording_ai_screenshots", {{"sessionId", id}, {"enabled", true}}).is_null());
    {
      auto& state = harness.states().state<VisualContextState>();
      core::PoisonableMutex::Guard slot(state.lock);
      EXPECT_TRUE(state.runtime);
      if (!state.runtime) return {};
      m_late = std::make_shared<LateAnswer>(state.runtime->decision_client, std::move(on_answer));
      state.runtime->decision_client = m_late;
    }
    EXPECT_TRUE(testing::wait_until([&] { return !lines("raw_capture_completed").empty(); }));
    return id;
  }
  Json call(const std::string& name, Json payload) {
    auto answer = harness.call(name, std::move(payload), {}, 120s);
    EXPECT_TRUE(answer && answer->ok) << name << ": " << (answer ? answer->error_text() : answer.error().message);
    return answer && answer->ok ? answer->value : Json();
  }
  // The source id of the fixture window once the shareable windows list it.
  std::string window_source() {
    std::string id;
    EXPECT_TRUE(testing::wait_until([&] {
      auto windows = visual::list_shareable_windows(capture_context(harness.app()));
      for (const auto& w : windows.value_or(std::vector<visual::CaptureWindow>{})) {
        if (w.window_id == m_window->window()) id = visual::window_source_entry(w).id;
      }
      return !id.empty();
    }));
    return id;
  }
  // Says `text` once the service has heard the recording's audio.
  void say(const std::string& text) {
    ASSERT_TRUE(testing::wait_until([&] { return Json::parse(testing::fetch_text(realtime->url("/__peer/requests"))).size() > 1; }));
    std::string query;
    for (const char c : text) query += c == ' ' ? std::string("%20") : std::string(1, c);
    EXPECT_EQ(Json::parse(testing::fetch_text(realtime->url("/__peer/say?text=" + query)))["said"], 1);
  }
  // Paints `picture` and waits until the history keeps it as a new entry and has seen it again,
  // at least `seen_for` later: speech heard from then on (the service's clock lags the
  // screen's) falls on it.
  void show_picture(int picture, std::chrono::milliseconds seen_for = 0ms) {
    ASSERT_TRUE(m_window->tell("picture " + std::to_string(picture), "painted " + std::to_string(picture)));
    const auto before = lines("raw_capture_completed").size();
    ASSERT_TRUE(testing::wait_until([&] {
      const auto all = lines("raw_capture_completed");
      const auto added = std::find_if(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end(),
                                      [](const Json& line) { return !line["history"].contains("stable"); });
      if (added == all.end()) return false;
      const auto from = (*added)["capturedAtMs"].get<std::int64_t>();
      return std::any_of(std::next(added), all.end(), [&](const Json& line) {
        return line["capturedAtMs"].get<std::int64_t>() >= from + seen_for.count();
      });
    }));
  }
  std::vector<Json> lines(std::string_view event) { return visual::fixtures::events_named(m_folder, event); }
  std::vector<std::string> event_order() {
    std::vector<std::string> names;
    for (auto& line : visual::fixtures::diagnostics_lines(m_folder)) names.push_back(line.event);
    return names;
  }
  std::vector<fs::path> screenshots() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(m_folder)) {
      if (entry.path().extension() == ".png") found.push_back(entry.path());
    }
    return found;
  }
  // Waits for the storage steps and other blocking work the meeting's runtime started.
  void settle_blocking_work() {
    std::vector<core::JoinHandle<void>> jobs;
    {
      auto& state = harness.states().state<VisualContextState>();
      core::PoisonableMutex::Guard slot(state.lock);
      ASSERT_TRUE(state.runtime);
      core::PoisonableMutex::Guard guard(state.runtime->blocking_tasks->lock);
      jobs = state.runtime->blocking_tasks->handles;
    }
    quorvil::testing::run(await_task_handles(jobs));
  }

  visual::fixtures::DiagnosticsMode m_mode{true};
  std::unique_ptr<testing::FixtureWindow> m_window;
  std::shared_ptr<LateAnswer> m_late;
  fs::path m_folder;
};

class ScreenContextRecordingTest : public ScreenContextRecording {
 protected:
  static void SetUpTestSuite() {
    auto desktop = testing::ScreenDesktop::start();
    ASSERT_TRUE(desktop) << desktop.error().message;
    s_desktop = std::move(*desktop);
    s_pulse = std::make_unique<testing::PulseServer>();
    ASSERT_TRUE(s_pulse->running()) << s_pulse->error();
    auto product = testing::ProductServer::start();
    ASSERT_TRUE(product) << product.error().message;
    s_product = std::make_unique<testing::ProductServer>(std::move(*product));
  }
  static void TearDownTestSuite() {
    s_product.reset();
    s_pulse.reset();
    s_desktop.reset();
  }

  void SetUp() override {
    if (!s_desktop || !s_pulse || !s_product) GTEST_SKIP() << "no desktop, audio server or product server";
    m_display.set("DISPLAY", s_desktop->display());
    s_product->configure(
        {{"routes",
          {{kDecideRoute,
            {{"status", 200}, {"body", R"({"visual_reference": 0.9, "change_request": 0, "selected_frame_ids": [0]})"}}}}}});
    s_product->forget();
    set_up_recording(s_product->base_url());
  }

  static inline std::unique_ptr<testing::ScreenDesktop> s_desktop;
  static inline std::unique_ptr<testing::PulseServer> s_pulse;
  static inline std::unique_ptr<testing::ProductServer> s_product;
  testing::ScopedEnv m_display;
};

// Runs only when the parent starts it, on the parent's desktop and audio server (its
// environment) and product server (QUORVIL_SCREEN_PRODUCT).
class ScreenContextRecordingChild : public ScreenContextRecording {
 protected:
  void SetUp() override {
    const char* product = std::getenv("QUORVIL_SCREEN_PRODUCT");
    ASSERT_TRUE(product);
    set_up_recording(product);
  }
};

TEST_F(ScreenContextRecordingChild, DISABLED_DecidesItsLineUntilKilled) {
  const std::string id = record_the_window([] { testing::report_to_parent("answer"); });
  if (id.empty()) testing::report_to_parent("failed the recording did not capture the window");
  ASSERT_FALSE(id.empty());
  testing::report_to_parent("folder " + m_folder.string());
  say("this chart shows the quarter");
  testing::report_to_parent("said");
  if (!testing::wait_until([&] { return !lines("storage_task_completed").empty(); })) {
    testing::report_to_parent("failed the line was not decided");
  }
}

TEST_F(ScreenContextRecordingTest, AKeptAnswerSavesTheWindowAndALateOneAfterAPauseIsOnlyDiscarded) {
  const auto updated_before = payloads("visual-context:updated").size();
  const std::string id = record_the_window();
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(fs::exists(m_folder / std::string(visual::kOptionsFileName)));

  // A line on the window's picture: the server keeps it, one screenshot named by its digest.
  const auto chosen = payloads("visual-context:updated").size() - updated_before;  // the source's
  say("this chart shows the quarter");
  ASSERT_TRUE(testing::wait_until([&] { return !lines("storage_task_completed").empty(); }));
  EXPECT_EQ(lines("storage_task_completed")[0]["savedReferences"], 1);
  const auto saved = screenshots();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].filename().string(), core::sha256_hex(testing::read_file(saved[0])) + ".png");
  const auto timing = lines("finalized_speech_timing");
  ASSERT_EQ(timing.size(), 1u);
  auto references = visual::load_visual_references(m_folder);
  ASSERT_TRUE(references) << references.error().message;
  ASSERT_EQ(references->size(), 1u);
  EXPECT_EQ(references->front().transcript_id, timing[0]["parts"][0]["id"].get<std::string>());
  EXPECT_EQ(references->front().image_file, saved[0].filename().string());
  ASSERT_TRUE(testing::wait_until([&] { return payloads("visual-context:updated").size() > updated_before + chosen; }));
  EXPECT_EQ(s_product->count("/api/screen-context/decide"), 1u);

  // A line on the next picture whose answer comes only after the recording paused.
  show_picture(9);
  m_late->hold_next();
  say("and now the next slide");
  ASSERT_TRUE(testing::wait_until([&] { return m_late->arrived(); }));
  call("pause_recording", Json::object());
  const auto written = event_order().size();
  m_late->let_through();
  ASSERT_TRUE(testing::wait_until([&] { return !lines("result_discarded").empty(); }));
  settle_blocking_work();
  const auto order = event_order();
  const std::vector<std::string> after(order.begin() + static_cast<std::ptrdiff_t>(written), order.end());
  EXPECT_EQ(std::ranges::count(after, "result_discarded"), 1);
  for (const char* outcome : {"evaluated", "saved", "timing_selection", "frame_selection", "deferred_encoding_completed"}) {
    EXPECT_EQ(std::ranges::count(after, outcome), 0) << outcome;
  }
  EXPECT_EQ(screenshots().size(), 1u);
  EXPECT_EQ(visual::load_visual_references(m_folder).value().size(), 1u);
  EXPECT_EQ(payloads("visual-context:updated").size(), updated_before + chosen + 1);

  // The finish drains the screen context before the meeting is ready.
  call("resume_recording", Json::object());
  keys.opencode.use_velterand_server = false;
  keys.opencode.user_token.clear();
  keys.opencode.openai_api_key.reset();
  settings::install_self_check_api_keys(keys);
  const Json finished = call("finish_recording", Json::object());
  EXPECT_EQ(finished["data"]["state"], "ready") << finished.dump();
  EXPECT_EQ(std::ranges::count(event_order(), "finish_drain_completed"), 1);
}

// A model a few seconds slow: both lines are still being decided, or not yet sent, when the
// finish begins, and the ready meeting holds both screenshots and their references. The
// window is captured often, so that captures go on while the finish waits for the last words.
TEST_F(ScreenContextRecordingTest, DecisionsStillOnTheirWayAtTheFinishAreCommittedBeforeTheMeetingIsReady) {
  s_product->configure({{"routes",
                         {{kDecideRoute,
                           {{"status", 200},
                            {"delay_ms", 5000},
                            {"body", R"({"visual_reference": 0.9, "change_request": 0, "selected_frame_ids": [0]})"}}}}}});
  const std::string id = record_the_window({}, 400ms);
  ASSERT_FALSE(id.empty());
  say("this chart shows the quarter");
  ASSERT_TRUE(testing::wait_until([&] { return s_product->count("/api/screen-context/decide") == 1; }));
  show_picture(9, 2000ms);
  say("and now the next slide");

  keys.opencode.use_velterand_server = false;
  keys.opencode.user_token.clear();
  keys.opencode.openai_api_key.reset();
  settings::install_self_check_api_keys(keys);
  const Json finished = call("finish_recording", Json::object());
  EXPECT_EQ(finished["data"]["state"], "ready") << finished.dump();

  EXPECT_EQ(lines("result_discarded").size(), 0u);
  const auto timing = lines("finalized_speech_timing");
  ASSERT_EQ(timing.size(), 2u);
  auto references = visual::load_visual_references(m_folder);
  ASSERT_TRUE(references) << references.error().message;
  ASSERT_EQ(references->size(), 2u);
  const auto saved = screenshots();
  EXPECT_EQ(saved.size(), 2u);
  for (std::size_t at = 0; at < references->size(); ++at) {
    const auto& reference = (*references)[at];
    EXPECT_EQ(reference.transcript_id, timing[at]["parts"][0]["id"].get<std::string>());
    const fs::path image = m_folder / reference.image_file;
    ASSERT_TRUE(fs::exists(image)) << reference.image_file;
    EXPECT_EQ(reference.image_file, core::sha256_hex(testing::read_file(image)) + ".png");
  }
  EXPECT_NE((*references)[0].image_file, (*references)[1].image_file);
  const auto order = event_order();
  const auto last_saved = std::ranges::find(order.rbegin(), order.rend(), "saved");
  const auto drained = std::ranges::find(order, "finish_drain_completed");
  ASSERT_NE(last_saved, order.rend());
  ASSERT_NE(drained, order.end());
  EXPECT_LT(last_saved.base() - order.begin(), drained - order.begin());
}

TEST_F(ScreenContextRecordingTest, AKillAsTheAnswerToKeepArrivesLeavesWholeReferences) {
  const fs::path child_tmp = dir() / "child-tmp";
  fs::create_directories(child_tmp);
  auto child = core::ChildProcess::spawn(testing::disabled_test_child(
      "ScreenContextRecordingChild.DISABLED_DecidesItsLineUntilKilled",
      {{"QUORVIL_SCREEN_PRODUCT", s_product->base_url()}, {"TMPDIR", child_tmp.string()}}));
  ASSERT_TRUE(child) << child.error().message;
  fs::path folder;
  std::string last;
  const auto ended = testing::kill_at_report(
      *child, -1, [](const std::string& report) { return report == "answer"; },
      [&](const std::string& report) {
        last = report;
        if (report.starts_with("folder ")) folder = report.substr(7);
      });
  ASSERT_TRUE(ended.killed) << "the child's last report: " << last;
  ASSERT_EQ(ended.failure, "");
  ASSERT_FALSE(folder.empty());
  // As the program finds the folder when it starts again.
  EXPECT_LE(fixtures::check_saved_screenshots(folder), 1u);
  EXPECT_EQ(s_product->count("/api/screen-context/decide"), 1u);
}

}  // namespace
}  // namespace quorvil::visual_commands
