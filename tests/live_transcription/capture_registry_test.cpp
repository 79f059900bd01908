// Which capture run may still deliver live lines, and the command that tells the front end.
#include "live_transcription/capture_registry.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "storage/account_scope.h"
#include "support/command_harness.h"

namespace quorvil::live_transcription {
namespace {

using core::Json;

CaptureRunContext run(std::uint64_t account, std::string run_id, std::uint64_t generation = 1) {
  CaptureRunContext context;
  context.identity.account_id = account;
  context.identity.session_id = "2026-03-01_100000";
  context.identity.capture_run_id = std::move(run_id);
  context.identity.recording_generation = generation;
  return context;
}

class CaptureRegistryTest : public ::testing::Test {
 protected:
  CaptureRegistryTest() {
    harness.states().manage(registry);
    storage::set_active_account_scope(std::nullopt);
  }
  ~CaptureRegistryTest() override { storage::set_active_account_scope(std::nullopt); }

  Json query() {
    auto answer = harness.call("get_active_transcript_capture", Json::object());
    EXPECT_TRUE(answer) << answer.error().message;
    if (!answer) return Json();
    EXPECT_TRUE(answer->ok) << answer->error_text();
    return answer->value;
  }

  std::shared_ptr<CaptureTranscriptRegistry> registry = std::make_shared<CaptureTranscriptRegistry>();
  testing::CommandHarness harness;
};

TEST_F(CaptureRegistryTest, TheCommandNamesTheRunOfTheSignedInAccountOnly) {
  EXPECT_EQ(query(), nullptr) << "nothing registered";
  registry->replace_current_capture(run(7, "run-1", 3));
  EXPECT_EQ(query(), nullptr) << "nobody signed in";
  storage::set_active_account_scope(8);
  EXPECT_EQ(query(), nullptr) << "another account";
  storage::set_active_account_scope(7);
  // Compared as text: the keys keep their order.
  EXPECT_EQ(query().dump(),
            R"({"sessionId":"2026-03-01_100000","captureRunId":"run-1","recordingGeneration":3,"accountId":7})");

  // A later start retires the first run: its consumer's comparison fails on the run id.
  auto first = registry->current_capture_for_account(7);
  ASSERT_TRUE(first);
  registry->replace_current_capture(run(7, "run-2"));
  EXPECT_TRUE(first->retired->load());
  EXPECT_FALSE(capture_is_current(*registry, first->identity));
  EXPECT_TRUE(capture_is_current(*registry, run(7, "run-2").identity));
  EXPECT_EQ(query()["captureRunId"], "run-2");

  // A stopped run still held by the registry is not answered; a start without identity empties it.
  auto second = registry->current_capture_for_account(7);
  second->retired->store(true);
  EXPECT_EQ(query(), nullptr);
  registry->replace_current_capture(std::nullopt);
  EXPECT_EQ(query(), nullptr);
}

TEST(CaptureRegistryCommandTest, WithoutTheRegistryTheCallIsRejected) {
  testing::CommandHarness harness;
  auto answer = harness.call("get_active_transcript_capture", Json::object());
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_FALSE(answer->ok);
  EXPECT_NE(answer->error_text().find("registry"), std::string::npos) << answer->error_text();
}

}  // namespace
}  // namespace quorvil::live_transcription
