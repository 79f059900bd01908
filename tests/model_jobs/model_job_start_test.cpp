// Starting a model job: the agent service configured for its route, and the
// "model_job_profile" row in the meeting's timing journal.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "agent/agent_error.h"
#include "agent/job_registration.h"
#include "agent/provider_routing.h"
#include "agent/sidecar_start.h"
#include "diagnostics/diagnostics_log.h"
#include "model_jobs/model_job_start.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace quorvil::model_jobs {
namespace {

namespace fs = std::filesystem;
using sidecars::ModelJobKind;

constexpr const char* kMeeting = "meeting-7";

bool job_start_full_diagnostics() { return true; }

ModelJobRoute relay_route(bool tool_use) {
  ModelJobRoute route;
  route.config.tools_json = R"({"bash":true})";
  route.config.variant = "high";
  route.kind = ModelJobKind::MeetingSummary;
  route.model_pinned = true;
  sidecars::ResolvedJobProfile resolved;
  resolved.version = std::string(64, 'd');
  resolved.job = "meeting_summary";
  resolved.profile.model = "gpt-relay";
  resolved.profile.channel_id = 1;
  resolved.profile.protocol = "chat_completions";
  resolved.profile.tool_use = tool_use;
  resolved.profile.context_window = 8192;
  resolved.profile.output_limit = 100;
  resolved.relay_base = "https://api.example.com/api/model-job-relay/" + resolved.version + "/meeting_summary/v1";
  route.resolved = resolved;
  return route;
}

ModelJobRoute failed_route(std::string text) {
  ModelJobRoute route;
  route.kind = ModelJobKind::ImageReview;
  route.error = std::move(text);
  route.model_pinned = true;
  return route;
}

TEST(JobAgentServiceTest, ARelayRouteOnlyKeepsToolsThatItsProfileAllows) {
  for (bool tool_use : {false, true}) {
    const ModelJobRoute route = relay_route(tool_use);
    const agent::OpencodeAgentService service = build_job_agent_service(route);
    EXPECT_EQ(service.model, agent::job_provider_id(*route.resolved) + "/gpt-relay");
    EXPECT_TRUE(service.model->starts_with("quorvil-"));
    EXPECT_TRUE(service.job_model_required);
    EXPECT_EQ(service.job_profile, route.resolved);
    EXPECT_FALSE(service.variant);
    EXPECT_EQ(service.tools_json, tool_use ? R"({"bash":true})" : R"({"*":false})");
    EXPECT_EQ(service.job_kind, "meeting_summary");
    EXPECT_FALSE(service.config_error);
  }
}

TEST(JobAgentServiceTest, AFailedRouteFailsTheJobWithItsText) {
  const agent::OpencodeAgentService service = build_job_agent_service(failed_route("Quorvil image_review profile: paused"));
  EXPECT_EQ(service.config_error, "Quorvil image_review profile: paused");
  EXPECT_TRUE(service.job_model_required);
  EXPECT_EQ(service.job_kind, "image_review");
  auto started = testing::run(agent::start(service));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(), "Invalid configuration: Quorvil image_review profile: paused");
  auto routed = testing::run(agent::ensure_sidecar_routing(service, "/tmp"));
  ASSERT_FALSE(routed);
  EXPECT_EQ(routed.error().message(), "Invalid configuration: Quorvil image_review profile: paused");
}

class ModelJobRowsTest : public sessions::StoreTest {
 protected:
  ModelJobRowsTest() {
    m_env.set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string());
    storage::set_active_account_scope(storage::UserId{1});
    diagnostics::install_full_diagnostics_source(&job_start_full_diagnostics);
  }
  ~ModelJobRowsTest() override { diagnostics::install_full_diagnostics_source(nullptr); }

  // The details of the "model_job_profile" rows, in order.
  std::vector<nlohmann::json> rows() const {
    std::vector<nlohmann::json> out;
    const fs::path file = account_folder(1) / kMeeting / "data" / "processing-timing" / "diagnostics.jsonl";
    std::istringstream text(testing::read_file(file));
    for (std::string line; std::getline(text, line);) {
      auto parsed = nlohmann::json::parse(line);
      if (parsed["event"] == "model_job_profile") out.push_back(parsed["details"]);
    }
    return out;
  }

 private:
  testing::ScopedEnv m_env;
};

core::Task<void> begin_two(ModelJobRoute first, ModelJobRoute second) {
  begin_model_job(first, kMeeting);
  begin_model_job(second, kMeeting);
  co_return;
}

TEST_F(ModelJobRowsTest, RowsDescribeTheRoute) {
  ModelJobRoute compatibility;
  compatibility.kind = ModelJobKind::TranscriptCorrection;
  ModelJobRoute legacy;
  legacy.kind = ModelJobKind::MeetingSummary;
  legacy.config.model = "openai/gpt-l";
  legacy.config.variant = "low";
  legacy.model_pinned = true;
  const ModelJobRoute relay = relay_route(true);

  const ModelJobContext context = begin_model_job(compatibility, kMeeting);
  EXPECT_EQ(context.service.job_session_id, kMeeting);
  begin_model_job(failed_route("Configure the Quorvil image_review job profile"), kMeeting);
  begin_model_job(legacy, kMeeting);
  begin_model_job(relay, kMeeting);

  const auto written = rows();
  ASSERT_EQ(written.size(), 4u);
  const nlohmann::json& plain = written[0];
  EXPECT_EQ(plain["job"], "transcript_correction");
  EXPECT_EQ(plain["compatibility"], true);
  EXPECT_TRUE(plain["profile"].is_null());
  EXPECT_TRUE(plain["error"].is_null());
  EXPECT_TRUE(plain["model"].is_null());
  EXPECT_TRUE(plain["reasoning_effort"].is_null());
  EXPECT_EQ(plain["protocol"], "sidecar_default");

  EXPECT_EQ(written[1]["compatibility"], false);
  EXPECT_EQ(written[1]["error"], "Configure the Quorvil image_review job profile");

  EXPECT_EQ(written[2]["model"], "openai/gpt-l");
  EXPECT_EQ(written[2]["reasoning_effort"], "low");

  EXPECT_EQ(written[3]["compatibility"], false);
  EXPECT_TRUE(written[3]["protocol"].is_null());
  EXPECT_EQ(written[3]["profile"]["relay_base"], relay.resolved->relay_base);
  EXPECT_EQ(written[3]["profile"]["profile"]["model"], "gpt-relay");

  EXPECT_NE(written[0]["processing_run_id"], written[1]["processing_run_id"]) << "a fresh id outside scopes";
  EXPECT_EQ(written[0]["processing_run_id"].get<std::string>().size(), 36u);
}

TEST_F(ModelJobRowsTest, JobsOfOneScopeShareTheRunId) {
  ModelJobRoute compatibility;
  testing::run(run_in_model_job_scope(std::nullopt, begin_two(compatibility, compatibility)));
  testing::run(run_in_model_job_scope(std::nullopt, [] () -> core::Task<void> {
    settings::OpencodeConfig config;  // no product server: compatibility routes, no request
    auto prepared = co_await prepare_meeting_model_jobs(config, kMeeting);
    EXPECT_EQ(prepared.transcript_correction.service.job_kind, "transcript_correction");
    EXPECT_EQ(prepared.screenshot_terminology.service.job_kind, "screenshot_terminology");
    EXPECT_EQ(prepared.transcript_correction_route.kind, ModelJobKind::TranscriptCorrection);
  }()));
  const auto written = rows();
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(written[0]["processing_run_id"], written[1]["processing_run_id"]);
  EXPECT_EQ(written[2]["processing_run_id"], written[3]["processing_run_id"]);
  EXPECT_NE(written[0]["processing_run_id"], written[2]["processing_run_id"]);
  EXPECT_EQ(written[2]["job"], "transcript_correction");
  EXPECT_EQ(written[3]["job"], "screenshot_terminology");
}

TEST_F(ModelJobRowsTest, WithoutASignedInAccountNoRowIsWritten) {
  storage::set_active_account_scope(std::nullopt);
  const ModelJobContext context = begin_model_job(ModelJobRoute{}, kMeeting);
  EXPECT_EQ(context.service.job_kind, "meeting_summary");
  storage::set_active_account_scope(storage::UserId{1});
  EXPECT_FALSE(fs::exists(account_folder(1) / kMeeting));
}

}  // namespace
}  // namespace quorvil::model_jobs
