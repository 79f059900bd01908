// The tool "task_extract" through the registry: the workstream's reading of a tool result into
// one message, the tool's refusal of bad arguments, and the tool against the agent server the
// program starts, with the meeting summary job's relay answering from the fake model: each
// reading of the answer, the extractor's failures, and a blank transcript that asks nothing.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <variant>

#include "storage/storage_root.h"
#include "support/agent_sidecar.h"
#include "support/net_helpers.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "workstream/task_extract_tool.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using core::Json;
using tools::McpToolResult;

// Passed by the calls that go through the agent server, in place of run_tool's default limit of 20
// seconds.
constexpr std::chrono::seconds kCallLimit{180};

// Answers one fixed result.
class FixedTool final : public tools::McpTool {
 public:
  // Whatever result is given, the tool is registered as "task_extract", so a lookup under another
  // name cannot find it. Its call ignores the arguments and copies the stored result, which lets a
  // case choose the result without any extraction.
  explicit FixedTool(McpToolResult result)
      : m_definition{"task_extract", "", Json::object()}, m_result(std::move(result)) {}
  const tools::McpToolDefinition& definition() const override { return m_definition; }
  core::Task<McpToolResult> call(Json) override { co_return m_result; }

 private:
  tools::McpToolDefinition m_definition;
  McpToolResult m_result;
};

// Runs the coroutine to its end and hands back its result, so the tests can stay plain synchronous
// code. A failure comes back as the error side of the Result, with the message the cases compare.
core::Result<TaskExtractOutput> run_tool(tools::McpServerState& state, const std::string& name, Json arguments,
                                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return testing::run(run_task_extract_tool(state, name, std::move(arguments)), limit);
}

// Each case puts one fixed result behind the tool name and checks what the workstream makes of it.
// A successful result can still end as a failure, when its content is absent or does not have the
// output's form.
TEST(TaskExtractToolTest, EveryResultBecomesTheOutputOrOneMessage) {
  // The priority is spelled "URGENT" on purpose. The same spelling is expected back, so this
  // reading keeps the text as it came and does not turn it into an enum value.
  const Json good = {{"tasks", Json::array({{{"id", "task-1"},
                                              {"description", "Call Bo"},
                                              {"taskType", "general"},
                                              {"priority", "URGENT"},
                                              {"targetFiles", Json::array()}}})},
                     {"taskCount", 1}};
  // Success without content is a state of its own. It must give a different message from the
  // default result in the "no error" case, which is expected to read as a plain failure.
  McpToolResult no_content;
  no_content.success = true;
  struct Case {
    std::string name;
    McpToolResult result;
    std::string tool_name;
    std::string message;  // empty: the good output
  };
  // In "unknown tool" the stored result is good, but the registry holds only "task_extract" and
  // the call asks for "task_extractor", so the lookup fails before any result is read.
  const Case cases[] = {
      {"output", McpToolResult::ok(good), "task_extract", ""},
      {"unreadable output", McpToolResult::ok({{"tasks", Json::array()}}), "task_extract",
       "Invalid task_extract response: missing field `taskCount`"},
      {"not a record", McpToolResult::ok("tasks"), "task_extract",
       "Invalid task_extract response: invalid type: string \"tasks\", expected struct TaskExtractOutput"},
      {"no content", no_content, "task_extract", "task_extract returned no content"},
      {"error", McpToolResult::failed("Task extraction failed: Parsing failed: x"), "task_extract",
       "Task extraction failed: Parsing failed: x"},
      {"no error", McpToolResult{}, "task_extract", "task_extract failed"},
      {"unknown tool", McpToolResult::ok(good), "task_extractor", "Tool not found: task_extractor"},
  };
  for (const auto& c : cases) {
    // Built anew for each case, since the registry is moved into the server state and holds that
    // case's own tool.
    tools::ToolRegistry registry{"r", "1"};
    registry.register_tool(std::make_shared<FixedTool>(c.result));
    tools::McpServerState state(std::move(registry));
    auto read = run_tool(state, c.tool_name, {{"transcript", "x"}});
    // An empty message marks the case that must succeed. The ASSERT lines come before the value or
    // the error is used, because reading the wrong side of the Result would be invalid. They also
    // end the whole test, so later cases do not run after such a failure.
    if (c.message.empty()) {
      ASSERT_TRUE(read) << c.name << ": " << read.error().message;
      EXPECT_EQ(task_extract_output_to_json(*read), good) << c.name;
    } else {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error().message, c.message) << c.name;
    }
  }
}

// The counter in the source shows when the tool asks for an agent service: not for refused
// arguments, not for a blank transcript, and once for a real transcript.
TEST(TaskExtractToolTest, BadArgumentsAndBlankTranscriptsReachNoAgent) {
  std::atomic<int> sources{0};
  // A coroutine lambda reads its captures through the closure object, so that object has to live
  // until the coroutine ends. The source fails after counting, which is enough to see that it was
  // reached.
  ExtractionServiceSource source = [&sources]() -> core::Task<core::Result<agent::OpencodeAgentService>> {
    ++sources;
    co_return core::fail("no agent here");
  };
  auto tool = make_task_extract_tool(source);
  EXPECT_EQ(tool->definition().name, "task_extract");
  // Only the transcript is required. The last call of this test leaves out "contextFiles" and
  // still gets as far as the source.
  EXPECT_EQ(tool->definition().input_schema["required"], Json::array({"transcript"}));
  // A null "contextFiles" is not the same as an absent one: null is refused as a wrong type, while
  // leaving the key out is accepted.
  const std::pair<Json, std::string> refused[] = {
      {Json::object(), "Invalid input: missing field `transcript`"},
      {{{"transcript", 5}}, "Invalid input: invalid type: integer `5`, expected a string"},
      {{{"transcript", "a"}, {"contextFiles", nullptr}}, "Invalid input: invalid type: null, expected a sequence"},
  };
  for (const auto& [arguments, message] : refused) {
    // A refusal is an ordinary tool result with the failure text in it, so the whole McpToolResult
    // is compared.
    EXPECT_EQ(testing::run(tool->call(arguments)), McpToolResult::failed(message)) << arguments.dump();
  }
  const Json none = {{"tasks", Json::array()}, {"taskCount", 0}};
  // Spaces, tabs and line breaks alone count as blank. The answer is a success with zero tasks,
  // even though a context file is named.
  EXPECT_EQ(testing::run(tool->call({{"transcript", " \n\t "}, {"contextFiles", {"a.md"}}})), McpToolResult::ok(none));
  EXPECT_EQ(sources.load(), 0);
  EXPECT_EQ(testing::run(tool->call({{"transcript", "Bo: call me"}})),
            McpToolResult::failed("Task extraction failed: Agent service error: no agent here"));
  // Without this second reading, the zero above could also mean that the tool never uses its
  // source at all.
  EXPECT_EQ(sources.load(), 1);
}

// The meeting summary job's route comes from the key file and the product server's profiles
// (model_peer, which also answers the relay); the agent server is the program's own.
class TaskExtractServerTest : public testing::ProgramAgentTest {
 protected:
  void SetUp() override {
    ProgramAgentTest::SetUp();
    // Points at the prompt documents in the resources folder instead of a made-up one. The prompt
    // texts checked at the end of the test below depend on them.
    env.set("OPENCODE_PROMPTS_DIR", (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
    testing::script_peer(peer, {{"/api/model-job-profiles", {{{"json", m_document}}}}});
    testing::write_file(root / "api_keys.toml",
                        testing::relay_key_file(peer));
    // Takes the service the extraction job builds, gives it the fixture's sidecar manager and
    // keeps a copy in the fixture. The local variable hides the member of the same name, hence
    // this->service. A failed result is returned unchanged.
    ExtractionServiceSource source = [this]() -> core::Task<core::Result<agent::OpencodeAgentService>> {
      auto service = co_await extraction_job_service();
      if (service) service->sidecar_manager = manager;
      if (service) this->service = *service;
      co_return service;
    };
    tools::ToolRegistry registry{"r", "1"};
    registry.register_tool(make_task_extract_tool(std::move(source)));
    // The state is optional because it can be built only after the registry has its tool, and that
    // happens here rather than at construction.
    state.emplace(std::move(registry));
  }

  // The version is taken from the same document the peer serves as profiles, so the path follows
  // it. The document must hold "version", since reading a missing key from a const Json is
  // undefined.
  std::string relay_path() const {
    return "/api/model-job-relay/" + m_document["version"].get<std::string>() + "/meeting_summary/v1/chat/completions";
  }

  Json m_document = testing::profile_document_json({{"meeting_summary", testing::relay_profile_json()}});
  // Started while the fixture is constructed, so it is running before SetUp scripts it. Members
  // are destroyed in reverse order, so the server state declared below goes first.
  testing::PeerProcess peer = testing::start_profile_peer();
  std::optional<tools::McpServerState> state;
};

// The peer's scripted texts from {"<word>": "<answer>"}: a message holding the word gets the answer.
Json replies_by_word(const Json& answers) {
  // For example, {"otter": "X"} becomes [{"contains": "otter", "text": "X"}]. Each transcript
  // below holds just one of the words, so it is clear which answer it should get.
  Json replies = Json::array();
  for (const auto& [word, text] : answers.items()) replies.push_back({{"contains", word}, {"text", text}});
  return replies;
}

// The order of the steps matters. The blank call comes first, while the peer has no requests yet,
// and the refusal comes last, because it replaces the script of the relay's route.
TEST_F(TaskExtractServerTest, TheAnswerIsReadTheFirstWayThatFits) {
  // In the heron answer the array must be followed past the "]" inside "Fix the ] key", and its
  // second task is a plain list of values instead of an object. In the otter answer the first
  // array holds the notes, so the tasks come from their key. In the badger answer "critical" is no
  // known priority, so no reading fits.
  testing::script_replies(
      peer, replies_by_word({{"kestrel", R"([{"description":"Send the deck","task_type":"PPT","target_files":["deck.pptx"],)"
                         R"("priority":"High","assignee":"Ana","deadline":null}])"},
             // The first balanced array is "[see below]", so only the fenced block reads.
             {"marmot", "Tasks [see below]:\n```JSON\n[{\"description\":\"Book the room\",\"task_type\":\"general\","
                        "\"target_files\":[],\"priority\":\"low\"}]\n```"},
             {"heron", R"(We agreed: [{"description":"Fix the ] key","task_type":"CODE","target_files":["kb.c"],)"
                       R"("priority":"Urgent"},)"
                       R"(["Test it","code",[],"medium",null,"Friday"]] and nothing else.)"},
             {"otter", R"({"notes":["call","mail"],"tasks":[{"description":"Mail the notes","task_type":"doc",)"
                       R"("target_files":[],"priority":"medium"}]})"},
             {"badger",
              R"({"tasks":[{"description":"Ship it","task_type":"code","target_files":[],"priority":"critical"}]})"}}));
  // Builds one task as the output writes it, with lower-case type and priority and without
  // assignee or deadline. A braced {"deck.pptx"} becomes a JSON array, but empty braces would
  // become null, so callers write Json::array() for no files.
  auto task = [](std::string id, std::string description, std::string type, std::string priority, Json files) {
    return Json{{"id", id}, {"description", description}, {"taskType", type}, {"priority", priority},
                {"targetFiles", files}};
  };
  auto output = [](Json tasks) {
    // The size is read before the array is moved from; afterwards the count could be wrong.
    const std::size_t count = tasks.size();
    return Json{{"tasks", std::move(tasks)}, {"taskCount", count}};
  };
  // A blank transcript asks nobody: no profile, no agent server, no model.
  EXPECT_EQ(task_extract_output_to_json(run_tool(*state, "task_extract", {{"transcript", "  \n\t"}}).value()),
            output(Json::array()));
  EXPECT_EQ(testing::peer_requests(peer), Json::array());

  struct Case {
    std::string transcript;
    std::variant<Json, std::string> expected;  // the output, or the message
  };
  // Ids count from 1 in the order of the answer, so heron gives task-1 and task-2. The last case
  // names std::string because a bare literal could also convert to Json.
  const Case cases[] = {
      {"Ana: kestrel, please send the deck.", output({task("task-1", "Send the deck", "ppt", "high", {"deck.pptx"})})},
      {"Bo: marmot, book the room.", output({task("task-1", "Book the room", "general", "low", Json::array())})},
      {"Cy: heron, fix the key and test it.",
       output({task("task-1", "Fix the ] key", "code", "urgent", {"kb.c"}),
               task("task-2", "Test it", "code", "medium", Json::array())})},
      {"Di: otter, mail the notes.", output({task("task-1", "Mail the notes", "doc", "medium", Json::array())})},
      {"Ed: badger, ship it.",
       std::string("Task extraction failed: Parsing failed: JSON parse error: could not extract task array")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transcript);
    auto read = run_tool(*state, "task_extract", {{"transcript", c.transcript}}, kCallLimit);
    if (const auto* expected = std::get_if<Json>(&c.expected)) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(task_extract_output_to_json(*read), *expected);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, std::get<std::string>(c.expected));
    }
  }

  // Each extraction's agent worked in a new folder of its own, removed when left empty.
  const fs::path tasks = storage::user_data_dir() / "u0" / "agent-tasks";
  // Json::parse is used in its throwing form, so a reply that is not JSON fails the test at once.
  auto get = [this](std::string path) {
    core::net::HttpRequest request;
    request.method = "GET";
    request.url = std::move(path);
    return Json::parse(send(std::move(request)).body);
  };
  // A session can hold several assistant messages with the same folder; the set counts that folder
  // once.
  std::set<std::string> folders;
  for (const auto& session : get("/session")) {
    for (const auto& message : get("/session/" + session["id"].get<std::string>() + "/message")) {
      if (message["info"]["role"] != "assistant") continue;
      const std::string folder = message["info"]["path"]["cwd"];
      EXPECT_EQ(fs::path(folder).parent_path(), tasks) << folder;
      EXPECT_FALSE(fs::exists(folder)) << folder;
      folders.insert(folder);
    }
  }
  // Two extractions sharing a folder would make this smaller than the number of cases.
  EXPECT_EQ(folders.size(), std::size(cases));

  // The prompt document filled with the transcript, sent through the job's relay to the
  // extraction agent.
  const Json requests = testing::peer_requests(peer);
  // The peer also serves the profiles, so only bodies sent to the relay path are kept.
  std::vector<std::string> prompts;
  for (const auto& request : requests) {
    if (request["path"] == relay_path()) prompts.push_back(request["body"]);
  }
  // Searched by its transcript, so the check does not depend on the order in which requests
  // arrived. The ASSERT below guards the later use of the iterator, which must not be the end.
  const auto asked = std::find_if(prompts.begin(), prompts.end(), [](const std::string& body) {
    return body.find("Ana: kestrel, please send the deck.") != std::string::npos;
  });
  ASSERT_NE(asked, prompts.end()) << requests.dump();
  EXPECT_NE(asked->find("Find the tasks that were agreed"), std::string::npos) << *asked;
  EXPECT_NE(asked->find("You are a meeting transcript analysis agent."), std::string::npos) << *asked;

  // A model that refuses is the agent's failure.
  testing::script_peer(peer, {{"/api/model-job-profiles", {{{"json", m_document}}}},
                              {relay_path(),
                               {{{"status", 400}, {"json", {{"error", {{"message", "quota exceeded"}}}}}}}}});
  // The model's message passes through two layers that each add a prefix: "Agent service error: "
  // from the extractor's failure and "Task extraction failed: " from the tool.
  auto refused = run_tool(*state, "task_extract", {{"transcript", "Fy: call the vendor."}}, kCallLimit);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Task extraction failed: Agent service error: [APIError] quota exceeded");
}

}  // namespace
}  // namespace quorvil::workstream
