// Where the programs the agent drives (the agent server, Python, LibreOffice) and the
// program's own resource folders are found: an explicit path in an environment variable, the
// installed layout (<prefix>/bin/quorvil with <prefix>/lib/quorvil/binaries and
// <prefix>/share/quorvil), the folder of the executable, and in developer builds the build
// tree. Every lookup reads the environment and the file system anew; nothing is cached.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "core/error.h"

namespace quorvil::sidecars {

inline constexpr std::string_view kOfficeRuntimeVersion = "25.8.6.2";
inline constexpr std::string_view kSystemSofficePath = "/usr/lib/libreoffice/program/soffice";

// The build tree a developer build was made in; none in a release build, which runs no program
// from a folder named at build time, and none once the process keeps to the installed layout.
std::optional<std::filesystem::path> developer_build_dir();
// From the entry of a self-check on, the process finds its files as the shipped program does:
// never in the build tree a developer build names.
void set_installed_layout_only(bool only);

// The folder of the running executable, when it can be determined.
std::optional<std::filesystem::path> executable_folder();

// A regular file (links followed) with an execute bit; not a ".exe"; relative paths are
// joined to the current directory.
std::optional<std::filesystem::path> executable_file_path(const std::filesystem::path& path);
// The explicit path when it qualifies (canonicalised when relative), else the first
// qualifying candidate.
std::optional<std::filesystem::path> first_executable_path(const std::optional<std::filesystem::path>& explicit_path,
                                                           const std::vector<std::filesystem::path>& candidates);

// Candidate resource folders for an executable folder E: <E>/../share/quorvil when E is a
// "bin" folder, the build tree's resources (developer builds), E, E/resources.
std::vector<std::filesystem::path> resource_dir_candidates(const std::optional<std::filesystem::path>& exe_folder);
// Candidate paths of a program packaged with the application for an executable folder E: E/name,
// <E>/../lib/quorvil/binaries/name when E is a "bin" folder, E/binaries/name,
// E/resources/binaries/name, the build tree's binaries/name (developer builds).
std::vector<std::filesystem::path> packaged_binary_candidates(const std::optional<std::filesystem::path>& exe_folder,
                                                              std::string_view name);
std::vector<std::filesystem::path> packaged_opencode_candidates(const std::optional<std::filesystem::path>& exe_folder);
// The keeper a sidecar runs behind (core/child_keeper.h), the first executable candidate.
std::optional<std::filesystem::path> find_keeper_program();

// The first executable among the packaged candidates of the running executable's folder.
std::optional<std::filesystem::path> find_app_opencode();
// QUORVIL_OPENCODE_BIN, else find_app_opencode; fails with the not-found text.
core::Result<std::filesystem::path> resolve_opencode_binary();
// The folder of the Python interpreter for the agent's tools.
std::optional<std::filesystem::path> find_bundled_python();
// The distribution's LibreOffice: its program, and the link to it on the search path.
struct SystemSofficePaths {
  std::filesystem::path program{kSystemSofficePath};
  std::filesystem::path link{"/usr/bin/soffice"};
};
// QUORVIL_SOFFICE_BIN, the distribution's LibreOffice, the installed runtime, a bundled one.
std::optional<std::filesystem::path> find_soffice_binary(const SystemSofficePaths& system = {});
std::filesystem::path installed_soffice_path();
std::filesystem::path office_runtime_root();
std::optional<std::filesystem::path> find_skills_resource_dir();
// The Python that runs the skills' scripts: QUORVIL_PYTHON_BIN when it is an absolute path to
// an executable file, else python.exe, bin/python3 or bin/python in the python-bundle beside
// the skills folder, else the distribution's /usr/bin/python3.
std::string resolve_skills_python(const std::filesystem::path& skills_folder);
// The first candidate holding opencode-plugin/quorvil-fs-guard.js.
std::optional<std::filesystem::path> find_resources_dir();
// The canonical paths of QUORVIL_PYTHON_BIN, QUORVIL_SOFFICE_BIN and QUORVIL_FFMPEG_BIN.
std::vector<std::string> configured_tool_paths();
// The current directory ("." when it cannot be read).
std::filesystem::path project_root_dir();

}  // namespace quorvil::sidecars
