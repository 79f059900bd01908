// A to-do turn of a meeting with saved screenshots through the agent server the program starts
// and the fake model (one server for the suite): the model picks from the text-only index in a
// session of its own with every tool off, and the execution carries the picked screenshot as an
// image with the section naming its stored file; a refused pick fails the turn with its reason.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

#include "agent/job_registration.h"
#include "support/agent_sidecar.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "agent/opencode_agent_service.h"
#include "todo_commands/batch_turn.h"
#include "todo_commands/task_turn.h"
#include "visual/saved_meeting_fixture.h"

namespace quorvil::visual_agent {
namespace {

using visual::fixtures::said_at;

// These marks tell the model's requests apart by their text. The selection is given the task list
// and not the task prompt, so kTaskMark finds executions alone; wording shared by both prompts
// would spoil the counts below.
constexpr std::string_view kSelectionMark = "Select the meeting screenshots needed";
constexpr std::string_view kTaskMark = "Make the third row bigger.";
constexpr std::string_view kImageMark = "data:image/";

class TaskScreenshotsAgentTest : public testing::ProgramAgentTest {
 protected:
  bool shares_server() const override { return true; }
  // The base class goes first, since the service the tests use comes from it. A fatal failure in
  // the relay helper would return from the helper alone, so the wrapper is needed to stop here,
  // before a test uses m_model. The pictures are added before the references, which are written
  // with their names.
  void SetUp() override {
    ProgramAgentTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(relay_through_shared_model(m_model));
    for (std::uint8_t shade : {10, 20, 30}) m_names.push_back(m_meeting.add_png(shade, 64, 32));
    m_meeting.write_references({said_at(m_names[0], 1000, "the budget slide"), said_at(m_names[1], 2000, "this row here"),
                                said_at(m_names[2], 3000, "make this bigger")});
  }

  // The reply is tied to requests that hold the selection mark, so the execution's request does
  // not receive it. It has to be set before the turn starts, and a test with two turns sets it
  // again in between.
  void answer_selection(const std::string& reply) {
    testing::script_replies(*m_model, core::Json::array({{{"contains", std::string(kSelectionMark)}, {"text", reply}}}));
  }

  // Runs one turn to its end, with at most 120 seconds to wait. The last field is the task list
  // the selection works from; its words are those said with the third screenshot.
  todo_commands::TaskTurnOutcome turn(const agent::OpencodeAgentService& service) {
    todo_commands::TaskTurnRequest request{std::string(kTaskMark), {}, {}, std::nullopt, m_meeting.meeting(),
                                           "1. [todo_id: t1] make this bigger"};
    return testing::run(todo_commands::run_agent_task_turn(service, std::move(request)), std::chrono::seconds(120));
  }

  // The model requests whose body holds the text.
  std::vector<nlohmann::json> asked(std::string_view mark) const {
    // The mark is looked for in the raw JSON body before it is parsed, so a mark with a quote or a
    // line break would stand there escaped and not be found.
    std::vector<nlohmann::json> found;
    for (const auto& request : testing::peer_requests(*m_model)) {
      const std::string body = request["body"];
      if (body.find(mark) != std::string::npos) found.push_back(nlohmann::json::parse(body));
    }
    return found;
  }

  // Counts matches that do not overlap: "ab" in "abab" is found at 0 and at 2, which gives 2. The
  // text looked for must not be empty, or the position would never move on.
  static std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  }

  // Points to the model process without owning it; it is null until SetUp has run.
  const testing::PeerProcess* m_model = nullptr;
  visual::fixtures::SavedMeeting m_meeting;
  std::vector<std::string> m_names;
};

TEST_F(TaskScreenshotsAgentTest, ThePickedScreenshotReachesTheExecutionWithItsSection) {
  // The answer comes in a code fence, so the whole turn has to cope with the fenced form and not
  // just the parser.
  answer_selection("```json\n[\"" + m_names[2] + "\"]\n```");
  const auto outcome = turn(*service);
  ASSERT_TRUE(outcome.success) << outcome.text;

  const auto selection = asked(kSelectionMark);
  ASSERT_EQ(selection.size(), 1u);
  const std::string picked = selection[0].dump();
  // Every name must be offered, not only the one that gets picked; the whole request is searched
  // because the place of the index in it does not matter here.
  for (const auto& name : m_names) EXPECT_NE(picked.find(name), std::string::npos) << name;
  EXPECT_NE(picked.find("make this bigger"), std::string::npos);
  EXPECT_EQ(picked.find(kImageMark), std::string::npos);
  // A missing list and an empty one both mean no tools. The message after the check is built only
  // when the check fails, and then the key exists; reading a missing key of a const object would
  // not be allowed.
  EXPECT_TRUE(!selection[0].contains("tools") || selection[0]["tools"].empty()) << selection[0]["tools"].dump();

  const auto execution = asked(kTaskMark);
  ASSERT_EQ(execution.size(), 1u);
  const std::string sent = execution[0].dump();
  // Three screenshots were on offer, and exactly one image may travel with the task.
  EXPECT_EQ(count(sent, kImageMark), 1u);
  EXPECT_NE(sent.find("screenshots/screenshot-001.png"), std::string::npos);
  EXPECT_NE(sent.find((m_meeting.folder() / m_names[2]).string()), std::string::npos);
  // The selection ran in another session, so its prompt must not come back as history of the
  // execution.
  EXPECT_EQ(sent.find(kSelectionMark), std::string::npos);
}

TEST_F(TaskScreenshotsAgentTest, TheBatchedTurnInTheMeetingsSessionCarriesThePickedScreenshot) {
  answer_selection("[\"" + m_names[1] + "\"]");
  // The batched turn is handed this session by its id, where run_agent_task_turn gets none, so the
  // session has to exist before the turn.
  const std::string session = create_agent_session(agent::turn_directory(*service), "meeting");
  // The turn needs somewhere to send its events; this target drops them, as the test looks only at
  // the outcome and the model's requests.
  agent::CaptureTarget events{std::make_shared<std::function<void(std::string)>>([](std::string) {})};
  todo_commands::BatchTurnRequest request{std::string(kTaskMark), {}, m_meeting.meeting(), "1. [todo_id: t1] this row",
                                          session, events, "m1", {}};
  const auto outcome =
      testing::run(todo_commands::run_batched_agent_turn(*service, std::move(request)), std::chrono::seconds(120));
  ASSERT_TRUE(outcome.success) << outcome.text;
  const auto execution = asked(kTaskMark);
  ASSERT_EQ(execution.size(), 1u);
  EXPECT_EQ(count(execution[0].dump(), kImageMark), 1u);
  EXPECT_NE(execution[0].dump().find((m_meeting.folder() / m_names[1]).string()), std::string::npos);
}

TEST_F(TaskScreenshotsAgentTest, AnEmptyPickRunsTheTaskAsWithoutScreenshots) {
  answer_selection("[]");
  const auto outcome = turn(*service);
  ASSERT_TRUE(outcome.success) << outcome.text;
  const auto execution = asked(kTaskMark);
  ASSERT_EQ(execution.size(), 1u);
  EXPECT_EQ(execution[0].dump().find(kImageMark), std::string::npos);
  // The section's heading must go too, not just the image, or the task would speak of screenshots
  // it does not have.
  EXPECT_EQ(execution[0].dump().find("Selected meeting screenshot context"), std::string::npos);
}

// Without a screenshot the execution runs in a new session in the folder of its first target
// that names one, made first when it is missing; the root path names no folder and is passed
// over.
TEST_F(TaskScreenshotsAgentTest, AnExecutionWithoutScreenshotsRunsInItsTargetsFolder) {
  answer_selection("[]");
  // Two of the three levels above the file are new as well, so the folder has to be made together
  // with its parents.
  const std::filesystem::path folder = root / "work" / "notes" / "new";
  todo_commands::TaskTurnRequest request{std::string(kTaskMark),
                                         {"/", (folder / "a.md").string(), "/tmp/b.md"},
                                         {},
                                         std::nullopt,
                                         m_meeting.meeting(),
                                         "1. [todo_id: t1] make this bigger"};
  testing::run(todo_commands::run_agent_task_turn(*service, std::move(request)), std::chrono::seconds(120));
  ASSERT_EQ(asked(kTaskMark).size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  core::net::HttpRequest sessions;
  sessions.url = "/session";
  std::vector<std::string> directories;
  for (const auto& session : nlohmann::json::parse(send(std::move(sessions)).body)) {
    directories.push_back(session["directory"]);
  }
  // The server is shared by the suite and may list sessions of other tests, so only those in this
  // folder are counted. Exactly one shows that the selection's session was not opened here too.
  EXPECT_EQ(std::ranges::count(directories, folder.string()), 1) << nlohmann::json(directories).dump();
}

TEST_F(TaskScreenshotsAgentTest, ARefusedPickFailsTheTurnWithItsReason) {
  std::string eleven = "[";
  // A comma goes before each name but the first, when the text is still the lone bracket. The
  // meeting has three screenshots, so most of these eleven names are unknown to it, yet the
  // message is about the limit: the number is checked before the names.
  for (char c : std::string("0123456789a")) eleven += std::string(eleven.size() > 1 ? "," : "") + "\"" + std::string(64, c) + ".png\"";
  answer_selection(eleven + "]");
  const auto refused = turn(*service);
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.text, "Opencode execution failed: Task execution failed: Screenshot selection exceeds the 10-image "
                          "limit; retry execution");

  // A job that may not see images fails once a screenshot is picked, before the task is sent.
  agent::OpencodeAgentService blind = *service;
  // The changes go to a copy of the service, so the fixture's own one keeps its profile. The relay
  // address leads to the same fake model, which lets the text-only selection succeed and leaves
  // image_input as the reason to fail.
  sidecars::ResolvedJobProfile profile;
  profile.version = std::string(64, 'b');
  profile.job = "task_execution";
  profile.relay_base = m_model->url("/api/model-job-relay/" + profile.version + "/task_execution/v1");
  profile.profile.model = "gpt-relay";
  profile.profile.protocol = "chat_completions";
  profile.profile.context_window = 128000;
  profile.profile.output_limit = 8192;
  profile.profile.image_input = false;
  blind.job_profile = profile;
  blind.job_model_required = true;
  // The model is named by the job's provider and the name set in the profile above; the two
  // spellings of gpt-relay have to agree.
  blind.model = agent::job_provider_id(profile) + "/gpt-relay";
  // One known name passes the selection's own checks, so the failure can only come after the pick.
  answer_selection("[\"" + m_names[0] + "\"]");
  const auto blinded = turn(blind);
  EXPECT_FALSE(blinded.success);
  EXPECT_EQ(blinded.text,
            "Opencode execution failed: Invalid configuration: This task uses screenshots, but the Quorvil task_execution "
            "profile has image input disabled. Enable image input for this job with an image-capable model in Quorvil "
            "job profiles.");
  // This covers both turns of the test: neither the refused pick nor the blind job may have sent
  // the task.
  EXPECT_TRUE(asked(kTaskMark).empty());
}

}  // namespace
}  // namespace quorvil::visual_agent
