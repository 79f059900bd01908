// The skill tools through the command bridge: the catalogue read from QUORVIL_SKILLS_DIR at
// set-up, listed by task type, and the arguments the bridge refuses or passes on.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/tool_registry_setup.h"
#include "support/command_harness.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::app {
namespace {

class SkillToolCommandsTest : public ::testing::Test {
 protected:
  SkillToolCommandsTest() {
    testing::write_file(m_dir.path() / "decks" / "SKILL.md", "# Decks\ntask_type: pptx\n");
    testing::write_file(m_dir.path() / "both" / "SKILL.md", "---\ndescription: two kinds\n---\ntaskType: docx, code\n");
    testing::ScopedEnv env("QUORVIL_SKILLS_DIR", m_dir.path().string());
    m_setup = build_mcp_server(settings::default_app_config());
    m_harness.states().manage(m_setup.state);
  }
  // The ids listed, sorted (the catalogue has no order of its own).
  std::vector<std::string> listed(const core::Json& payload) {
    auto answer = m_harness.call("mcp_skills_list", payload);
    EXPECT_TRUE(answer && answer->ok);
    std::vector<std::string> ids;
    if (!answer) return ids;
    EXPECT_EQ(answer->value["success"], true);
    for (const auto& skill : answer->value["content"]["skills"]) ids.push_back(skill["id"]);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  testing::TempDir m_dir;
  ToolRegistrySetup m_setup;
  testing::CommandHarness m_harness;
};

TEST_F(SkillToolCommandsTest, ListsByTaskType) {
  using Ids = std::vector<std::string>;
  const struct {
    core::Json payload;
    Ids ids;
  } cases[] = {
      {core::Json::object(), Ids{"both", "decks"}},
      {{{"taskType", nullptr}}, Ids{"both", "decks"}},
      {{{"taskType", "PPT"}}, Ids{"decks"}},
      {{{"taskType", "code"}}, Ids{"both"}},
      {{{"taskType", "pdf"}}, Ids{}},
      {{{"taskType", "general"}}, Ids{}},
  };
  for (const auto& c : cases) EXPECT_EQ(listed(c.payload), c.ids) << c.payload.dump();
  // Another JSON type is refused by the bridge; the tool itself lists everything for it.
  auto refused = m_harness.call("mcp_skills_list", {{"taskType", 3}});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  auto direct = testing::run(tools::call_tool(*m_setup.state, "skills_list", {{"taskType", 3}}));
  ASSERT_TRUE(direct.success);
  EXPECT_EQ((*direct.content)["skills"].size(), 2u);

  auto answer = m_harness.call("mcp_skills_list", {{"taskType", "doc"}});
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(answer->value["content"]["skills"][0].dump(),
            R"({"description":"two kinds","id":"both","name":"both","taskTypes":["doc","code"]})");
}

TEST_F(SkillToolCommandsTest, ExecuteArgumentsReachTheTool) {
  auto without = m_harness.call("mcp_skills_execute", {{"skillId", "x"}, {"taskDescription", "t"}});
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->ok);
  auto empty = m_harness.call("mcp_skills_execute", {{"skillId", "x"}, {"taskDescription", "t"}, {"targetFiles", core::Json::array()}});
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->ok) << empty->error_text();
  EXPECT_EQ(empty->value, (core::Json{{"success", false}, {"error", "Skill not found: x"}}));
  // The tool itself refuses a missing or null list of files before it looks the skill up.
  for (const core::Json& arguments : {core::Json{{"skillId", "decks"}, {"taskDescription", "t"}},
                                      core::Json{{"skillId", "decks"}, {"taskDescription", "t"}, {"targetFiles", nullptr}}}) {
    auto direct = testing::run(tools::call_tool(*m_setup.state, "skills_execute", arguments));
    EXPECT_FALSE(direct.success);
    EXPECT_TRUE(direct.error->starts_with("Invalid input: ")) << *direct.error;
  }
}

}  // namespace
}  // namespace quorvil::app
