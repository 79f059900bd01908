/*
 * Finds programs and resource folders by building ordered lists of candidate paths and returning
 * the first that passes a test, so the order of a list is its precedence. The candidates come from
 * environment variables, the folder of the running executable, fixed system paths and, where one
 * is compiled in, a build tree. A candidate that fails leads on to the next, and only
 * resolve_opencode_binary reports an error when none is left. The one piece of shared state is
 * g_installed_layout_only, which developer_build_dir reads at each call, so setting it early keeps
 * the build tree out of all later lookups.
 */
#include "sidecars/runtime_discovery.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fmt/format.h>

#include "core/child_keeper.h"
#include "core/environment.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"

namespace quorvil::sidecars {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kDiscoveryTarget = "quorvil::sidecars::runtime_discovery";
std::atomic<bool> g_installed_layout_only{false};
constexpr std::string_view kOpencodeNotFound =
    "Native OpenCode executable not found. Run `make deps` (scripts/install-deps) for development or set "
    "QUORVIL_OPENCODE_BIN to an executable native binary. A distribution app must include its own native "
    "OpenCode payload.";

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> discovery_env(const char* name) {
  auto value = core::environment_variable(name);
  if (!value || !core::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// The trimmed value when it is set, valid UTF-8 and not blank.
std::optional<std::string> trimmed_env(const char* name) {
  auto value = discovery_env(name);
  if (!value) return std::nullopt;
  std::string_view trimmed = core::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool passes_executable_test(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  // Any one execute bit is enough, so mode 0744 passes and 0644 fails; whether this user may run
  // the file is not asked.
  return S_ISREG(info.st_mode) && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool in_bin_layout(const fs::path& exe_folder) { return exe_folder.filename() == "bin"; }

std::optional<fs::path> canonical_of(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return canonical;
}

}  // namespace

void set_installed_layout_only(bool only) { g_installed_layout_only.store(only); }

std::optional<fs::path> developer_build_dir() {
#ifdef QUORVIL_DEVELOPER_BUILD_DIR
  if (g_installed_layout_only.load()) return std::nullopt;
  return fs::path(QUORVIL_DEVELOPER_BUILD_DIR);
#else
  return std::nullopt;
#endif
}

std::optional<fs::path> executable_folder() {
  std::error_code ec;
  // The kernel's link names the running file whatever the current directory or argv[0] is. If the
  // file has been deleted since, only its name gains " (deleted)" and the folder stays right.
  fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !executable.has_parent_path()) return std::nullopt;
  return executable.parent_path();
}

std::optional<fs::path> executable_file_path(const fs::path& path) {
  if (!passes_executable_test(path)) return std::nullopt;
  std::string name = path.filename().string();
  // The last dot decides: "tool.EXE" is refused, "soffice.bin" passes, and a file named just
  // ".exe" passes because its dot comes first.
  auto dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0 && name != ".." && core::to_lower_ascii(name.substr(dot + 1)) == "exe") {
    return std::nullopt;
  }
  if (path.is_absolute()) return path;
  std::error_code ec;
  fs::path current = fs::current_path(ec);
  if (ec) return std::nullopt;
  return current / path;
}

std::optional<fs::path> first_executable_path(const std::optional<fs::path>& explicit_path,
                                              const std::vector<fs::path>& candidates) {
  if (explicit_path && passes_executable_test(*explicit_path)) {
    if (explicit_path->is_absolute()) return *explicit_path;
    // A relative path is resolved now, so the result still holds after a change of the current
    // directory; an absolute one is returned with its links. If resolving fails, the candidates
    // take over.
    if (auto canonical = canonical_of(*explicit_path)) return canonical;
  }
  for (const fs::path& candidate : candidates) {
    if (passes_executable_test(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<fs::path> resource_dir_candidates(const std::optional<fs::path>& exe_folder) {
  std::vector<fs::path> candidates;
  // Without an executable folder the list stays empty, build tree included, whereas
  // packaged_binary_candidates still offers the build tree.
  if (!exe_folder) return candidates;
  if (in_bin_layout(*exe_folder)) candidates.push_back(exe_folder->parent_path() / "share" / "quorvil");
  if (auto build = developer_build_dir()) candidates.push_back(*build / "resources");
  candidates.push_back(*exe_folder);
  candidates.push_back(*exe_folder / "resources");
  return candidates;
}

std::vector<fs::path> packaged_binary_candidates(const std::optional<fs::path>& exe_folder, std::string_view name) {
  // For /usr/bin and "opencode" the order is /usr/bin/opencode,
  // /usr/lib/quorvil/binaries/opencode, /usr/bin/binaries/opencode,
  // /usr/bin/resources/binaries/opencode, then the build tree if there is one.
  std::vector<fs::path> candidates;
  if (exe_folder) {
    candidates.push_back(*exe_folder / name);
    if (in_bin_layout(*exe_folder)) {
      candidates.push_back(exe_folder->parent_path() / "lib" / "quorvil" / "binaries" / name);
    }
    candidates.push_back(*exe_folder / "binaries" / name);
    candidates.push_back(*exe_folder / "resources" / "binaries" / name);
  }
  if (auto build = developer_build_dir()) candidates.push_back(*build / "binaries" / name);
  return candidates;
}

std::vector<fs::path> packaged_opencode_candidates(const std::optional<fs::path>& exe_folder) {
  return packaged_binary_candidates(exe_folder, "opencode");
}

std::optional<fs::path> find_keeper_program() {
  return first_executable_path(std::nullopt, packaged_binary_candidates(executable_folder(), core::kKeeperName));
}

core::Result<fs::path> resolve_opencode_binary() {
  if (auto value = discovery_env("QUORVIL_OPENCODE_BIN"); value && !core::trim(*value).empty()) {
    // No candidates are passed, so an empty answer means that the variable's own path failed, and
    // that is logged before the fallback.
    if (auto found = first_executable_path(fs::path(*value), {})) return *found;
    core::log::error(kDiscoveryTarget,
                     fmt::format("QUORVIL_OPENCODE_BIN={}: is not an executable file, falling back to bundled binary",
                                 *value));
  }
  if (auto found = find_app_opencode()) return *found;
  return core::fail(std::string(kOpencodeNotFound));
}

std::optional<fs::path> find_app_opencode() {
  return first_executable_path(std::nullopt, packaged_opencode_candidates(executable_folder()));
}

std::optional<fs::path> find_bundled_python() {
  // The answer is the folder, not the program: "/opt/py/bin/python3" gives "/opt/py/bin".
  if (auto value = trimmed_env("QUORVIL_PYTHON_BIN"); value && passes_executable_test(*value)) {
    fs::path python(*value);
    std::error_code ec;
    if (python.is_absolute()) return python.parent_path();
    fs::path current = fs::current_path(ec);
    if (!ec) return (current / python).parent_path();
  }
  for (const fs::path& folder : resource_dir_candidates(executable_folder())) {
    fs::path bin = folder / "python-bundle" / "bin";
    if (passes_executable_test(bin / "python3") || passes_executable_test(bin / "python")) return bin;
  }
  if (passes_executable_test("/usr/bin/python3")) return fs::path("/usr/bin");
  return std::nullopt;
}

std::optional<fs::path> find_soffice_binary(const SystemSofficePaths& system) {
  std::optional<fs::path> found;
  if (auto value = trimmed_env("QUORVIL_SOFFICE_BIN")) found = executable_file_path(*value);
  if (!found) found = executable_file_path(system.program);
  if (!found) {
    // Debian's /usr/bin/soffice is a link into the office folder: its folder is the one that
    // goes on the agent's search path and tool roots, never /usr/bin itself.
    if (auto linked = canonical_of(system.link)) found = executable_file_path(*linked);
  }
  // By now the variable, the program's path and the link have been tried in that order, so a
  // system office wins over the installed runtime and a bundled copy.
  if (found) return found;
  if (auto installed = executable_file_path(installed_soffice_path())) return installed;
  for (const fs::path& folder : resource_dir_candidates(executable_folder())) {
    if (auto bundled = executable_file_path(folder / "libreoffice" / "program" / "soffice")) return bundled;
  }
  return std::nullopt;
}

fs::path installed_soffice_path() {
  return office_runtime_root() / fmt::format("libreoffice-{}-linux-x86_64", kOfficeRuntimeVersion) / "program" /
         "soffice";
}

fs::path office_runtime_root() {
  // The variable names the data folder itself: "/data" gives "/data/runtime", without the product
  // folder that the last fallback adds.
  if (auto data = discovery_env("QUORVIL_DATA_DIR")) return fs::path(*data) / "runtime";
  if (auto support = core::base_folder(core::BaseFolder::AppSupport)) return *support / "runtime";
  core::log::warn(kDiscoveryTarget,
                  "office_runtime: the data directory is unavailable; using the current directory instead");
  // This path stays relative, so what it refers to follows later changes of the current directory.
  return fs::path(".") / core::kProductFolderName / "runtime";
}

std::optional<fs::path> find_skills_resource_dir() {
  auto exe_folder = executable_folder();
  if (!exe_folder) return std::nullopt;
  std::vector<fs::path> candidates;
  if (in_bin_layout(*exe_folder)) candidates.push_back(exe_folder->parent_path() / "share" / "quorvil" / "skills");
  if (auto build = developer_build_dir()) candidates.push_back(*build / "resources" / "skills");
  // The nested folder is tried before the plain "skills" folder, the reverse of the order in
  // resource_dir_candidates, so that list cannot stand in for this one unchanged.
  candidates.push_back(*exe_folder / "resources" / "skills");
  candidates.push_back(*exe_folder / "skills");
  for (const fs::path& candidate : candidates) {
    if (is_folder(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string resolve_skills_python(const fs::path& skills_folder) {
  // Stricter than find_bundled_python: the value is neither trimmed nor joined to the current
  // directory, so a leading space or a relative path leads on to the bundle.
  if (auto value = discovery_env("QUORVIL_PYTHON_BIN");
      value && value->starts_with('/') && passes_executable_test(*value)) {
    return *value;
  }
  if (skills_folder.has_parent_path()) {
    // "/a/skills" gives "/a/python-bundle". With a trailing slash parent_path would be "/a/skills"
    // itself, so the argument must come without one.
    const fs::path bundle = skills_folder.parent_path() / "python-bundle";
    for (const fs::path& candidate : {bundle / "python.exe", bundle / "bin" / "python3", bundle / "bin" / "python"}) {
      if (passes_executable_test(candidate)) return core::sanitize_utf8(candidate.native());
    }
  }
  // Debian has no bare "python": the distribution's Python 3 is the last resort.
  return "/usr/bin/python3";
}

std::optional<fs::path> find_resources_dir() {
  auto exe_folder = executable_folder();
  if (!exe_folder) return std::nullopt;
  for (const fs::path& folder : resource_dir_candidates(exe_folder)) {
    std::error_code ec;
    // A folder that merely exists is not enough, because the executable's own folder is among the
    // candidates; the plugin file shows that the resources are really there.
    if (fs::is_regular_file(folder / "opencode-plugin" / "quorvil-fs-guard.js", ec)) return folder;
  }
  return std::nullopt;
}

std::vector<std::string> configured_tool_paths() {
  // Entries keep the order of the names below, but unset or unfit variables are skipped, so a
  // position does not tell which tool it is. Two variables naming one file give it twice.
  std::vector<std::string> paths;
  for (const char* name : {"QUORVIL_PYTHON_BIN", "QUORVIL_SOFFICE_BIN", "QUORVIL_FFMPEG_BIN"}) {
    auto value = discovery_env(name);
    if (!value) continue;
    std::string trimmed(core::trim(*value));
    if (!passes_executable_test(trimmed)) continue;
    // Links are resolved, so a variable that names a link yields the path of the file behind it.
    if (auto canonical = canonical_of(trimmed)) paths.push_back(core::sanitize_utf8(canonical->native()));
  }
  return paths;
}

fs::path project_root_dir() {
  std::error_code ec;
  fs::path current = fs::current_path(ec);
  return ec ? fs::path(".") : current;
}

}  // namespace quorvil::sidecars
