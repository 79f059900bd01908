// The final review of a meeting against the model peer: the automatic screenshots sent in one
// group (the manual one never), "review.json" as written, the cache answering a second run,
// a signed-out run keeping its candidates as failures, the run's deadline, a failed write
// leaving the old file, and the one update event of every run.
#include "visual_commands/screenshot_review.h"

#include <gtest/gtest.h>

#include "storage/file_system_seam.h"
#include "support/run_task.h"
#include "visual/review_results.h"
#include "visual/visual_status.h"
#include "visual_commands/group_review_run.h"
#include "visual_commands/review_fixture.h"
#include "visual_commands/screenshot_review_prompt.h"

namespace quorvil::visual_commands {
namespace {

namespace fs = std::filesystem;

// Builds a transcript line with just an id, a time and a text, leaving its other fields at their
// defaults.
storage::TranscriptLine spoken(std::string id, std::uint64_t at, std::string text) {
  storage::TranscriptLine line;
  line.id = std::move(id);
  line.timestamp = at;
  line.text = std::move(text);
  return line;
}

// Compares the whole text, so an edit to the template under resources must also be made in the
// compiled-in copy, and the other way round.
TEST(ScreenshotReviewPromptTest, TheCompiledInCopyEqualsTheShippedFile) {
  EXPECT_EQ(fixtures::read_text(fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts" /
                                std::string(kScreenshotReviewTemplateName)),
            screenshot_review_document());
}

// Each test starts signed out with three referenced images and two transcript lines. A test that
// needs an answer from the model has to call `sign_in` and script the peer before it calls
// `review`.
class ScreenshotReviewRunTest : public fixtures::ScreenshotReviewTest {
 protected:
  ScreenshotReviewRunTest() {
    m_chart = add_image(fixtures::png_of(64, 48, 20));
    m_desk = add_image(fixtures::png_of(64, 48, 40));
    m_manual = add_image(fixtures::png_of(64, 48, 60));
    // The id "manual:1" marks the third reference as the manual one. Its time of 1500 lies between
    // the other two, so it is not left out merely for coming first or last.
    write_references({fixtures::reference_to(m_chart, "l1", 1000, "the chart"),
                      fixtures::reference_to(m_desk, "l2", 2000, "budget"),
                      fixtures::reference_to(m_manual, "manual:1", 1500, "")});
  }

  // The relay answers the chart relevant after sentence 2 and the desk irrelevant.
  void script_verdicts(const std::string& protocol = "responses") {
    const std::string verdicts = R"({"reviews":[{"image_file":")" + m_chart +
                                 R"(","relevance":"relevant","duplicate_of":null,"position":2,"reason":"shows it"},{"image_file":")" +
                                 m_desk + R"(","relevance":"irrelevant","duplicate_of":null,"position":null,"reason":"desk"}]})";
    // The verdicts are JSON text carried as a string inside the protocol's own JSON. "responses"
    // nests it in an output message's content parts, the other protocol in the first choice's
    // message.
    core::Json answer = protocol == "responses"
                            ? core::Json{{"status", "completed"},
                                         {"output", {{{"type", "message"}, {"role", "assistant"},
                                                      {"content", {{{"type", "output_text"}, {"text", verdicts}}}}}}}}
                            : core::Json{{"choices", {{{"message", {{"content", verdicts}}}}}}};
    script_review(protocol, {{{"json", answer}}});
  }
  // Drops whatever the run returns, so tests judge it by review.json, the events and the peer's
  // requests. Tests that need the error itself call `run_image_review`.
  void review(ReviewLimits limits = {}) {
    quorvil::testing::run(review_session_screenshots(m_harness.app(), "m1", m_lines, limits));
  }
  std::string review_file() { return fixtures::read_text(folder("m1") / "review.json"); }
  std::vector<core::Json> events(std::string_view name) { return visual::fixtures::events_named(folder("m1"), name); }

  std::string m_chart, m_desk, m_manual;
  ReviewLines m_lines = std::make_shared<const std::vector<storage::TranscriptLine>>(std::vector{
      spoken("l1", 0, "We look at the chart. It rises."), spoken("l2", 1500, "Next the budget.")});
};

TEST_F(ScreenshotReviewRunTest, TheAutomaticScreenshotsAreReviewedInOneGroupOfEitherProtocol) {
  sign_in();
  for (const std::string protocol : {"responses", "chat_completions"}) {
    SCOPED_TRACE(protocol);
    // Clears the requests of the previous pass, so that the body count below is that of one
    // protocol.
    quorvil::testing::reset_peer(m_peer);
    // Without a stored file the second pass has no verdicts to reuse and must ask the model again.
    // The event log is not cleared, so the checks after the loop see both passes.
    fs::remove(folder("m1") / "review.json");
    script_verdicts(protocol);
    review();
    const auto bodies = relay_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The product server on this machine is the only address configured: the images reached
    // nothing but the image review relay there.
    for (const auto& request : quorvil::testing::peer_requests(m_peer)) {
      if (request["body"].get<std::string>().find("data:image/") == std::string::npos) continue;
      EXPECT_EQ(request["path"], fixtures::image_review_relay_path(protocol == "responses" ? "responses" : "chat/completions"));
    }
    const auto& parts = (protocol == "responses" ? bodies[0]["input"] : bodies[0]["messages"])[0]["content"];
    // One leading part, then a name and an image for each candidate: 1 + 2 * 2 = 5, which puts the
    // names at 1 and 3. A third image would make it 7.
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[1]["text"], "image_file: " + m_chart);
    EXPECT_EQ(parts[3]["text"], "image_file: " + m_desk);
    // Searches the entire request for the manual image's name without its ending, so a mention in
    // the prompt text would fail too.
    EXPECT_EQ(bodies[0].dump().find(m_manual.substr(0, 64)), std::string::npos);

    const std::string written = review_file();
    // The key is taken from the file because only its length is known beforehand. Using it for
    // both entries below also checks that images reviewed in one group share one key.
    const auto key = core::parse_json(written).value()[0]["key"].get<std::string>();
    ASSERT_EQ(key.size(), 64u);
    // Position 2 picks the second sentence, "It rises.", which starts at offset 22 because "We
    // look at the chart. " is 22 units long. The irrelevant entry has null placement fields and no
    // `placementStartUtf16` at all. The text is compared exactly, so field order and spacing
    // count.
    EXPECT_EQ(written, R"([{"imageFile":")" + m_chart + R"(","key":")" + key +
                           R"(","relevance":"relevant","transcriptId":"l1","transcriptText":"We look at the chart. It rises.","placementText":"It rises.","placementStartUtf16":22,"placementError":null,"reason":"shows it"},{"imageFile":")" +
                           m_desk + R"(","key":")" + key +
                           R"(","relevance":"irrelevant","transcriptId":null,"transcriptText":null,"placementText":null,"placementError":null,"reason":"desk"}])");
  }
  EXPECT_EQ(events_named(visual::kVisualContextUpdatedEvent).size(), 2u);
  const auto completed = events("review_completed");
  ASSERT_FALSE(completed.empty());
  EXPECT_EQ(completed.back()["relevant"], 1);
  EXPECT_EQ(completed.back()["irrelevant"], 1);
  EXPECT_EQ(events("review_manual_bypass").back()["unique_manual_images"], 1);
  // Two candidates fit in one group of up to five.
  EXPECT_EQ(events("review_batch_configuration").back().dump(), R"({"concurrency":2,"group_size":5,"groups":1})");
  const auto started = events("review_request_started");
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0]["image_count"], 2);
  EXPECT_EQ(events("review_request_finished").back()["success"], true);
}

TEST_F(ScreenshotReviewRunTest, AnUnchangedMeetingIsAnsweredFromTheStoredVerdicts) {
  sign_in();
  script_verdicts();
  review();
  const std::string first = review_file();
  review();
  EXPECT_EQ(relay_bodies().size(), 1u);
  EXPECT_EQ(review_file(), first);
  // The hit is logged once for the group of two, while candidates are logged in each run: 2 + 2 =
  // 4.
  EXPECT_EQ(events("review_cache_hit").size(), 1u);
  EXPECT_EQ(events("review_candidate").size(), 4u);
}

TEST_F(ScreenshotReviewRunTest, ASignedOutRunKeepsItsCandidatesAsFailures) {
  review();
  // The key is empty because the run failed before a group got one.
  EXPECT_EQ(review_file(), R"([{"imageFile":")" + m_chart +
                               R"(","key":"","relevance":"failed","transcriptId":null,"transcriptText":null,"placementText":null,"placementError":null,"reason":"Sign in to review screenshots"},{"imageFile":")" +
                               m_desk +
                               R"(","key":"","relevance":"failed","transcriptId":null,"transcriptText":null,"placementText":null,"placementError":null,"reason":"Sign in to review screenshots"}])");
  EXPECT_EQ(events_named(visual::kVisualContextUpdatedEvent).size(), 1u);
  EXPECT_EQ(events("review_failed").back().dump(), R"({"recovery":"keep_candidates","stage":"preflight_or_persistence"})");
  // A later good verdict is never replaced by a failure.
  sign_in();
  script_verdicts();
  review();
  // With the token gone the third run fails like the first, but now it finds stored verdicts, and
  // the chart has to stay relevant.
  ASSERT_TRUE(m_auth->token_store->remove());
  review();
  const auto stored = visual::load_reviews(folder("m1"));
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].relevance, visual::Relevance::Relevant);
  EXPECT_FALSE(events("review_cache_preserved").empty());
}

TEST_F(ScreenshotReviewRunTest, APassedDeadlineFailsTheGroupAtItsFirstWait) {
  sign_in();
  script_verdicts();
  // An answer is scripted, so the missing request is due to the zero budget alone. The start event
  // is still logged, and the failures carry a full key because their group was already formed.
  review({.request_timeout = std::chrono::seconds(45), .run_budget = std::chrono::milliseconds(0)});
  EXPECT_TRUE(relay_bodies().empty());
  EXPECT_EQ(events("review_request_started").size(), 1u);
  EXPECT_TRUE(events("review_request_finished").empty());
  for (const auto& review : visual::load_reviews(folder("m1"))) {
    EXPECT_EQ(review.relevance, visual::Relevance::Failed);
    EXPECT_EQ(review.reason, kReviewTimeBudgetReached);
    EXPECT_EQ(review.key.size(), 64u);
  }
}

TEST_F(ScreenshotReviewRunTest, ADeadlineThatPassesWhileTheModelThinksAbandonsTheRequest) {
  sign_in();
  script_review("responses", {{{"hold", "thinking"}, {"json", core::Json::object()}}});
  // The budget of 300 ms ends long before the request's own 60 seconds, so it is the run's
  // deadline that stops the wait.
  review({.request_timeout = std::chrono::seconds(60), .run_budget = std::chrono::milliseconds(300)});
  // Released only after the review has returned, so the answer cannot arrive in time.
  quorvil::testing::release_held_answers(m_peer, "thinking");
  EXPECT_TRUE(events("review_request_finished").empty());
  const auto stored = visual::load_reviews(folder("m1"));
  ASSERT_EQ(stored.size(), 2u);
  for (const auto& review : stored) EXPECT_EQ(review.reason, kReviewTimeBudgetReached);
}

TEST_F(ScreenshotReviewRunTest, OnlyLocalPlainAddressesAreAccepted) {
  // Signed in first, so that the address and not the missing sign-in is what fails the run.
  sign_in();
  for (const auto& [base, error] : std::vector<std::pair<std::string, std::string>>{
           {"http://192.168.1.4:8123", std::string(kReviewRequiresHttps)}, {"not a url", std::string(kInvalidQuorvilUrl)}}) {
    auto keys = settings::default_app_config();
    keys.asr.elevenlabs.server_base_url = base;
    settings::install_self_check_api_keys(keys);
    auto run = quorvil::testing::run(run_image_review(m_harness.app(), "m1", m_lines));
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().message, error);
  }
}

// A disk on which the next replacements of one file fail before they land.
class FailingRenames : public storage::FileSystemSeam {
 public:
  FailingRenames(std::string name, int count) : m_name(std::move(name)), m_count(count) {}
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    // Matches the target's file name, so replacements of other files go through. Failing before
    // the real rename leaves the existing target untouched.
    if (to.filename() == m_name && m_count > 0) {
      --m_count;
      return std::make_error_code(std::errc::no_space_on_device);
    }
    return storage::FileSystemSeam::rename(from, to);
  }

 private:
  std::string m_name;
  int m_count;
};

TEST_F(ScreenshotReviewRunTest, AFailedWriteLeavesTheOldFileAndTheCandidatesAreKeptAsFailures) {
  sign_in();
  script_verdicts();
  fixtures::write_text(folder("m1") / "review.json", "[]");
  {
    // The inner scope takes this disk away before the second one is installed.
    FailingRenames disk("review.json", 1);
    storage::ScopedFileSystemSeam seam(disk);
    auto run = quorvil::testing::run(run_image_review(m_harness.app(), "m1", m_lines));
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().message, "Could not save visual-context file");
  }
  EXPECT_EQ(review_file(), "[]");
  // Through the entry the verdicts of the failed write are lost and the recovery keeps the
  // candidates as failures of that write.
  FailingRenames disk("review.json", 1);
  storage::ScopedFileSystemSeam seam(disk);
  review();
  const auto stored = visual::load_reviews(folder("m1"));
  ASSERT_EQ(stored.size(), 2u);
  for (const auto& review : stored) {
    EXPECT_EQ(review.relevance, visual::Relevance::Failed);
    EXPECT_EQ(review.reason, "Could not save visual-context file");
    EXPECT_EQ(review.key, "");
  }
  // Both runs asked the model, since the first stored nothing to reuse.
  EXPECT_EQ(relay_bodies().size(), 2u);
  // Only the run through `review` announces an update; the direct call to `run_image_review` adds
  // none.
  EXPECT_EQ(events_named(visual::kVisualContextUpdatedEvent).size(), 1u);
}

}  // namespace
}  // namespace quorvil::visual_commands
