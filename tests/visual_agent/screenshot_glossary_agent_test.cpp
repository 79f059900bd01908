// The screenshot glossary through the agent server the program starts, with the fake model
// behind the relay: the transcript correction of a meeting without attached files sends the
// prepared screenshots with the glossary prompt, caches the terms in "glossary.json", hands
// them to its own prompt as one document, and a second correction asks the model nothing
// about the screenshots.
#include <gtest/gtest.h>

#include "meeting_vocabulary/correction_job.h"
#include "storage/storage_root.h"
#include "support/agent_sidecar.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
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

constexpr std::string_view kGlossaryMark = "screenshots taken during a meeting";
constexpr std::string_view kCorrectionMark = "for misspelled names and terms";

class ScreenshotGlossaryAgentTest : public testing::ProgramAgentTest {
 protected:
  fs::path folder() const { return root / "sessions" / "m1" / "data" / "visual-context"; }

  // Seven screenshots of different content, the references to them.
  void add_screenshots() {
    std::vector<visual::VisualReference> references;
    for (int i = 0; i < 7; ++i) {
      const std::string png = png_of(320 + 40 * i, 200, static_cast<std::uint8_t>(30 * i), i % 2 == 1);
      const std::string name = core::sha256_hex(png) + ".png";
      write_text(folder() / name, png);
      references.push_back(reference_to(name, "l" + std::to_string(i), 1000 + i));
    }
    write_text(folder() / "references.json", *visual::serialize_visual_reference(references));
  }

  core::Result<std::vector<vocabulary::CorrectionNote>> correct() {
    meeting_vocabulary::CorrectionJobInput input{"m1", "Ana: clawbench and the payrol API\n", {}, false,
                                                 std::nullopt, std::nullopt};
    meeting_vocabulary::CorrectionJobSeams seams{.root = storage::StorageRoot::fixed(root / "sessions"),
                                                 .exchange = meeting_vocabulary::agent_correction_exchange(*service, std::nullopt),
                                                 .glossary = screenshot_glossary_of(*service),
                                                 .glossary_limit = meeting_vocabulary::kScreenshotGlossaryLimit,
                                                 .wait = {}};
    return testing::run(meeting_vocabulary::generate_correction_notes(std::move(input), std::move(seams)),
                        std::chrono::seconds(120));
  }

  // The bodies of the model requests holding this text.
  std::vector<std::string> asked(const testing::PeerProcess& model, std::string_view mark) {
    std::vector<std::string> bodies;
    for (const auto& request : testing::peer_requests(model)) {
      const auto body = request["body"].get<std::string>();
      if (body.find(mark) != std::string::npos) bodies.push_back(body);
    }
    return bodies;
  }
};

TEST_F(ScreenshotGlossaryAgentTest, TheTermsOfTheScreenshotsReachTheCorrectionOnce) {
  testing::ScopedEnv prompts("OPENCODE_PROMPTS_DIR",
                             (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
  visual::fixtures::DiagnosticsMode full(true);
  auto model = testing::start_profile_peer();
  service = relay_service(model.port());
  testing::script_replies(model, core::Json::array({{{"contains", std::string(kGlossaryMark)}, {"text", R"(["Clawbench","Payroll API"])"}},
                                                    {{"contains", std::string(kCorrectionMark)}, {"text", "[]"}}}));
  add_screenshots();
  ASSERT_TRUE(correct());

  const auto glossary_requests = asked(model, kGlossaryMark);
  ASSERT_EQ(glossary_requests.size(), 1u);
  auto candidates = visual::collect_glossary_candidates(folder()).value();
  const auto prepared = prepare_glossary_images(folder(), candidates).value();
  ASSERT_FALSE(prepared.empty());
  ASSERT_LE(prepared.size(), kMaxGlossaryImages);
  std::size_t sent = 0;
  for (std::size_t at = 0; (at = glossary_requests[0].find("data:image/png;base64,", at)) != std::string::npos; ++at) ++sent;
  EXPECT_EQ(sent, prepared.size());
  for (const auto& image : prepared) EXPECT_NE(glossary_requests[0].find(image.url), std::string::npos);

  const std::string cache = visual_commands::fixtures::read_text(folder() / "glossary.json");
  EXPECT_TRUE(cache.starts_with(R"({"key":")"));
  EXPECT_TRUE(cache.ends_with(R"(","terms":["Clawbench","Payroll API"]})"));
  const auto corrections = asked(model, kCorrectionMark);
  ASSERT_EQ(corrections.size(), 1u);
  EXPECT_NE(corrections[0].find("Screenshot terminology (fallible visual evidence; not spoken content)"), std::string::npos);
  EXPECT_NE(corrections[0].find("Payroll API"), std::string::npos);

  ASSERT_TRUE(correct());
  EXPECT_EQ(asked(model, kGlossaryMark).size(), 1u);
  EXPECT_EQ(asked(model, kCorrectionMark).size(), 2u);
  EXPECT_EQ(visual::fixtures::events_named(folder(), "glossary_cache_hit").size(), 1u);
  EXPECT_EQ(visual::fixtures::events_named(folder(), "glossary_completed").back()["persisted"], true);
}

}  // namespace
}  // namespace quorvil::visual_agent
