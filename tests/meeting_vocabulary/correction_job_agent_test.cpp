// The transcript correction job through the agent server the program starts, with the fake
// model behind the relay answering the correction prompt with fenced notes.
#include <gtest/gtest.h>

#include "meeting_vocabulary/correction_job.h"
#include "storage/storage_root.h"
#include "support/agent_sidecar.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/scoped_env.h"

namespace quorvil::meeting_vocabulary {
namespace {

namespace fs = std::filesystem;

// The service and root used below are inherited members; this class only gives the tests their own
// name.
class CorrectionJobAgentTest : public testing::ProgramAgentTest {};

TEST_F(CorrectionJobAgentTest, TheModelsFencedNotesComeBack) {
  // Set before the model and the service are made and held until the test ends, so what is started
  // in between sees the repository's prompts.
  testing::ScopedEnv prompts("OPENCODE_PROMPTS_DIR",
                             (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
  auto model = testing::start_profile_peer();
  // The relay needs the port of the fake model, so the model has to be started first.
  service = relay_service(model.port());
  // The reply is chosen by a phrase in the prompt. If the wording of the correction prompt
  // changes, this phrase must change with it, or the scripted answer is not used.
  testing::script_replies(
      model, core::Json::array({{{"contains", "for misspelled names and terms"},
                                 {"text", "```json\n[{\"original\":\"cloudbench\",\"corrected\":\"Clawbench\","
                                          "\"reason\":\"deck\",\"vocabulary\":\"term\"}]\n```"}}}));
  vocabulary::ParsedFile deck;
  deck.source_path = "/docs/deck.pptx";
  deck.file_name = "deck.pptx";
  deck.pages = {{1, "Launch", "Clawbench ships on Monday"}};
  deck.quality = vocabulary::ParseQuality::FlatText;
  CorrectionJobInput input{"m1", "Ana: cloudbench ships on monday\n", {deck}, true, std::nullopt, std::nullopt};
  // Only the exchange is a real one. The empty glossary means that no screenshot terms are
  // collected, and the deck is the only reference.
  CorrectionJobSeams seams{.root = storage::StorageRoot::fixed(root / "sessions"),
                           .exchange = agent_correction_exchange(*service, std::nullopt),
                           .glossary = {},
                           .glossary_limit = kScreenshotGlossaryLimit,
                           .wait = {}};
  // The generous limit leaves time for a real agent process to start and answer.
  auto notes = testing::run(generate_correction_notes(std::move(input), std::move(seams)), std::chrono::seconds(180));
  ASSERT_TRUE(notes) << notes.error().message;
  ASSERT_EQ(notes->size(), 1U);
  EXPECT_EQ((*notes)[0].original, "cloudbench");
  EXPECT_EQ((*notes)[0].corrected, "Clawbench");
  EXPECT_EQ((*notes)[0].vocabulary, vocabulary::NoteVocabularyKind::Term);
}

}  // namespace
}  // namespace quorvil::meeting_vocabulary
