#include "selfcheck/native_import/input_validation.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/json_depth.h"
#include "selfcheck/check_code.h"
#include "selfcheck/recording/native_import_inputs.h"
#include "selfcheck/recording/native_parser_child.h"
#include "selfcheck/recording/native_parser_run.h"
#include "storage/bounded_file_read.h"
#include "sealed_case/ui_check_root_marker.h"
#include "vocabulary/document_conversion.h"

namespace quorvil::selfcheck::native_import {
namespace {

namespace fs = std::filesystem;
using recording::kNativeRuntimeFile;
using recording::kNativeSnapshotFile;

constexpr std::uint64_t kProofLimit = 1023;
constexpr std::string_view kChildPath = "/usr/bin:/bin:/usr/sbin:/sbin";

// A child's proof file: its text, or none when it is not a small regular file that can be read.
std::optional<core::Json> read_proof(const fs::path& path, bool& unreadable) {
  auto text = storage::read_bounded_regular_file(path, kProofLimit);
  unreadable = !text;
  if (!text) return std::nullopt;
  core::Json parsed = core::parse_json_bounded_or_discarded<core::Json>(*text);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

core::Status check_generator_proof(const fs::path& root) {
  bool unreadable = false;
  auto proof = read_proof(root / kNativeRuntimeFile, unreadable);
  if (unreadable) return check_failure("native_generator_proof_missing");
  if (!proof) return check_failure("native_generator_proof_invalid");
  if (*proof != core::Json{{"contained", true}, {"formats", 5}}) return check_failure("native_generator_not_contained");
  return core::ok();
}

core::Status check_parser_proof(const fs::path& root) {
  bool unreadable = false;
  auto proof = read_proof(root / recording::kNativeValidationFile, unreadable);
  if (unreadable) return check_failure("native_parser_proof_missing");
  const core::Json expected = {{"contained", true}, {"formats", 5}, {"structured", true}, {"unchanged", true}};
  if (!proof || *proof != expected) return check_failure("native_parser_proof_invalid");
  auto unchanged = recording::verify_input_snapshot(root);
  if (!unchanged || !*unchanged) return check_failure("native_parser_proof_invalid");
  return core::ok();
}

core::Status check_fresh_root(const fs::path& root) {
  if (!sealed_case::is_standalone_ui_root(root)) return check_failure("native_root_invalid");
  std::error_code ec;
  const fs::path canonical = fs::canonical(root, ec);
  if (ec) return check_failure("fixture_path_invalid");
  if (canonical != root) return check_failure("native_root_invalid");
  for (const std::string_view name : {host::kNativeInputsFolder, kNativeSnapshotFile}) {
    if (fs::symlink_status(root / name, ec).type() != fs::file_type::not_found)
      return check_failure("native_inputs_must_be_fresh");
  }
  return core::ok();
}

core::Status check_inputs_listed(const fs::path& root) {
  std::error_code ec;
  fs::directory_iterator entries(root / host::kNativeInputsFolder, ec);
  if (ec) return check_failure("native_inputs_missing");
  std::size_t count = 0;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) return check_failure("native_inputs_missing");
    ++count;
  }
  if (ec) return check_failure("native_inputs_missing");
  if (count != host::kNativeInputNames.size()) return check_failure("native_inputs_not_exact");
  return core::ok();
}

core::Status snapshot_inputs(const fs::path& root) {
  QV_TRY(recording::write_input_snapshot(root));
  auto unchanged = QV_TRY(recording::verify_input_snapshot(root));
  if (!unchanged) return check_failure("native_input_changed");
  return core::ok();
}

using RootCheck = core::Status (*)(const fs::path&);
constexpr RootCheck kAfterGenerator[] = {check_generator_proof, check_inputs_listed, snapshot_inputs};

// The marker the parser child consumes, created fresh and held open while the child runs.
core::Result<core::UniqueFd> place_parser_request(const fs::path& root) {
  const fs::path path = root / recording::kNativeParserRequestFile;
  core::UniqueFd marker(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (marker.get() < 0) {
    return check_failure(errno == EEXIST ? "native_parser_request_not_fresh" : "native_parser_request_failed");
  }
  if (core::write_all(marker.get(), recording::kNativeParserRequest)) return check_failure("native_parser_request_failed");
  return marker;
}

void clear_environment(OwnedCommand& command, const fs::path& root, bool homes) {
  command.spawn.clear_env = true;
  command.spawn.env.clear();
  set_env_owned(command, "HOME", (root / "home").string());
  if (homes) {
    set_env_owned(command, "XDG_CONFIG_HOME", (root / "config").string());
    set_env_owned(command, "XDG_DATA_HOME", (root / "data").string());
    set_env_owned(command, "XDG_CACHE_HOME", (root / "cache").string());
  }
  set_env_owned(command, "TMPDIR", (root / kNativeTmpFolder).string());
  set_env_owned(command, "PATH", std::string(kChildPath));
  set_env_owned(command, "LANG", "en_US.UTF-8");
}

}  // namespace

ChildrenFor contained_children(fs::path executable) {
  return [executable = std::move(executable)](const fs::path& root) -> core::Result<ValidationChildren> {
    const fs::path python = QV_TRY(recording::resolve_contained_python(executable));
    const auto converter = vocabulary::resources_module_dir();
    if (!converter) return check_failure("native_converter_missing");
    ValidationChildren children{owned_command(python.string(), root), owned_command(executable.string(), root)};
    add_five_args(children.generator, "-I", "-B", "-c", recording::native_fixture_generator(), root.string());
    children.generator.spawn.argv.push_back(converter->string());
    clear_environment(children.generator, root, false);
    children.parser.spawn.argv.push_back(std::string(recording::kNativeParserFlag));
    children.parser.spawn.argv.push_back(root.string());
    clear_environment(children.parser, root, true);
    return children;
  };
}

core::Task<core::Status> validate_fresh_inputs(fs::path root, ChildrenFor children_for) {
  if (auto fresh = check_fresh_root(root); !fresh) co_return fresh;
  auto children = children_for(root);
  if (!children) co_return std::unexpected(children.error());
  if (::mkdir((root / kNativeTmpFolder).c_str(), 0777) != 0) co_return check_failure("native_tmp_not_fresh");
  if (auto generated = co_await recording::run_fixture_child(std::move(children->generator), kGeneratorLimit);
      !generated) {
    co_return generated;
  }
  for (const auto check : kAfterGenerator) {
    if (auto checked = check(root); !checked) co_return checked;
  }
  auto marker = place_parser_request(root);
  if (!marker) co_return std::unexpected(marker.error());
  auto parsed = co_await recording::run_fixture_child(std::move(children->parser), kParserLimit);
  (void)marker->close();
  if (!parsed) co_return parsed;
  co_return check_parser_proof(root);
}

core::Status validate_readback_inputs(const fs::path& root) {
  auto unchanged = recording::verify_input_snapshot(root);
  if (!unchanged) return std::unexpected(unchanged.error());
  if (!*unchanged) return check_failure("native_originals_changed");
  return core::ok();
}

}  // namespace quorvil::selfcheck::native_import
