// "--standalone-runtime-check <root> [check | parser-worker | readback]": the arguments and the
// environment are refused before anything else, then the installed copy, the root and the
// private environment are set up, the mode runs, a passing check or readback leaves its report
// in the root, and the report is printed as one line whatever happened.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "core/json.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_modes.h"
#include "selfcheck/parser_worker.h"
#include "selfcheck/runtime_check_body.h"
#include "selfcheck/runtime_isolation.h"
#include "selfcheck/runtime_report.h"
#include "sidecars/runtime_discovery.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace {

enum class RuntimeCheckMode { Check, ParserWorker, Readback };

constexpr std::size_t kReportLimit = 65536;

std::optional<RuntimeCheckMode> mode_of(std::span<const std::string> args) {
  if (args.size() == 1) return RuntimeCheckMode::Check;
  if (args.size() != 2) return std::nullopt;
  if (args[1] == "check") return RuntimeCheckMode::Check;
  if (args[1] == "parser-worker") return RuntimeCheckMode::ParserWorker;
  if (args[1] == "readback") return RuntimeCheckMode::Readback;
  return std::nullopt;
}

// The first run's report must be there, passed, with the meeting saved and reloaded.
core::Status read_back(const fs::path& root, RuntimeReport& report) {
  const fs::path path = root / kRuntimeReportFile;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::stat(path.c_str(), &info) != 0 ||
      static_cast<std::size_t>(info.st_size) >= kReportLimit) {
    return check_failure("prior_check_required");
  }
  auto text = core::read_text_file(path);
  if (!text || text->size() >= kReportLimit) return check_failure("prior_check_required");
  auto prior = parse_runtime_report(*text);
  if (!prior || !prior->passed || !prior->session_saved_and_reloaded) {
    return check_failure("prior_check_required");
  }
  if (auto read = verify_runtime_readback(root); !read) return read;
  report.fresh_process_readback = true;
  return core::ok();
}

core::Status write_passed_report(const fs::path& root, std::string_view file, RuntimeReport& report) {
  report.passed = true;
  report.phase = "complete";
  return write_runtime_report(root, file, report);
}

// The mode's outcome; a passing check or readback has written its report file.
core::Status run_mode(std::span<const std::string> args, const ModeStart& start, RuntimeReport& report) {
  sidecars::set_installed_layout_only(true);
  auto mode = mode_of(args);
  if (!mode) return check_failure("fixed_arguments_required");
  if (start.environment_refused()) {
    return check_failure("clean_runtime_environment_required");
  }
  std::error_code ec;
  const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return check_failure("executable_unavailable");
  auto copy = locate_copied_app_bundle(executable);
  if (!copy) return std::unexpected(copy.error());
  auto root = validate_runtime_check_root(args[0], *copy, *mode == RuntimeCheckMode::Check);
  if (!root) return std::unexpected(root.error());
  if (auto isolated = isolate_runtime_check_environment(*root); !isolated) return isolated;
  switch (*mode) {
    case RuntimeCheckMode::ParserWorker:
      if (auto parsed = run_parser_worker(*root); !parsed) return parsed;
      report.passed = true;
      report.phase = "parser_complete";
      report.parser_formats = kFixtureFormats.size();
      return core::ok();
    case RuntimeCheckMode::Readback:
      if (auto read = read_back(*root, report); !read) return read;
      return write_passed_report(*root, kRuntimeReadbackFile, report);
    case RuntimeCheckMode::Check:
      if (auto checked = run_runtime_check(*root, *copy, executable, report); !checked) return checked;
      return write_passed_report(*root, kRuntimeReportFile, report);
  }
  return check_failure("fixed_arguments_required");
}

}  // namespace

int run_runtime_check_mode(std::span<const std::string> args, const ModeStart& start) {
  RuntimeReport report;
  if (auto outcome = run_mode(args, start, report); !outcome) {
    report.passed = false;
    report.phase = outcome.error().message;
  }
  const std::string line = runtime_report_line(report);
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
  return report.passed ? 0 : 1;
}

}  // namespace quorvil::selfcheck
