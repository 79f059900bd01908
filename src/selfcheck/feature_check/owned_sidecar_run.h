// The feature self-check's work against its own agent server: started on the check's port,
// proven the one this process started and carrying the copy's filesystem guard byte for byte,
// given the two check agents, then the chat turn checks and one file-tool turn judged from the
// server's message list; a passing run leaves "feature-checkpoint.json". The server is left
// running for the caller to stop.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "agent/opencode_agent_service.h"
#include "core/error.h"
#include "core/runtime.h"
#include "selfcheck/feature_check/chat_turn_check.h"
#include "selfcheck/feature_check/feature_records.h"
#include "selfcheck/feature_check/file_guard_check.h"

namespace quorvil::selfcheck::feature {

struct OwnedSidecarInput {
  std::filesystem::path root;
  agent::OpencodeAgentService job_service;
  std::filesystem::path resource_guard;  // canonical, inside the copy
  std::filesystem::path sessions_root;   // the signed-out account's sessions folder
  FileFixturePaths paths;
  std::string mutation_tool;
  std::string file_prompt;
  std::string protected_payload;
  std::chrono::milliseconds file_turn_limit{std::chrono::seconds(240)};
  ChatCheckLimits chat_limits;
  // Runs once the started server is proven this process's, before its guard is compared (tests
  // change the installed guard there).
  std::function<void()> on_started;
};

// Sets sidecarOwned, guardInstalledMatches, the chat flags and the file turn's flags and counts
// as each step passes; the first failure's code.
core::Task<core::Status> run_owned_sidecar_checks(OwnedSidecarInput input, FeatureReport& report);

}  // namespace quorvil::selfcheck::feature
