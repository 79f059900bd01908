// A recording's screen context killed during a positive decision: a child process (this test
// program, running the disabled child case below, with the parent's store) keeps live decisions of new captures through
// the decision task, its deferred encoding and its storage step, and the parent kills it with
// SIGKILL as an answer to keep arrives, after none to two finished ones. After each kill
// references.json parses and names only screenshots that exist under the SHA-256 of their
// bytes, and a screen context started again on the folder keeps its next decision beside them.
//
// QUORVIL_SCREEN_CONTEXT_KILLS sets the number of kills (3 by default).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/process.h"
#include "storage/install_salt.h"
#include "support/child_output.h"
#include "visual/visual_references.h"
#include "visual_commands/decision_task.h"
#include "visual_commands/screen_context_fixture.h"

namespace quorvil::visual_commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildCase = "ScreenContextKillChild.DISABLED_KeepsDecisionsUntilKilled";

// A 320 × 180 capture no other decision of any run has.
std::shared_ptr<const visual::RawImage> capture_of(int run, int decision) {
  auto image = std::make_shared<visual::RawImage>(
      visual::RawImage{.width = 320, .height = 180, .pixels = std::vector<std::uint8_t>(320 * 180 * 4, 255)});
  for (std::size_t at = 0, pixel = 0; at < image->pixels.size(); at += 4, ++pixel) {
    const auto x = pixel % 320;
    const auto y = pixel / 320;
    image->pixels[at] = static_cast<std::uint8_t>(x * (decision + 1) + y);
    image->pixels[at + 1] = static_cast<std::uint8_t>(y * (run + 2));
    image->pixels[at + 2] = static_cast<std::uint8_t>((x / 16 + y / 9) * 23 + decision * 7);
  }
  return image;
}

// Keeps every capture, telling the parent first that the answer is on its way.
class ReportingClient final : public DecisionClient {
 public:
  core::Task<visual::DecisionOutcome> request_screen_context_decision(DecisionInputs inputs) override {
    testing::report_to_parent("answer " + inputs.transcript_id);
    co_return visual::DecisionAnswer{.visual_reference = 0.9, .change_request = 0};
  }
};

// The meeting "m1" deciding new raw captures; in the child, in the parent's store.
class DecidingMeeting : public fixtures::ScreenContextMeeting {
 public:
  DecidingMeeting() = default;
  // The meeting of the store in `data`, whose salt this process has read already.
  explicit DecidingMeeting(const std::string& data) {
    m_env.set("XDG_DATA_HOME", data);
    m_folder = storage::resolve_sessions_root().path() / storage::account_scope_for_user(1) / std::string(kMeeting) /
               "data" / "visual-context";
    fs::create_directories(m_folder);
  }

  // Decides `line` on a new capture and waits for its storage step; whether it kept one
  // screenshot.
  bool decide(ScreenContextRuntime& runtime, const std::string& line, int run, int decision) {
    const auto at = static_cast<std::uint64_t>(10'000 + 2'000 * decision);
    visual::RingFrame frame{.bytes = std::make_shared<const std::vector<std::uint8_t>>(),
                            .captured_at_ms = at,
                            .observed_until_ms = at + 1'000,
                            .frame_id = at,
                            .raw_image = capture_of(run, decision)};
    visual::PreparedDecision request;
    {
      core::PoisonableMutex::Guard guard(runtime.session->lock);
      request = visual::fixtures::pending_request(runtime.session->session, line, {std::move(frame)});
    }
    spawn_decision_task(app(), runtime, std::move(request));
    settle(runtime);
    const auto completed = lines("storage_task_completed");
    return !completed.empty() && completed.back()["transcriptId"] == line && completed.back()["savedReferences"] == 1;
  }
  std::unique_ptr<ScreenContextRuntime> runtime() { return make_runtime(); }
  const fs::path& folder() const { return m_folder; }
  const fs::path& scratch() const { return m_dir.path(); }
};

// Runs only when the parent starts it: the meeting's store and its salt are the parent's.
TEST(ScreenContextKillChild, DISABLED_KeepsDecisionsUntilKilled) {
  const char* data = std::getenv("QUORVIL_SCREEN_KILL_DATA");
  const char* run_text = std::getenv("QUORVIL_SCREEN_KILL_RUN");
  ASSERT_TRUE(data && run_text);
  (void)storage::install_salt();  // read from the parent's store, as the environment still says
  DecidingMeeting meeting(data);
  const int run = std::atoi(run_text);
  auto runtime = meeting.runtime();
  runtime->decision_client = std::make_shared<ReportingClient>();
  for (int decision = 0;; ++decision) {
    const std::string line = "r" + std::to_string(run) + "-" + std::to_string(decision);
    if (!meeting.decide(*runtime, line, run, decision)) {
      testing::report_to_parent("failed " + line + " kept no screenshot");
      return;
    }
    testing::report_to_parent("stored " + line);
  }
}

class ScreenContextKillTest : public ::testing::Test, public DecidingMeeting {};

TEST_F(ScreenContextKillTest, AKillDuringAPositiveDecisionLeavesWholeReferencesForTheRestart) {
  const int kills = testing::kill_count("QUORVIL_SCREEN_CONTEXT_KILLS", 3);
  const fs::path child_tmp = scratch() / "child-tmp";
  fs::create_directories(child_tmp);
  // The child names the account's folder as this process does.
  testing::write_file(storage::install_salt_path(), storage::install_salt());
  std::size_t kept = 0;
  for (int kill = 0; kill < kills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    auto child = core::ChildProcess::spawn(testing::disabled_test_child(
        kChildCase, {{"QUORVIL_SCREEN_KILL_DATA", (scratch() / "xdg").string()},
                     {"QUORVIL_SCREEN_KILL_RUN", std::to_string(kill)},
                     {"TMPDIR", child_tmp.string()}}));
    ASSERT_TRUE(child) << child.error().message;
    // Reports alternate "answer", "stored": the kill comes as the answer to keep does.
    const auto ended = testing::kill_at_report(*child, 2 * (kill % 3));
    ASSERT_TRUE(ended.killed);
    ASSERT_EQ(ended.failure, "");
    const std::size_t now = fixtures::check_saved_screenshots(folder());
    EXPECT_GE(now, kept + kill % 3);
    kept = now;
  }
  // Started again on the folder, the screen context keeps its next decision beside the others.
  auto runtime = make_runtime();
  EXPECT_TRUE(decide(*runtime, "after-restart", 99, 0));
  EXPECT_EQ(fixtures::check_saved_screenshots(folder()), kept + 1);
  auto references = visual::load_visual_references(folder());
  ASSERT_TRUE(references);
  EXPECT_EQ(references->back().transcript_id, "after-restart");
}

}  // namespace
}  // namespace quorvil::visual_commands
