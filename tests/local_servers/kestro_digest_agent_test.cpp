// The companion's digest through the agent server the program starts from the key file, with
// model_peer as the model: what the model is asked and what the companion is answered (a
// blank answer, or a reply that ended with the model's refusal, is no digest).
#include <gtest/gtest.h>

#include "local_servers/kestro_routes.h"
#include "support/agent_sidecar.h"
#include "support/command_harness.h"
#include "support/pipeline_model.h"
#include "support/profile_peer.h"
#include "support/run_task.h"

namespace quorvil::local_servers {
namespace {

using core::Json;

class KestroDigestAgentTest : public testing::ProgramAgentTest {
 protected:
  void TearDown() override {
    testing::stop_program_agent_servers();
    ProgramAgentTest::TearDown();
  }
  testing::CommandHarness harness;
};

TEST_F(KestroDigestAgentTest, TheKeyFilesAgentWritesTheDigestFromTheBody) {
  testing::PipelineModel model(root / "api_keys.toml");
  testing::script_replies(model.peer(),
                          Json::array({{{"contains", "kestrel"}, {"text", "\n\nKestrel day: budget agreed."}},
                                       {{"contains", "marmot"}, {"text", " \n\t "}},
                                       {{"contains", "osprey"}, {"status", 400}, {"message", "Was there a typo in the url"}}}));
  const KestroRoutes routes{harness.app()};
  const Json body = {{"sessions", {{{"id", "m1"}, {"summary", "kestrel"}}}}, {"profile", {{"role", "lead"}}}};
  auto digest = testing::run(kestro_digest(body, routes), std::chrono::seconds(180));
  ASSERT_TRUE(digest) << digest.error().message;
  EXPECT_EQ(*digest, Json({{"summary", "\n\nKestrel day: budget agreed."}}));
  const auto prompts = model.prompts();
  ASSERT_FALSE(prompts.empty());
  EXPECT_EQ(prompts.back(), kestro_digest_prompt(body).value());
  EXPECT_TRUE(prompts.back().ends_with(R"({"profile":{"role":"lead"},"sessions":[{"id":"m1","summary":"kestrel"}]})"))
      << prompts.back();

  for (const char* note : {"marmot", "osprey"}) {
    SCOPED_TRACE(note);
    auto failed = testing::run(kestro_digest(Json{{"note", note}}, routes), std::chrono::seconds(180));
    ASSERT_FALSE(failed) << core::to_compact_json(*failed);
    EXPECT_EQ(failed.error().message, "digest generation failed");
  }
}

}  // namespace
}  // namespace quorvil::local_servers
