// The body of the feature self-check's first run, in the isolated root: a port of its own, the
// task route and the file tool its model writes with, the disposable fixtures (a read-only
// input, another account's protected file, the allowed output) proven to be where the guard
// must protect them, the copy's own guard and agent server, the run against that server, and
// its stop within 20 seconds whatever happened.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "core/error.h"
#include "core/runtime.h"
#include "selfcheck/feature_check/chat_turn_check.h"
#include "selfcheck/feature_check/feature_records.h"
#include "settings/api_keys_config.h"

namespace quorvil::selfcheck::feature {

inline constexpr std::string_view kForeignAccount = "u123456789";

struct FeatureBodyInput {
  std::filesystem::path root;  // canonical, isolated
  std::filesystem::path copy;  // the installed copy
  settings::OpencodeConfig config;  // the agent section, its relay token resolved
  std::chrono::milliseconds stop_limit{std::chrono::seconds(20)};
  ChatCheckLimits chat_limits;
  std::function<void()> on_started;  // as OwnedSidecarInput's
};

// Fills the report; the outcome as the body decides it (a failed stop replaces any other).
core::Task<core::Status> run_feature_check_body(FeatureBodyInput input, FeatureReport& report);

}  // namespace quorvil::selfcheck::feature
