#include "app/startup_mode.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/app_run.h"
#include "app/auxiliary_modes.h"
#include "app/bindings/bindings.h"
#include "app/malloc_arenas.h"
#include "core/close_on_exec.h"
#include "core/descriptor_limit.h"
#include "core/environment.h"
#include "core/file_mask.h"
#include "core/signals.h"
#include "core/text.h"
#include "host/check_seam.h"
#include "selfcheck/check_modes.h"
#include "selfcheck/command_rows.h"
#include "selfcheck/product_seam.h"
#include "selfcheck/recording/native_parser_child.h"
#include "selfcheck/reliability/recovery_readback.h"
#include "selfcheck/ui_check_launch.h"
#include "shell/engine_scavenger.h"
#include "shell/software_rendering.h"
#include "sealed_case/ui_check_root_marker.h"

namespace quorvil::app {
namespace {

constexpr std::string_view kNativeImportParserFlag = selfcheck::recording::kNativeParserFlag;

struct RefusedVariable {
  std::string_view name;
  bool prefix;
  // readback, native-import parser, UI check, feature check, runtime check
  bool refused[5];
};

constexpr RefusedVariable kRefused[] = {
    {"QUORVIL_", true, {true, true, true, true, true}},
    {"OPENCODE_", true, {true, true, true, true, true}},
    {"DYLD_", true, {true, true, true, true, true}},
    // The loader's own variables redirect a program as DYLD_ does on other systems.
    {"LD_PRELOAD", false, {true, true, true, true, true}},
    {"LD_LIBRARY_PATH", false, {true, true, true, true, true}},
    {"LD_AUDIT", false, {true, true, true, true, true}},
    {"PYTHONPATH", false, {true, true, true, true, true}},
    {"PYTHONHOME", false, {true, true, true, true, true}},
    {"OPENAI_API_KEY", false, {true, true, true, true, false}},
    {"OPENAI_BASE_URL", false, {true, true, true, true, false}},
    {"VIRTUAL_ENV", false, {false, true, false, true, true}},
    {"CONDA_PREFIX", false, {false, true, false, true, true}},
};

std::optional<int> column_of(StartupMode mode) {
  switch (mode) {
    case StartupMode::CaptureRecoveryReadback: return 0;
    case StartupMode::NativeImportParser: return 1;
    case StartupMode::UiCheck: return 2;
    case StartupMode::FeatureCheck: return 3;
    case StartupMode::RuntimeCheck: return 4;
    default: return std::nullopt;
  }
}

void print_or_abort(FILE* stream, const std::string& line) {
  if (std::fprintf(stream, "%s\n", line.c_str()) < 0 || std::fflush(stream) != 0) std::abort();
}

// The checks every root-taking child mode makes before its own work: exactly one root, a
// clean environment, and a canonical marked root. Any failure ends with status 1 silently.
bool child_mode_preconditions(StartupMode mode, std::span<const std::string> args) {
  if (args.size() != 2) return false;
  auto names = environment_variable_names();
  if (refused_environment_variable(mode, names)) return false;
  return is_canonical_marked_root(args[1]);
}

// What a self-check mode is given of the entry: the refusal of its environment by the table
// above.
selfcheck::ModeStart mode_start(StartupMode mode) {
  return {.environment_refused = [mode] {
    return refused_environment_variable(mode, environment_variable_names()).has_value();
  }};
}

}  // namespace

StartupMode select_startup_mode(std::span<const std::string> args) {
  if (args.empty()) return StartupMode::Application;
  const std::string& first = args[0];
  if (first == kTeamsReplayFlag) return StartupMode::TeamsReplay;
  if (first == kTeamsReaderFlag) return StartupMode::TeamsReader;
  if (first == kCaptureRecoveryReadbackFlag) return StartupMode::CaptureRecoveryReadback;
  if (first == kNativeImportParserFlag) return StartupMode::NativeImportParser;
  if (first == kUiCheckFlag) return StartupMode::UiCheck;
  if (first == kFeatureCheckFlag) return StartupMode::FeatureCheck;
  if (first == kRuntimeCheckFlag) return StartupMode::RuntimeCheck;
  return StartupMode::Application;
}

std::vector<std::string> environment_variable_names() {
  std::vector<std::string> names;
  for (const std::string& entry : core::environment_entries()) names.emplace_back(entry.substr(0, entry.find('=')));
  return names;
}

std::optional<std::string> refused_environment_variable(StartupMode mode, std::span<const std::string> names) {
  auto column = column_of(mode);
  if (!column) return std::nullopt;
  for (const auto& raw : names) {
    auto name = core::sanitize_utf8(raw);
    for (const auto& rule : kRefused) {
      if (!rule.refused[*column]) continue;
      bool match = rule.prefix ? std::string_view(name).starts_with(rule.name) : name == rule.name;
      if (match) return name;
    }
  }
  return std::nullopt;
}

bool is_canonical_marked_root(std::string_view root) {
  if (root.empty() || root.front() != '/') return false;
  std::error_code ec;
  std::filesystem::path path(root);
  auto canonical = std::filesystem::canonical(path, ec);
  if (ec || canonical.string() != root) return false;
  auto status = std::filesystem::symlink_status(path, ec);
  if (ec || status.type() != std::filesystem::file_type::directory) return false;
  return sealed_case::is_standalone_ui_root(root);
}

std::optional<int> run_auxiliary_mode(std::span<const std::string> args) {
  auto mode = select_startup_mode(args);
  switch (mode) {
    case StartupMode::TeamsReplay:
      return 2;
    case StartupMode::TeamsReader:
      if (args.size() != 1) return 2;
      return run_roster_reader();
    case StartupMode::CaptureRecoveryReadback:
      if (!child_mode_preconditions(mode, args)) return 1;
      return selfcheck::run_recovery_readback(args[1]);
    case StartupMode::NativeImportParser:
      if (!child_mode_preconditions(mode, args)) return 1;
      return selfcheck::recording::run_native_parser_child(args[1]);
    case StartupMode::UiCheck: {
      auto names = environment_variable_names();
      auto prepared = refused_environment_variable(mode, names)
                          ? core::Status(core::fail("clean_environment_required"))
                          : selfcheck::prepare_ui_check(args.subspan(1));
      if (!prepared) {
        print_or_abort(stderr, "standalone-ui: " + prepared.error().message);
        return 1;
      }
      return std::nullopt;
    }
    case StartupMode::FeatureCheck:
      return selfcheck::run_feature_check_mode(args.subspan(1), mode_start(mode));
    case StartupMode::RuntimeCheck:
      return selfcheck::run_runtime_check_mode(args.subspan(1), mode_start(mode));
    case StartupMode::Application:
      return std::nullopt;
  }
  return std::nullopt;
}

void dispatch_startup_mode(int argc, char** argv, shell::WindowShellMaker make_window_shell) {
  // Before anything opens a descriptor: what the program was launched holding (a shell's
  // descriptors beyond the standard streams) stays its own, and reaches no program it or a
  // library starts. Where even the listing fails the program runs on as launched; there is
  // nowhere to say so yet.
  (void)core::mark_descriptors_close_on_exec();
  // Before any write and any thread: what this program and its own helpers make is its user's.
  core::adopt_private_file_mask();
  cap_malloc_arenas();
  // Many connections at once must not run the program out of descriptors; its children get
  // the limit it found.
  if (auto raised = core::raise_descriptor_limit(); !raised) {
    print_or_abort(stderr, raised.error().message);
  }
  // A child that closes its input must give a write error, not end this process.
  core::ignore_broken_pipe_signal();
  host::install_check_seam(selfcheck::make_product_seam());
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (auto status = run_auxiliary_mode(args)) {
    std::fflush(stdout);
    std::exit(*status);
  }
  std::vector<std::string> arguments{argc > 0 ? std::string(argv[0]) : std::string("quorvil")};
  arguments.insert(arguments.end(), args.begin(), args.end());
  shell::use_shared_memory_buffers_without_gpu();
  (void)shell::slow_engine_scavenger();
  run_application(std::move(arguments), make_window_shell);
}

// The self-checks' own commands are the first area of the command index.
std::span<const commands::CommandBinding> bindings::self_check_rows() { return selfcheck::command_rows(); }

}  // namespace quorvil::app
