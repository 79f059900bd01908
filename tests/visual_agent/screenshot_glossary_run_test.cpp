// The screenshot glossary's steps before it asks the agent server anything: a meeting without
// screenshots or with none readable ends without a document, a job that may not be sent
// images is refused with the configuration's text, and the cache key names the prompt, the
// model and every candidate.
#include "visual_agent/screenshot_glossary.h"

#include <gtest/gtest.h>

#include "core/sha256.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "visual/glossary_terms.h"
#include "visual/visual_fixtures.h"
#include "visual_commands/review_fixture.h"

namespace quorvil::visual_agent {
namespace {

namespace fs = std::filesystem;
using visual_commands::fixtures::png_of;
using visual_commands::fixtures::reference_to;
using visual_commands::fixtures::write_text;

// Works on a bare folder, with no server behind it: the tests check how a run ends before any
// request is made. References are written with file names taken from the content's hash, and
// results are read back from the diagnostics.
class ScreenshotGlossaryRunTest : public ::testing::Test {
 protected:
  // References to files of these bytes.
  void add_screenshots(const std::vector<std::string>& contents) {
    std::vector<visual::VisualReference> references;
    for (std::size_t i = 0; i < contents.size(); ++i) {
      const std::string name = core::sha256_hex(contents[i]) + ".png";
      write_text(m_dir.path() / name, contents[i]);
      references.push_back(reference_to(name, "l" + std::to_string(i), 1000 + i));
    }
    write_text(m_dir.path() / "references.json", *visual::serialize_visual_reference(references));
  }
  // The default service is an empty one, enough for runs that end before the agent is needed. A
  // failed Result is an error, while a good Result holding an empty optional means there is no
  // document.
  core::Result<std::optional<vocabulary::ParsedFile>> run(agent::OpencodeAgentService service = {}) {
    return quorvil::testing::run(run_screenshot_glossary(m_dir.path(), std::move(service)));
  }
  std::vector<std::string> events() {
    std::vector<std::string> named;
    // Name and details are joined into one string, so a single comparison covers the event, its
    // details and its place in the order.
    for (const auto& line : visual::fixtures::diagnostics_lines(m_dir.path())) named.push_back(line.event + line.details.dump());
    return named;
  }

  quorvil::testing::TempDir m_dir;
  quorvil::testing::ScopedEnv m_prompts{"OPENCODE_PROMPTS_DIR",
                                        (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string()};
  visual::fixtures::DiagnosticsMode m_full{true};
};

TEST_F(ScreenshotGlossaryRunTest, NoScreenshotOrNoReadableOneGivesNoDocument) {
  // The folder does not even hold a references.json yet; a missing list counts as zero screenshots
  // and is no error.
  auto none = run();
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(*none);
  EXPECT_EQ(events(), (std::vector<std::string>{R"(glossary_started{"retained_unique_images":0})",
                                                R"(glossary_completed{"reason":"no_images","terms":0})"}));

  // Without this the two events of the first run would still be in the file and the count below
  // would be 6 instead of 4.
  fs::remove(m_dir.path() / "diagnostics.jsonl");
  // Both files exist under names that match their bytes, so they count as 2 retained images.
  // Neither can be decoded, and the selection comes out empty.
  add_screenshots({"not a png", "nor this"});
  auto unreadable = run();
  ASSERT_TRUE(unreadable) << unreadable.error().message;
  EXPECT_FALSE(*unreadable);
  const auto logged = events();
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[0], R"(glossary_started{"retained_unique_images":2})");
  // Only the start is compared, so the details logged with the prompt can change without breaking
  // this test.
  EXPECT_TRUE(logged[1].starts_with("glossary_prompt"));
  EXPECT_EQ(logged[2], R"(glossary_images_selected{"image_count":0,"image_files":[]})");
  EXPECT_EQ(logged[3], R"(glossary_completed{"reason":"no_valid_images","terms":0})");
  EXPECT_FALSE(fs::exists(m_dir.path() / "glossary.json"));
}

TEST_F(ScreenshotGlossaryRunTest, AJobThatMayNotSeeImagesIsRefused) {
  // One readable image keeps the run from ending early for lack of screenshots, so the refusal is
  // what decides the outcome.
  add_screenshots({png_of(40, 30, 9)});
  // Two ways to be refused: the first service carries a configuration error, which is passed on
  // behind a fixed prefix, and the second has a job profile left at its defaults, which does not
  // allow images.
  agent::OpencodeAgentService broken;
  broken.config_error = "Configure the Quorvil screenshot_terminology job profile";
  agent::OpencodeAgentService blind;
  blind.job_profile = sidecars::ResolvedJobProfile{.version = "v", .job = "screenshot_terminology", .profile = {}, .relay_base = ""};
  for (const auto& [service, error] : std::vector<std::pair<agent::OpencodeAgentService, std::string>>{
           {broken, "Invalid configuration: Configure the Quorvil screenshot_terminology job profile"},
           {blind, "Invalid configuration: This task uses screenshots, but the Quorvil screenshot_terminology profile has "
                   "image input disabled. Enable image input for this job with an image-capable model in Quorvil job "
                   "profiles."}}) {
    auto refused = run(service);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, error);
  }
  EXPECT_FALSE(fs::exists(m_dir.path() / "glossary.json"));
}

TEST_F(ScreenshotGlossaryRunTest, TheKeyNamesThePromptTheModelAndEveryCandidate) {
  agent::OpencodeAgentService legacy;
  // The name holds a quote and a backslash on purpose. The identity writes them escaped, as \" and
  // \\, inside Some("..."), and a part that is not set appears as None.
  legacy.model = R"(openai/gpt "4\o)";
  EXPECT_EQ(glossary_model_identity(legacy), R"(legacy:Some("openai/gpt \"4\\o"):None)");
  const std::vector<visual::VisualReference> two = {reference_to(std::string(64, 'a') + ".png", "l"),
                                                    reference_to(std::string(64, 'b') + ".png", "l")};
  // The hash runs over a fixed prefix, the given text and then the file names in list order,
  // joined without separators. Only the names go in, so these references need no files behind
  // them.
  EXPECT_EQ(visual::glossary_snapshot_key("prompt\nlegacy:None:None", two),
            core::sha256_hex("screenshot-glossary-v1-1600prompt\nlegacy:None:None" + two[0].image_file + two[1].image_file));
  auto three = two;
  three.push_back(reference_to(std::string(64, 'c') + ".png", "l"));
  // One more candidate gives a new key, and so does another prompt with the same candidates;
  // either way terms cached under the old key no longer match.
  EXPECT_NE(visual::glossary_snapshot_key("p", three), visual::glossary_snapshot_key("p", two));
  EXPECT_NE(visual::glossary_snapshot_key("p", two), visual::glossary_snapshot_key("q", two));
}

}  // namespace
}  // namespace quorvil::visual_agent
