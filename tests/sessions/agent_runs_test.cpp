// The run registry and the run's status payload: a cancel raises the signal of a registered
// run only, the run's removal closes its signal, and the payload counts only when given.
#include "sessions/agent_runs.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/log_capture.h"
#include "support/run_task.h"

namespace quorvil::sessions {
namespace {

using testing::run;

TEST(AgentRunRegistry, CancelRaisesOnlyARegisteredRunsSignal) {
  RunCancellationState runs;
  auto signal = run(runs.register_run("r1", "m1"));
  EXPECT_FALSE(is_run_cancelled(signal));
  EXPECT_TRUE(run(runs.cancel("r1")));
  EXPECT_TRUE(is_run_cancelled(signal));
  EXPECT_FALSE(signal->closed());
  EXPECT_TRUE(run(runs.contains("r1")));  // a cancel leaves the entry to the run

  run(runs.remove("r1"));
  EXPECT_TRUE(signal->closed());
  testing::LogCapture logs;
  EXPECT_FALSE(run(runs.cancel("r1")));
  EXPECT_TRUE(logs.contains("[dev-499] cancel_run found no active handle for run_id=r1"));

  auto first = run(runs.register_run("r2", "m1"));
  auto second = run(runs.register_run("r2", "m1"));
  EXPECT_TRUE(first->closed());
  EXPECT_FALSE(second->closed());
  EXPECT_FALSE(is_run_cancelled(nullptr));
}

TEST(AgentRunRegistry, StatusPayloadCountsOnlyWhenGiven) {
  EXPECT_EQ(core::to_compact_json(run_status_json({"r", "m", RunState::Queued, std::nullopt, std::nullopt})),
            R"({"runId":"r","sessionId":"m","state":"queued"})");
  EXPECT_EQ(core::to_compact_json(run_status_json({"r", "m", RunState::Cancelled, 2, 1})),
            R"({"runId":"r","sessionId":"m","state":"cancelled","succeeded":2,"failed":1})");
}

TEST(AgentRunRegistry, TheFinishedMarkerCountsTheWholeMeeting) {
  std::vector<todos::IpcTodoItem> list(5);
  list[0].status = todos::TodoStatus::Completed;
  list[1].status = todos::TodoStatus::Completed;
  list[2].status = todos::TodoStatus::Failed;
  list[3].status = todos::TodoStatus::Executing;
  const auto marker = run_outcome_chat_marker(kRunFinishedMarker, count_run_outcome(list));
  EXPECT_EQ(marker.role, "assistant");
  EXPECT_EQ(marker.content, R"([[run_finished]]{"failed":1,"succeeded":2})");
  EXPECT_TRUE(marker.attachments.empty());
}

}  // namespace
}  // namespace quorvil::sessions
