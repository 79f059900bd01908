// A meeting-summary job end to end: its route comes from the product server's job profiles
// (model_peer), the agent server is the one the program starts, the job's first send
// registers the relay provider and the analysis agent, and the relay answers the prompt.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <sstream>

#include "agent/agent_home.h"
#include "agent/agent_sessions.h"
#include "agent/job_registration.h"
#include "agent/send_message.h"
#include "agent/managed_sidecar.h"
#include "agent/sidecar_start.h"
#include "agent/task_run.h"
#include "core/join_handle.h"
#include "core/sha256.h"
#include "model_jobs/model_job_start.h"
#include "settings/api_keys_config.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "support/agent_server.h"
#include "support/log_capture.h"
#include "support/net_helpers.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/scoped_cwd.h"
#include "support/wait.h"

namespace quorvil::model_jobs {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
// A generous bound for the slow steps, which include starting a real agent server; it is a limit
// and not a delay.
constexpr std::chrono::seconds kJobLimit{180};
constexpr const char* kRelayMeeting = "meeting-1";

// Owns the sidecar manager and the scripted peer of one test. The account scope is global state,
// so it is set before the test and cleared afterwards, or it would leak into later tests.
class ModelJobRelayTest : public testing::AgentRootTest {
 protected:
  void SetUp() override {
    AgentRootTest::SetUp();
    storage::set_active_account_scope(0);
    agent::set_managed_scope(std::nullopt);
  }
  void TearDown() override {
    // The agent servers stop first, while the account scope and the base fixture's root are still
    // in place.
    testing::run(manager->stop_all_sidecars(), std::chrono::seconds(60));
    storage::set_active_account_scope(std::nullopt);
    AgentRootTest::TearDown();
  }

  settings::OpencodeConfig relay_config() {
    auto config = settings::parse_api_keys_config(testing::relay_key_file(peer));
    // GoogleTest's ASSERT macros work only in functions that return void, so a bad key file is
    // reported by throwing.
    if (!config) throw std::runtime_error(config.error().message);
    return config->opencode;
  }

  struct JobRun {
    agent::OpencodeAgentService service;
    // Starts out as an error, so a run can't look answered before the prompt's result has been
    // stored.
    agent::AgentResult<std::string> reply = std::unexpected(agent::AgentError{});
  };

  // Inside one scope: route, begin, start the agent server, one prompt.
  core::Task<JobRun> summary_job(settings::OpencodeConfig config, std::string prompt) {
    // Configuration and prompt are taken by value, so the coroutine frame owns them for as long as
    // the job runs. The fixture is reached through this and has to outlive the task.
    const ModelJobRoute route = co_await resolve_model_job_route(std::move(config), sidecars::ModelJobKind::MeetingSummary);
    ModelJobContext job = begin_model_job(route, kRelayMeeting);
    // Set before the start, so that the server is started under the fixture's manager and TearDown
    // can stop it.
    job.service.sidecar_manager = manager;
    job.service.sidecar = testing::with_patient_start(std::move(job.service.sidecar));
    JobRun run;
    // Copied before the first step that can fail, so the early returns carry the service too. The
    // model is already chosen at this point, as the test later reads it from this copy.
    run.service = job.service;
    auto started = co_await agent::start(job.service);
    if (!started) {
      run.reply = std::unexpected(started.error());
      co_return run;
    }
    auto session = co_await agent::create_session(job.service);
    if (!session) {
      run.reply = std::unexpected(session.error());
      co_return run;
    }
    run.reply = co_await agent::send_message(job.service, *session, std::move(prompt));
    co_return run;
  }

  testing::PeerProcess peer = testing::start_profile_peer();
  std::shared_ptr<sidecars::SidecarManager> manager = std::make_shared<sidecars::SidecarManager>();
};

// Joins the text parts in order and skips the other kinds. The body must hold a parts array whose
// items have a type, because indexing a const json object does not create missing keys.
std::string reply_text(const std::string& body) {
  std::string text;
  const json reply = json::parse(body);
  for (const auto& part : reply["parts"]) {
    if (part["type"] == "text") text += part["text"].get<std::string>();
  }
  return text;
}

TEST_F(ModelJobRelayTest, ASummaryJobIsAnsweredThroughTheRelay) {
  testing::ScopedCwd cwd(root / "work");
  json profile = testing::toolless_relay_profile_json();
  const json document = testing::profile_document_json({{"meeting_summary", profile}});
  // The document's version recurs in the relay path, so the expected addresses are built from it
  // and not fixed in the test.
  const std::string revision = document["version"];
  testing::script_peer(peer, {{"/api/model-job-profiles", {{{"json", document}}}}});

  // Has to exist before the job runs, since the selection message is logged while the route is
  // being resolved.
  testing::LogCapture log;
  JobRun run = testing::run(run_in_model_job_scope(std::nullopt, summary_job(relay_config(), "Summarise the meeting")),
                            kJobLimit);
  ASSERT_TRUE(run.reply) << run.reply.error().message();
  EXPECT_EQ(reply_text(*run.reply), "Echo: Summarise the meeting");
  EXPECT_TRUE(log.contains("Quorvil job profile selected job=meeting_summary")) << "a relay route";

  // The job's provider and the hidden analysis agent, registered by the first send.
  const std::string relay_base = peer.url("") + "/api/model-job-relay/" + revision + "/meeting_summary/v1";
  // The id contains a hash of the whole relay base, which includes the revision. A new document
  // version therefore gives a new provider id.
  const std::string provider_id = "quorvil-" + core::sha256_hex(relay_base) + "-meeting_summary";
  auto config = testing::run(agent::read_sidecar_global_config(run.service), kJobLimit);
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ((*config)["provider"][provider_id]["npm"], "@ai-sdk/openai-compatible") << config->dump();
  EXPECT_EQ((*config)["agent"]["quorvil-job-analysis"]["hidden"], true) << config->dump();
  EXPECT_EQ(run.service.model, provider_id + "/gpt-relay");

  // The relay received the prompt with the account's token.
  const json requests = testing::peer_requests(peer);
  const auto relayed = std::find_if(requests.begin(), requests.end(), [&](const json& r) {
    return r["path"] == "/api/model-job-relay/" + revision + "/meeting_summary/v1/chat/completions";
  });
  ASSERT_NE(relayed, requests.end()) << requests.dump();
  EXPECT_EQ((*relayed)["headers"]["Authorization"], "Bearer relay-token");
  EXPECT_NE((*relayed)["body"].get<std::string>().find("Summarise the meeting"), std::string::npos);

  // The meeting's timing journal: the profile row, then the request's rows.
  const fs::path journal = storage::scoped_storage_root(storage::resolve_sessions_root()).value() / kRelayMeeting /
                           "data/processing-timing/diagnostics.jsonl";
  std::vector<std::string> events;
  // Called again on every poll, so it clears the list first; otherwise rows read earlier would be
  // counted twice. It reports success only when the last row is the finished one.
  const auto journaled = [&] {
    events.clear();
    // With an error code, exists() reports a problem by returning false and does not throw in the
    // middle of the polling.
    std::error_code missing;
    if (!fs::exists(journal, missing)) return false;
    std::istringstream lines(testing::read_file(journal));
    for (std::string line; std::getline(lines, line);) events.push_back(json::parse(line)["event"]);
    return !events.empty() && events.back() == "model_job_request_finished";
  };
  EXPECT_TRUE(testing::wait_until(journaled));
  EXPECT_EQ(events, (std::vector<std::string>{"model_job_profile", "model_job_request_started",
                                              "model_job_request_finished"}));
}

// A turn sent inside a to-do run holds the shared side of the run's gate until its request
// ends: whoever takes the gate exclusively waits for the turn.
TEST_F(ModelJobRelayTest, ATurnInsideARunKeepsTheGatesWriterWaiting) {
  testing::ScopedCwd cwd(root / "work");
  const json document = testing::profile_document_json({{"meeting_summary", testing::relay_profile_json()}});
  testing::script_peer(peer, {{"/api/model-job-profiles", {{{"json", document}}}}});
  auto bound = std::make_shared<agent::TaskRunHandle>();
  // Runs in the background, because the reply is held back by the peer and the test has to act in
  // the meantime.
  auto job = core::JoinHandle<JobRun>::spawn(agent::run_in_task_run(
      bound, run_in_model_job_scope(std::nullopt, summary_job(relay_config(), "WAIT:gate Summarise"))));
  // Once the chat request has reached the peer, the turn is under way and must be holding its
  // shared side of the gate.
  const auto relayed = [&] {
    for (const auto& request : testing::peer_requests(peer))
      if (request["path"].get<std::string>().ends_with("/chat/completions")) return true;
    return false;
  };
  ASSERT_TRUE(testing::wait_until(relayed, kJobLimit));

  // Written by a task on the runtime and read by the test, hence atomic.
  std::atomic<bool> writer_in{false};
  // The lambda captures nothing and takes its values as parameters, which are kept in the
  // coroutine frame. Captures would be gone with the temporary closure once this statement ends,
  // while the task goes on.
  core::Runtime::global().spawn([](std::shared_ptr<agent::TaskRunHandle> run, std::atomic<bool>& in) -> core::Task<void> {
    auto exclusive = co_await run->gate->write();
    in = true;
  }(bound, writer_in));
  // Waiting until the writer is queued gives the next check its meaning: the flag is false because
  // the gate holds the writer back, and not because its task hasn't started yet.
  ASSERT_TRUE(testing::wait_until([&] { return bound->gate->waiter_count() == 1; }));
  EXPECT_FALSE(writer_in.load());

  // Lets the peer answer the held request. It has to come before the wait for the job, which could
  // not finish otherwise.
  testing::fetch_text(peer.url("/__peer/release/gate"));
  testing::run(job.wait(), kJobLimit);
  auto finished = job.take_value();
  ASSERT_TRUE(finished);
  ASSERT_TRUE(finished->reply) << finished->reply.error().message();
  EXPECT_EQ(reply_text(*finished->reply), "Echo: Summarise");
  // Only now can the writer get in. Waiting for it here also keeps the flag alive until the task,
  // which holds a reference to it, has written it.
  EXPECT_TRUE(testing::wait_until([&] { return writer_in.load(); }));
}

}  // namespace
}  // namespace quorvil::model_jobs
