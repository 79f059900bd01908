// "--standalone-feature-check <root> [readback]": the arguments and the environment refused
// before anything else, the installed copy and the root checked, the key file's routing through
// the product server and the stored sign-in token required, the process moved into the root,
// the check (or its readback) run on a private run time, the report written into the root once
// the root was known, and printed as one line whatever happened.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "account/account_restore.h"
#include "agent/provider_credentials.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "memory/account_memory.h"
#include "model_jobs/model_job_scope.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_modes.h"
#include "selfcheck/feature_check/feature_body.h"
#include "selfcheck/feature_check/feature_readback.h"
#include "selfcheck/feature_check/feature_records.h"
#include "selfcheck/feature_check/feature_root.h"
#include "selfcheck/production_key_file.h"
#include "selfcheck/runtime_isolation.h"
#include "settings/api_keys_config.h"
#include "sidecars/runtime_discovery.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace {

// The body's bound: its turns' own limits, the stop and some room.
constexpr std::chrono::minutes kRunLimit{30};

struct FeatureRun {
  feature::FeatureReport report;
  std::optional<fs::path> root;
  bool readback = false;
};

// The agent section with the stored sign-in token as its relay token, read from the user's own
// store before the environment is moved into the root.
core::Result<settings::OpencodeConfig> signed_in_agent_config(const settings::ApiKeysConfig& keys) {
  const fs::path data = core::base_folder(core::BaseFolder::AppSupport).value_or(fs::path(core::kProductFolderName));
  auto store = account::choose_token_store(data);
  auto config = agent::resolve_relay_credentials(keys.opencode, {true, true}, [store] { return store->load(); });
  if (core::trim(config.user_token).empty()) return check_failure("desktop_login_token_unavailable");
  return config;
}

core::Status run_first(FeatureRun& run, const fs::path& copy) {
  auto keys = production_key_file();
  if (!keys) return std::unexpected(keys.error());
  if (auto phase = feature::record_feature_phase(*run.root, run.report, "auth_started"); !phase) return phase;
  auto config = signed_in_agent_config(*keys);
  if (!config) return std::unexpected(config.error());
  run.report.auth_available = true;
  if (auto isolated = feature::isolate_feature_check_environment(*run.root); !isolated) return isolated;
  settings::override_api_keys_toml_path(*run.root / "data" / "Quorvil" / settings::kApiKeysFileName);
  settings::install_self_check_api_keys(*keys);
  run.report.isolated_state = true;

  std::unique_ptr<core::Runtime> runtime;
  try {
    runtime = std::make_unique<core::Runtime>(2, 2);
  } catch (const std::exception&) {
    return check_failure("runtime_failed");
  }
  feature::FeatureBodyInput input{.root = *run.root, .copy = copy, .config = std::move(*config)};
  auto body = memory::with_memory_scope(model_jobs::run_in_model_job_scope(
      std::nullopt, feature::run_feature_check_body(std::move(input), run.report)));
  auto ended = runtime->block_on(std::move(body), kRunLimit);
  if (!ended) return check_failure("runtime_failed");
  return *ended;
}

core::Status run_mode(std::span<const std::string> args, const ModeStart& start, FeatureRun& run) {
  sidecars::set_installed_layout_only(true);
  if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "readback")) {
    return check_failure("fixed_arguments_required");
  }
  run.readback = args.size() == 2;
  if (start.environment_refused()) {
    return check_failure("clean_environment_required");
  }
  const auto checkout = build_checkout_root();
  auto copy = feature::locate_feature_check_copy(checkout);
  if (!copy) return std::unexpected(copy.error());
  auto root = feature::validate_feature_check_root(args[0], *copy, !run.readback, checkout);
  if (!root) return std::unexpected(root.error());
  run.root = *root;
  if (!run.readback) return run_first(run, *copy);
  if (auto isolated = feature::isolate_feature_check_environment(*run.root); !isolated) return isolated;
  if (auto read = feature::readback_feature_check(*run.root); !read) return read;
  run.report.fresh_process_readback = true;
  return core::ok();
}

}  // namespace

int run_feature_check_mode(std::span<const std::string> args, const ModeStart& start) {
  // Standard output carries the report line alone: what the program and its agent client say
  // while the check runs goes to standard error.
  std::fflush(stdout);
  const int report_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (report_fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 1;
  FeatureRun run;
  auto outcome = run_mode(args, start, run);
  if (!outcome) {
    core::log::warn("quorvil::selfcheck::feature", "feature check failed", {{"code", outcome.error().message}});
  }
  run.report.passed = outcome.has_value();
  run.report.phase = outcome ? "complete" : outcome.error().message;
  if (run.root) {
    if (auto written = feature::write_feature_report(*run.root, run.readback ? feature::kReadbackFile
                                                                             : feature::kReportFile,
                                                     run.report);
        !written) {
      // A report the root does not hold is no pass.
      run.report.passed = false;
      run.report.phase = written.error().message;
    }
  }
  std::fflush(stdout);
  const std::string line = feature::feature_report_line(run.report) + "\n";
  const bool printed = !core::write_all(report_fd, line);
  ::close(report_fd);
  return run.report.passed && printed ? 0 : 1;
}

}  // namespace quorvil::selfcheck
