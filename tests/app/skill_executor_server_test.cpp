// The skill executor and skills_execute against the agent server the program starts, the fake
// model answering each prompt by its task: answers without targets, whole new contents, a
// stranger among them, the retry turn for an edit plan, the first-turn limit, and the tool's
// answer through the command bridge. The cases share one server and one model, put back as they
// started after each.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>
#include <span>

#include "app/tool_registry_setup.h"
#include "core/base64.h"
#include "core/sha256.h"
#include "storage/storage_root.h"
#include "support/agent_sidecar.h"
#include "support/command_harness.h"
#include "support/net_helpers.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace quorvil::app {
namespace {

namespace fs = std::filesystem;
using core::Json;
using todo_commands::SkillExecutionRequest;
using todo_commands::SkillExecutionResult;

constexpr std::chrono::seconds kRunLimit{120};

class SkillExecutorServerTest : public testing::ProgramAgentTest {
 protected:
  bool shares_server() const override { return true; }
  void SetUp() override {
    ProgramAgentTest::SetUp();
    env.set("OPENCODE_PROMPTS_DIR", (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
    env.set("QUORVIL_BACKUP_DIR", (root / "backups").string());
    env.set("QUORVIL_SKILLS_DIR", (root / "skills").string());
    testing::write_file(root / "skills" / "notes" / "SKILL.md", "# Notes\ntask_type: doc\n\nEdits plain notes.\n");
    testing::script_peer(peer, {{"/api/model-job-profiles",
                                 {{{"json", testing::profile_document_json(
                                                {{"task_execution", testing::relay_profile_json("gpt-relay")}})}}}}});
    ASSERT_NO_FATAL_FAILURE(start_shared_from_key_file(root / "api_keys.toml"));
    testing::write_file(file("a.txt"), "alpha\n");
    testing::write_file(file("b.txt"), "beta\n");
  }
  fs::path file(const char* name) const { return root / "files" / name; }
  std::string canonical(const char* name) const { return fs::canonical(file(name)).string(); }
  // A new file by the agent's patch tool (the server gives a GPT model that tool for its edits).
  static Json add_call(const fs::path& path) {
    return {{"name", "apply_patch"},
            {"arguments", {{"patchText", "*** Begin Patch\n*** Add File: " + path.string() + "\n+drafted\n*** End Patch"}}}};
  }
  static std::string b64(std::string_view text) {
    return core::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

  // The last user message of every chat request the model received that holds `needle`.
  std::vector<std::string> prompts_with(std::string_view needle) {
    std::vector<std::string> found;
    for (auto& last : testing::last_user_messages(peer)) {
      if (last.find(needle) != std::string::npos) found.push_back(std::move(last));
    }
    return found;
  }

  SkillExecutionResult execute(const ToolRegistrySetup& setup, std::string task, std::vector<std::string> targets) {
    auto result = testing::run(setup.skill_executor->execute_skill(*setup.skills->find("notes"),
                                                                   SkillExecutionRequest{std::move(task), std::move(targets)}),
                               kRunLimit);
    EXPECT_TRUE(result) << result.error().message();
    return result ? *result : SkillExecutionResult{};
  }
  // The events the executor's listeners heard, one word each.
  void listen(ToolRegistrySetup& setup) {
    setup.skill_executor->add_listener([this](todo_commands::SkillExecutionEvent event) {
      std::lock_guard lock(m_mutex);
      if (auto* started = std::get_if<todo_commands::SkillExecutionStarted>(&event)) {
        m_events.push_back("started " + started->task_description);
      } else if (auto* failed = std::get_if<todo_commands::SkillExecutionFailed>(&event)) {
        m_events.push_back("failed " + failed->message);
      } else {
        m_events.push_back("completed " + std::get<todo_commands::SkillExecutionCompleted>(event).result.skill_id);
      }
    });
  }
  std::vector<std::string> events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }

  const testing::PeerProcess& peer = shared_model();

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_events;
};

TEST_F(SkillExecutorServerTest, AnswersAppliedToTheTargetsOnly) {
  const std::string a_entry = R"({"path":")" + canonical("a.txt") + R"(","contentBase64":")" + b64("ALPHA\n") + R"("})";
  const std::string stranger = R"({"path":")" + (root / "api_keys.toml").string() + R"(","contentBase64":"eA=="})";
  const std::string plan = R"({"targets":[{"file":")" + canonical("b.txt") +
                           R"(","operations":[{"op":"replace_text","from":"beta","to":"BETA"}]}]})";
  testing::script_replies(
      peer, Json::array({{{"contains", "could not be applied"}, {"text", "```json\n" + plan + "\n```"}},
                         {{"contains", "task-generic"}, {"text", R"({"modifiedFiles":[)" + a_entry + "]}"}},
                         {{"contains", "task-fenced"}, {"text", "```json\n{\"modifiedFiles\":[" + a_entry + "]}\n```"}},
                         {{"contains", "task-stranger"}, {"text", R"({"modifiedFiles":[)" + stranger + "]}"}},
                         {{"contains", "task-retry"}, {"text", R"({"modifiedFiles":[]})"}},
                         {{"contains", "task-confined"}, {"tools", Json::array({add_call("draft.txt"), add_call(file("c.txt"))})},
                          {"text", "Drafted."}}}));
  auto setup = build_mcp_server(settings::default_app_config());
  listen(setup);
  const std::vector<std::string> targets{file("a.txt").string(), file("b.txt").string()};

  // Without targets the answer is only the message, even when it names files.
  const auto generic = execute(setup, "task-generic", {});
  EXPECT_EQ(generic.message, R"({"modifiedFiles":[)" + a_entry + "]}");
  EXPECT_TRUE(generic.modified_files.empty());
  EXPECT_EQ(testing::read_file(file("a.txt")), "alpha\n");
  const auto asked = prompts_with("task-generic");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(generic.prompt_hash, core::sha256_hex(asked[0]));
  EXPECT_NE(asked[0].find("Notes"), std::string::npos) << asked[0];
  EXPECT_EQ(execute(setup, "task-generic", {}).prompt_hash, generic.prompt_hash);
  EXPECT_FALSE(generic.prompt_includes_skill);
  EXPECT_TRUE(generic.success);
  EXPECT_EQ(generic.skill_id, "notes");

  // A fenced answer with new contents for one target writes that one.
  const auto fenced = execute(setup, "task-fenced", targets);
  EXPECT_EQ(fenced.modified_files, std::vector<std::string>{canonical("a.txt")});
  EXPECT_EQ(testing::read_file(file("a.txt")), "ALPHA\n");
  EXPECT_EQ(testing::read_file(root / "backups" / "a_v1_backup.txt"), "alpha\n");
  const auto sent = prompts_with("task-fenced");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("FILE_PATH: " + targets[0] + "\nFILE_BASE64: " + b64("alpha\n") + "\n"), std::string::npos);

  // A file that is no target stops the answer: nothing written, no plan asked for.
  const std::string keys = testing::read_file(root / "api_keys.toml");
  const auto refused = execute(setup, "task-stranger", targets);
  EXPECT_EQ(refused.modified_files, targets);
  EXPECT_EQ(testing::read_file(root / "api_keys.toml"), keys);
  EXPECT_TRUE(prompts_with("could not be applied").empty());

  // An empty list goes to the edit plan, and an answer without one to the retry turn.
  const auto retried = execute(setup, "task-retry", targets);
  EXPECT_EQ(retried.message, R"({"modifiedFiles":[]})");
  EXPECT_EQ(retried.modified_files, std::vector<std::string>{canonical("b.txt")});
  EXPECT_EQ(testing::read_file(file("b.txt")), "BETA\n");
  const auto retry = prompts_with("could not be applied");
  ASSERT_EQ(retry.size(), 1u);
  EXPECT_NE(retry[0].find("task-retry\n\nThe files you may change:\n" + targets[0] + "\n" + targets[1]), std::string::npos)
      << retry[0];

  // The agent's own tools write only in the execution's own folder, which is kept for what it
  // holds; the folders of the executions that wrote nothing are gone.
  EXPECT_EQ(execute(setup, "task-confined", {}).message, "Drafted.");
  EXPECT_FALSE(fs::exists(file("c.txt")));
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(storage::user_data_dir() / "u0" / "agent-tasks")) {
    folders.push_back(entry.path());
  }
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(testing::read_file(folders[0] / "draft.txt"), "drafted\n");

  EXPECT_EQ(events(), (std::vector<std::string>{"started task-generic", "completed notes", "started task-generic",
                                                "completed notes", "started task-fenced", "completed notes",
                                                "started task-stranger", "completed notes", "started task-retry",
                                                "completed notes", "started task-confined", "completed notes"}));
}

TEST_F(SkillExecutorServerTest, TheToolThroughTheBridgeAndTheFirstTurnLimit) {
  testing::script_replies(peer, Json::array({{{"contains", "task-slow"}, {"text", "late"}, {"hold", "slow"}},
                                             {{"contains", "task-quick"}, {"text", "All done."}}}));
  auto setup = build_mcp_server(settings::default_app_config());
  testing::CommandHarness harness;
  harness.states().manage(setup.state);
  auto call = [&](const Json& payload) {
    auto answer = harness.call("mcp_skills_execute", payload, {}, kRunLimit);
    EXPECT_TRUE(answer && answer->ok);
    return answer && answer->ok ? answer->value : Json();
  };
  EXPECT_EQ(call({{"skillId", "Notes"}, {"taskDescription", "t"}, {"targetFiles", Json::array()}})["error"],
            "Skill not found: Notes");
  const Json done = call({{"skillId", "notes"}, {"taskDescription", "task-quick"}, {"targetFiles", Json::array()}});
  ASSERT_EQ(done["success"], true) << done.dump();
  const Json& content = done["content"];
  EXPECT_TRUE(content["durationMs"].is_number_unsigned()) << content.dump();
  EXPECT_EQ(content["message"], "All done.");
  EXPECT_EQ(content["modifiedFiles"], Json::array());
  EXPECT_EQ(content["promptHash"], core::sha256_hex(prompts_with("task-quick").at(0)));
  EXPECT_EQ(content["promptIncludesSkill"], false);
  EXPECT_EQ(content["skillId"], "notes");
  EXPECT_EQ(content["success"], true);

  // The server is up: the limit is the first turn's own.
  auto limited = build_mcp_server(settings::default_app_config(), std::chrono::milliseconds(1500));
  listen(limited);
  auto timed_out = testing::run(limited.skill_executor->execute_skill(*limited.skills->find("notes"),
                                                                      SkillExecutionRequest{"task-slow", {}}),
                                kRunLimit);
  testing::release_held_answers(peer, "slow");
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().message(), "Skill activation failed: Execution timed out after 1.5s");
  EXPECT_EQ(events(), (std::vector<std::string>{"started task-slow", "failed Execution timed out after 1.5s"}));
}

}  // namespace
}  // namespace quorvil::app
