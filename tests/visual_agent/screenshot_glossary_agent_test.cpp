// The screenshot glossary through the agent server the program starts, with the fake model
// behind the relay (one server for the suite): the transcript correction of a meeting without
// attached files sends the prepared screenshots with the glossary prompt, caches the terms in
// "glossary.json", hands them to its own prompt as one document, and a second correction asks
// the model nothing about the screenshots; a run refused, past its limit, whose write fails or
// whose screenshots change while the model answers leaves the cache as it was.
#include <gtest/gtest.h>

#include <future>

#include "meeting_vocabulary/correction_job.h"
#include "storage/file_system_seam.h"
#include "storage/storage_root.h"
#include "support/agent_sidecar.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/wait.h"
#include "visual/glossary_terms.h"
#include "visual/visual_fixtures.h"
#include "visual_agent/screenshot_glossary.h"
#include "visual_commands/review_fixture.h"

namespace quorvil::visual_agent {
namespace {

namespace fs = std::filesystem;
using visual_commands::fixtures::png_of;
using visual_commands::fixtures::reference_to;
using visual_commands::fixtures::write_text;

// Each mark is a piece of one prompt's text. The scripted model picks its reply by it and the
// tests sort the recorded requests by it, so if a prompt's wording loses its mark, the constant
// must follow.
constexpr std::string_view kGlossaryMark = "screenshots taken during a meeting";
constexpr std::string_view kCorrectionMark = "for misspelled names and terms";

class ScreenshotGlossaryAgentTest : public testing::ProgramAgentTest {
 protected:
  bool shares_server() const override { return true; }
  void SetUp() override {
    // The base class has to be set up first. The relay step fills m_model, and the assertion ends
    // the setup if that fails, since model() dereferences the pointer without a check.
    ProgramAgentTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(relay_through_shared_model(m_model));
  }

  const testing::PeerProcess& model() const { return *m_model; }
  fs::path folder() const { return root / "sessions" / "m1" / "data" / "visual-context"; }

  // Seven screenshots of different content, the references to them.
  void add_screenshots() {
    std::vector<visual::VisualReference> references;
    for (int i = 0; i < 7; ++i) {
      // Width, shade and the last flag vary with i, so the seven contents and therefore their
      // hashed names differ. Widths run from 320 to 560 and the third argument from 0 to 180,
      // which fits its eight bits.
      const std::string png = png_of(320 + 40 * i, 200, static_cast<std::uint8_t>(30 * i), i % 2 == 1);
      const std::string name = core::sha256_hex(png) + ".png";
      write_text(folder() / name, png);
      references.push_back(reference_to(name, "l" + std::to_string(i), 1000 + i));
    }
    // The list is written after the images, so every name in it already has its file.
    write_text(folder() / "references.json", *visual::serialize_visual_reference(references));
  }

  // Runs a whole correction, with the glossary and the correction itself both going through the
  // same agent service and the storage root pointing at this test's folder. The glossary limit can
  // be shortened by a case; the 120 seconds are given to the task runner separately.
  core::Result<std::vector<vocabulary::CorrectionNote>> correct(
      std::chrono::milliseconds glossary_limit = meeting_vocabulary::kScreenshotGlossaryLimit) {
    meeting_vocabulary::CorrectionJobInput input{"m1", "Ana: clawbench and the payrol API\n", {}, false,
                                                 std::nullopt, std::nullopt};
    meeting_vocabulary::CorrectionJobSeams seams{.root = storage::StorageRoot::fixed(root / "sessions"),
                                                 .exchange = meeting_vocabulary::agent_correction_exchange(*service, std::nullopt),
                                                 .glossary = screenshot_glossary_of(*service),
                                                 .glossary_limit = glossary_limit,
                                                 .wait = {}};
    return testing::run(meeting_vocabulary::generate_correction_notes(std::move(input), std::move(seams)),
                        std::chrono::seconds(120));
  }

  // The bodies of the model requests holding this text.
  std::vector<std::string> asked(const testing::PeerProcess& model, std::string_view mark) {
    // The peer's record is read anew on every call, so within a test the counts add up over
    // several corrections.
    std::vector<std::string> bodies;
    for (const auto& request : testing::peer_requests(model)) {
      const auto body = request["body"].get<std::string>();
      if (body.find(mark) != std::string::npos) bodies.push_back(body);
    }
    return bodies;
  }
  // The paths of the model requests holding this text.
  std::vector<std::string> paths_asked(std::string_view mark) {
    std::vector<std::string> paths;
    for (const auto& request : testing::peer_requests(model())) {
      if (request["body"].get<std::string>().find(mark) != std::string::npos) paths.push_back(request["path"]);
    }
    return paths;
  }
  const testing::PeerProcess* m_model = nullptr;
};

TEST_F(ScreenshotGlossaryAgentTest, TheTermsOfTheScreenshotsReachTheCorrectionOnce) {
  // Points the agent at the prompt files of the source tree. The variable has to stay set for
  // every correction in the test, hence a local that lives to its end.
  testing::ScopedEnv prompts("OPENCODE_PROMPTS_DIR",
                             (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
  visual::fixtures::DiagnosticsMode full(true);
  const auto& model = this->model();
  // Which reply is sent depends on the text of the request, not on the order of arrival: the
  // glossary prompt gets two terms, the correction prompt an empty list of notes.
  testing::script_replies(model, core::Json::array({{{"contains", std::string(kGlossaryMark)}, {"text", R"(["Clawbench","Payroll API"])"}},
                                                    {{"contains", std::string(kCorrectionMark)}, {"text", "[]"}}}));
  add_screenshots();
  ASSERT_TRUE(correct());

  const auto glossary_requests = asked(model, kGlossaryMark);
  ASSERT_EQ(glossary_requests.size(), 1u);
  // The expected images are worked out with the same two functions over the same folder, so the
  // test holds no fixed count that would break when the selection limits change.
  auto candidates = visual::collect_glossary_candidates(folder()).value();
  const auto prepared = prepare_glossary_images(folder(), candidates).value();
  ASSERT_FALSE(prepared.empty());
  ASSERT_LE(prepared.size(), kMaxGlossaryImages);
  std::size_t sent = 0;
  // Counts the image URLs in the one request body. The search resumes one character past each
  // match, and the loop ends when find returns npos.
  for (std::size_t at = 0; (at = glossary_requests[0].find("data:image/png;base64,", at)) != std::string::npos; ++at) ++sent;
  EXPECT_EQ(sent, prepared.size());
  for (const auto& image : prepared) EXPECT_NE(glossary_requests[0].find(image.url), std::string::npos);

  const std::string cache = visual_commands::fixtures::read_text(folder() / "glossary.json");
  // Only the two ends of the file are compared. The key between them is a hash that depends on the
  // prompt, the model and the screenshots, so it is not spelled out.
  EXPECT_TRUE(cache.starts_with(R"({"key":")"));
  EXPECT_TRUE(cache.ends_with(R"(","terms":["Clawbench","Payroll API"]})"));
  const auto corrections = asked(model, kCorrectionMark);
  ASSERT_EQ(corrections.size(), 1u);
  // Every address configured is on this machine; the images went only where the agent's
  // configured provider is asked.
  EXPECT_EQ(paths_asked("data:image/"), paths_asked(kCorrectionMark));
  EXPECT_NE(corrections[0].find("Screenshot terminology (fallible visual evidence; not spoken content)"), std::string::npos);
  EXPECT_NE(corrections[0].find("Payroll API"), std::string::npos);

  // Nothing about the screenshots changed, so the cached terms are used: the glossary count stays
  // at 1 while the correction count rises to 2.
  ASSERT_TRUE(correct());
  EXPECT_EQ(asked(model, kGlossaryMark).size(), 1u);
  EXPECT_EQ(asked(model, kCorrectionMark).size(), 2u);
  EXPECT_EQ(visual::fixtures::events_named(folder(), "glossary_cache_hit").size(), 1u);
  EXPECT_EQ(visual::fixtures::events_named(folder(), "glossary_completed").back()["persisted"], true);
}

// A glossary file of an earlier screenshot list, which no run here may replace.
constexpr std::string_view kEarlierCache =
    R"({"key":"0000000000000000000000000000000000000000000000000000000000000000","terms":["Earlier"]})";

// A disk on which replacing "glossary.json" fails before the new file lands.
class FailingGlossaryWrite : public storage::FileSystemSeam {
 public:
  // Only a rename onto the glossary file fails; everything else goes to the real file system, so
  // the rest of the run works as usual. As the rename is not carried out, the file already in
  // place keeps its content.
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    if (to.filename() == visual::kGlossaryFileName) return std::make_error_code(std::errc::no_space_on_device);
    return storage::FileSystemSeam::rename(from, to);
  }
};

TEST_F(ScreenshotGlossaryAgentTest, ARunThatCannotFinishFailsTheCorrectionAndKeepsTheCache) {
  testing::ScopedEnv prompts("OPENCODE_PROMPTS_DIR",
                             (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
  visual::fixtures::DiagnosticsMode full(true);
  add_screenshots();
  // What the model answers, how long the glossary may take, whether the disk fails, and the
  // message with which the correction must then end.
  struct Case {
    const char* name;
    core::Json reply;
    std::chrono::milliseconds limit;
    bool failing_disk;
    std::string_view error;
  };
  // A usable answer, so that the case with the failing disk gets all the way to saving before
  // anything goes wrong.
  const core::Json terms = {{"contains", std::string(kGlossaryMark)}, {"text", R"(["Clawbench"])"}};
  const std::vector<Case> cases = {
      {"tools refused",
       {{"contains", std::string(kGlossaryMark)}, {"status", 400}, {"message", "this job profile does not support tools"}},
       meeting_vocabulary::kScreenshotGlossaryLimit, false, kGlossaryToolsRefused},
      {"write refused", terms, meeting_vocabulary::kScreenshotGlossaryLimit, true, "Could not save visual-context file"},
      // Last: its held answer is let go only after the cases.
      {"past its limit", {{"contains", std::string(kGlossaryMark)}, {"hold", "slow"}, {"text", "[]"}},
       std::chrono::milliseconds(300), false, meeting_vocabulary::kScreenshotTerminologyTimedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases script a reply for the same mark, so the peer is reset before each one, and the
    // earlier cache is written again to give the final comparison a known start.
    testing::reset_peer(model());
    write_text(folder() / "glossary.json", kEarlierCache);
    testing::script_replies(model(), core::Json::array({c.reply}));
    // The disk is declared before the seam that refers to it, so it is destroyed after it. The
    // seam is installed only once the earlier cache is written, and taken away right after the run
    // so that the checks below use the real file system.
    FailingGlossaryWrite disk;
    std::optional<storage::ScopedFileSystemSeam> seam;
    if (c.failing_disk) seam.emplace(disk);
    auto corrected = correct(c.limit);
    seam.reset();
    ASSERT_FALSE(corrected);
    // The glossary's error comes through as the correction's own message, word for word.
    EXPECT_EQ(corrected.error().message, c.error);
    EXPECT_EQ(visual_commands::fixtures::read_text(folder() / "glossary.json"), kEarlierCache);
    const auto failed = visual::fixtures::events_named(folder(), "glossary_failed");
    ASSERT_FALSE(failed.empty());
    // The cases share one folder and its diagnostics grow from case to case, so the latest event
    // is the one that belongs to this run.
    EXPECT_EQ(failed.back()["error"], c.error);
    // A failed glossary ends the job before the correction prompt is sent; the model is not asked
    // to correct without the terms.
    EXPECT_TRUE(asked(model(), kCorrectionMark).empty());
  }
  // The answer is held until here, so the 300 milliseconds run out however fast the machine is.
  // Releasing it leaves no held request behind on the server the suite shares.
  testing::release_held_answers(model(), "slow");
}

TEST_F(ScreenshotGlossaryAgentTest, AScreenshotRemovedWhileTheModelAnswersDiscardsTheTerms) {
  testing::ScopedEnv prompts("OPENCODE_PROMPTS_DIR",
                             (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
  visual::fixtures::DiagnosticsMode full(true);
  add_screenshots();
  write_text(folder() / "glossary.json", kEarlierCache);
  testing::script_replies(model(), core::Json::array({{{"contains", std::string(kGlossaryMark)}, {"hold", "answering"},
                                                       {"text", R"(["Clawbench"])"}}}));
  // The correction blocks until the model answers, so it runs on its own thread while this one
  // changes the references.
  auto running = std::async(std::launch::async, [this] { return correct(); });
  // Once the model has the request, the run has already chosen its screenshots. A change made
  // earlier could just become part of that choice and nothing would be discarded.
  ASSERT_TRUE(testing::wait_until([&] { return asked(model(), kGlossaryMark).size() == 1; }, std::chrono::seconds(60)));
  auto references = visual::load_visual_references(folder()).value();
  // Only the list loses its last entry; the image file itself stays in the folder.
  references.pop_back();
  write_text(folder() / "references.json", *visual::serialize_visual_reference(references));
  // The shortened list must be on disk before the answer is let go, or the run could finish
  // without seeing the change.
  testing::release_held_answers(model(), "answering");
  // Without the terms and without attached files the correction has nothing to go by.
  const auto corrected = running.get();
  ASSERT_FALSE(corrected);
  EXPECT_EQ(corrected.error().message, meeting_vocabulary::kNoParseableContext);
  EXPECT_EQ(visual_commands::fixtures::read_text(folder() / "glossary.json"), kEarlierCache);
  const auto changed = visual::fixtures::events_named(folder(), "glossary_snapshot_changed");
  // A changed list is logged as a discard and not as a glossary failure: the correction goes on
  // without the terms and stops for its own reason.
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].dump(), R"({"action":"discard"})");
  EXPECT_TRUE(visual::fixtures::events_named(folder(), "glossary_failed").empty());
  EXPECT_TRUE(asked(model(), kCorrectionMark).empty());
}

}  // namespace
}  // namespace quorvil::visual_agent
