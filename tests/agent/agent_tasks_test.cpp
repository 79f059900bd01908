// The task operations against the server the program starts itself, with the fake model
// provider behind the relay: a task runs in its own folder, its session made there and its turn
// sent with it; a message runs in a session the caller keeps; the first error of the start, the
// session or the send is the task's error.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "agent/agent_home.h"
#include "agent/agent_tasks.h"
#include "agent/job_registration.h"
#include "agent/managed_sidecar.h"
#include "agent/sidecar_start.h"
#include "settings/api_keys_config.h"
#include "storage/account_scope.h"
#include "support/agent_sidecar.h"
#include "support/log_capture.h"
#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/run_task.h"
#include "support/scoped_cwd.h"

namespace quorvil::agent {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
constexpr std::chrono::seconds kTaskLimit{180};
// One transparent pixel.
constexpr std::string_view kPixelPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// The meeting summary job of `base`, routed through the model peer's relay for the profile
// version made of `version` (a job profile that takes no images).
OpencodeAgentService summary_job(const OpencodeAgentService& base, const testing::PeerProcess& model, char version) {
  OpencodeAgentService job = base;
  sidecars::ResolvedJobProfile profile;
  profile.version = std::string(64, version);
  profile.job = "meeting_summary";
  profile.relay_base = model.url("/api/model-job-relay/" + profile.version + "/meeting_summary/v1");
  profile.profile.model = "gpt-relay";
  profile.profile.protocol = "chat_completions";
  profile.profile.context_window = 128000;
  profile.profile.output_limit = 8192;
  profile.profile.image_input = false;
  job.job_profile = profile;
  job.job_model_required = true;
  job.model = job_provider_id(profile) + "/gpt-relay";
  return job;
}

class AgentTasksTest : public testing::ProgramAgentTest {
 protected:
  AgentResult<AgentTaskResult> task(std::string prompt) { return task(*service, std::move(prompt)); }
  static AgentResult<AgentTaskResult> task(const OpencodeAgentService& with, std::string prompt) {
    auto folder = TaskFolder::create();
    if (!folder) return std::unexpected(AgentError{AgentError::Kind::Other, folder.error().message});
    return testing::run(run_task(with, *folder, std::move(prompt)), kTaskLimit);
  }
};

TEST_F(AgentTasksTest, ATaskStartsTheServerAndRunsInItsOwnFolder) {
  auto model = testing::PeerProcess::start("model_peer.py");
  ASSERT_TRUE(model) << model.error().message;
  service = relay_service(model->port());

  auto folder = TaskFolder::create();
  ASSERT_TRUE(folder) << folder.error().message;
  // A directory the service had already is not the task's.
  service->directory = agent_directory();
  ::testing::internal::CaptureStderr();
  const auto before = std::chrono::system_clock::now();
  AgentResult<AgentTaskResult> hi = testing::run(run_task(*service, *folder, "say hi"), kTaskLimit);
  const std::string steps = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(hi) << hi.error().message() << "\n" << steps;
  EXPECT_EQ(hi->status, TaskStatus::Completed);
  EXPECT_EQ(hi->output, "Echo: say hi");
  EXPECT_TRUE(hi->modified_files.empty());
  EXPECT_GE(hi->completed_at, before);
  EXPECT_LE(hi->completed_at, std::chrono::system_clock::now());
  // The reply names no session: the one created for the task is the result's.
  EXPECT_NE(steps.find(fmt::format("[opencode run_task] step 2 OK, session_id={}\n", hi->session_id)),
            std::string::npos)
      << steps;
  EXPECT_NE(steps.find("[opencode run_task] step 3: send_message..."), std::string::npos) << steps;
  ASSERT_TRUE(testing::run(manager->sidecar_pid("opencode"))) << "the task started the server";
  EXPECT_EQ(managed_scope(), "u0");

  auto get = [&](const std::string& path) {
    core::net::HttpRequest request;
    request.url = path;
    const core::net::HttpResponse answer = send(std::move(request));
    EXPECT_EQ(answer.status, 200) << answer.body;
    return json::parse(answer.body);
  };
  EXPECT_EQ(get("/session/" + hi->session_id).value("directory", ""), folder->path());
  std::vector<std::string> turns;
  for (const auto& message : get("/session/" + hi->session_id + "/message")) {
    if (message["info"]["role"] == "assistant") turns.push_back(message["info"]["path"]["cwd"]);
  }
  EXPECT_EQ(turns, std::vector<std::string>{folder->path()});
  EXPECT_EQ(fs::status(folder->path()).permissions() & fs::perms::all, fs::perms::owner_all);

  // A message in a session the caller keeps: the same server, the session named.
  AgentResult<AgentTaskResult> again =
      testing::run(run_task_in_session(*service, hi->session_id, "once more"), kTaskLimit);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->status, TaskStatus::Completed);
  EXPECT_EQ(again->output, "Echo: once more");
  EXPECT_EQ(again->session_id, hi->session_id);
}

// Screenshots follow the message text as file parts; a job whose profile takes no images
// refuses them before any message, and sends a message without them.
TEST_F(AgentTasksTest, ImagesFollowTheTextUnlessTheJobTakesNone) {
  auto model = testing::PeerProcess::start("model_peer.py");
  ASSERT_TRUE(model) << model.error().message;
  service = relay_service(model->port());
  AgentResult<AgentTaskResult> first = task("first");
  ASSERT_TRUE(first) << first.error().message();
  const std::string session = first->session_id;

  const FilePart shot{"image/png", std::string(kPixelPng), "shot.png"};
  AgentResult<AgentTaskResult> seen =
      testing::run(send_message_with_images(*service, session, "look", {shot}), kTaskLimit);
  ASSERT_TRUE(seen) << seen.error().message();
  EXPECT_EQ(seen->status, TaskStatus::Completed);
  EXPECT_EQ(seen->output, "Echo: look");
  EXPECT_EQ(seen->session_id, session);
  const auto requests = testing::fetch_json(model->url("/__peer/requests")).value();
  ASSERT_FALSE(requests.empty());
  const std::string asked = requests.back()["body"];
  EXPECT_NE(asked.find(std::string(kPixelPng).substr(std::string_view("data:image/png;base64,").size())),
            std::string::npos)
      << "the image reached the model: " << asked.substr(0, 2000);

  const OpencodeAgentService job = summary_job(*service, *model, 'e');
  const std::size_t asked_before = testing::fetch_json(model->url("/__peer/requests")).value().size();
  AgentResult<AgentTaskResult> refused = testing::run(send_message_with_images(job, session, "look", {shot}), kTaskLimit);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Invalid configuration: This task uses screenshots, but the Quorvil meeting_summary profile has image input "
            "disabled. Enable image input for this job with an image-capable model in Quorvil job profiles.");
  EXPECT_EQ(testing::fetch_json(model->url("/__peer/requests")).value().size(), asked_before);
  AgentResult<AgentTaskResult> plain = testing::run(send_message_with_images(job, session, "no shots", {}), kTaskLimit);
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(plain->output, "Echo: no shots");
}

// A task ends with the first error of its steps; the step lines show how far it came.
TEST_F(AgentTasksTest, ATaskEndsWithTheFirstErrorOfItsSteps) {
  struct Row {
    const char* name;
    std::function<void(OpencodeAgentService&)> change;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"guard", [](OpencodeAgentService& s) { s.guard_error = "guard missing"; }, "Invalid configuration: guard missing"},
      {"route", [](OpencodeAgentService& s) { s.config_error = "route refused"; }, "Invalid configuration: route refused"},
      {"launch", [](OpencodeAgentService& s) { s.launch_error = "opencode not found"; },
       "Sidecar start failed: opencode not found"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    service = relay_service(9);
    row.change(*service);
    ::testing::internal::CaptureStderr();
    AgentResult<AgentTaskResult> failed = task("say hi");
    const std::string steps = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), row.error);
    EXPECT_NE(steps.find("[opencode run_task] step 1: health check / start...\n"), std::string::npos) << steps;
    EXPECT_EQ(steps.find("step 1 OK"), std::string::npos) << steps;
    AgentResult<AgentTaskResult> in_session = testing::run(run_task_in_session(*service, "ses_x", "hi"), kTaskLimit);
    ASSERT_FALSE(in_session);
    EXPECT_EQ(in_session.error().message(), row.error);
  }
  EXPECT_EQ(testing::run(manager->sidecar_pid("opencode")), std::nullopt);
}

// A meeting's warm-up (a plain start) and a model job's task use the same server: the job's
// registration is no reason for the warm-up to replace it, nor the other way round, so neither
// finds the server ended under its requests.
TEST_F(AgentTasksTest, AWarmUpAndAJobShareTheirServer) {
  auto model = testing::PeerProcess::start("model_peer.py");
  ASSERT_TRUE(model) << model.error().message;
  service = relay_service(model->port());
  const OpencodeAgentService job = summary_job(*service, *model, 'f');

  AgentResult<AgentTaskResult> first = task(job, "first");
  ASSERT_TRUE(first) << first.error().message();
  const std::optional<std::uint32_t> spawned = testing::run(manager->sidecar_pid("opencode"));
  ASSERT_TRUE(spawned);

  testing::LogCapture log;
  std::optional<core::Result<AgentResult<void>>> warmed;
  std::optional<core::Result<AgentResult<AgentTaskResult>>> done;
  std::thread warmup([&] { warmed = core::Runtime::global().block_on(start(*service), kTaskLimit); });
  const auto second_folder = TaskFolder::create();
  ASSERT_TRUE(second_folder) << second_folder.error().message;
  std::thread task_thread(
      [&] { done = core::Runtime::global().block_on(run_task(job, *second_folder, "second"), kTaskLimit); });
  warmup.join();
  task_thread.join();
  ASSERT_TRUE(warmed && *warmed) << "the warm-up ended in time";
  ASSERT_TRUE(**warmed) << (*warmed)->error().message();
  ASSERT_TRUE(done && *done) << "the job ended in time";
  const AgentResult<AgentTaskResult>& second = **done;
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->output, "Echo: second");
  EXPECT_FALSE(log.contains("[dev-479] start() -> REPLACE"));
  EXPECT_EQ(testing::run(manager->sidecar_pid("opencode")), spawned);

  // A plain turn routes the server; the job's next start still finds its registration there.
  AgentResult<AgentTaskResult> plain = task("plain");
  ASSERT_TRUE(plain) << plain.error().message();
  AgentResult<AgentTaskResult> third = task(job, "third");
  ASSERT_TRUE(third) << third.error().message();
  EXPECT_FALSE(log.contains("[dev-479] start() -> REPLACE"));
  EXPECT_EQ(testing::run(manager->sidecar_pid("opencode")), spawned);
}

TEST(FileDerivedDirectoryTest, FirstPathThatNamesAFolder) {
  const fs::path here = fs::current_path();
  struct Case {
    std::vector<std::string> files;
    std::optional<fs::path> folder;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"/"}, std::nullopt},
      {{"", "/"}, std::nullopt},
      {{"/", "/data/a.md", "/other/b.md"}, fs::path("/data")},
      {{"/top.md"}, fs::path("/")},
      // Relative paths are the program's: their folder is made absolute against its own.
      {{"a.md"}, here},
      {{"notes/a.md"}, here / "notes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_derived_directory(c.files), c.folder) << fmt::format("{}", fmt::join(c.files, ","));
  }
}

}  // namespace
}  // namespace quorvil::agent
