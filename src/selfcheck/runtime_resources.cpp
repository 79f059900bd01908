/*
 * Collects the paths that the program's own resolvers give for its interpreters, tools and
 * resource folders, then tests them against the installed copy. Resolving comes first and stops at
 * the first missing resource; the containment step works on the finished record, testing each
 * path's place before it compares the resolvers with one another.
 */
#include "selfcheck/runtime_resources.h"

#include <algorithm>

#include "agent/agent_environment.h"
#include "capture/live_encoder.h"
#include "core/text.h"
#include "selfcheck/check_code.h"
#include "selfcheck/contained_paths.h"
#include "sidecars/runtime_discovery.h"
#include "vocabulary/document_conversion.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace {

std::string text_of(const fs::path& path) { return core::sanitize_utf8(path.native()); }

// The program's own files lie in the copy; the interpreters and ffmpeg may be the distribution's.
enum class Where { Copy, CopyOrDistribution };

// An empty or relative path is refused before the containment test, so a resource left unresolved
// fails here.
bool resolved_inside(const std::string& path, Where where, const fs::path& copy) {
  if (path.empty() || path.front() != '/') return false;
  return where == Where::Copy ? is_path_within(path, copy) : is_copy_runtime_path(path, copy);
}

// Both paths are resolved through their links, so two links to one interpreter count as the same
// file; a path that does not exist matches nothing, not even itself.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  const fs::path first = fs::canonical(a, ec);
  if (ec) return false;
  const fs::path second = fs::canonical(b, ec);
  return !ec && first == second;
}

// Paths are compared by component and not resolved: /a//b equals /a/b, but a link to /a/b does
// not, nor does /a/b/ with its trailing slash.
bool listed(const std::vector<std::string>& roots, const std::string& path) {
  return std::ranges::any_of(roots, [&](const std::string& root) { return fs::path(root) == fs::path(path); });
}

}  // namespace

core::Result<RuntimeResources> resolve_runtime_resources() {
  RuntimeResources resources;
  const auto candidates = vocabulary::python_runtime_candidates();
  // The first candidate is taken. With no candidate the field stays empty and no code is given
  // here; check_resources_contained then refuses it as "resolved_resource_outside_app".
  if (!candidates.empty()) resources.document_python = candidates.front().program;
  auto skills = sidecars::find_skills_resource_dir();
  if (!skills) return check_failure("skills_unavailable");
  resources.skills_folder = text_of(*skills);
  resources.skills_python = sidecars::resolve_skills_python(*skills);
  auto ffmpeg = capture::resolve_ffmpeg_binary();
  if (!ffmpeg) return check_failure("ffmpeg_unavailable");
  resources.ffmpeg = text_of(*ffmpeg);
  // This lookup is just a gate: its path is dropped, and the one recorded comes from the general
  // resolver below. Either one failing gives the same code.
  if (!sidecars::find_app_opencode()) return check_failure("opencode_unavailable");
  auto agent = sidecars::resolve_opencode_binary();
  if (!agent) return check_failure("opencode_unavailable");
  resources.agent = text_of(*agent);
  auto plugins = sidecars::find_resources_dir();
  if (!plugins) return check_failure("guard_unavailable");
  // The path is put together from the resources folder without testing that the file exists.
  resources.guard = text_of(*plugins / "opencode-plugin" / "quorvil-fs-guard.js");
  auto tools_python = sidecars::find_bundled_python();
  if (!tools_python) return check_failure("agent_python_unavailable");
  resources.tools_python = text_of(*tools_python);
  resources.tool_roots = agent::collect_runtime_tool_roots();
  return resources;
}

core::Status check_resources_contained(const RuntimeResources& resources, const fs::path& copy) {
  const std::pair<const std::string*, Where> paths[] = {
      {&resources.document_python, Where::CopyOrDistribution},
      {&resources.skills_folder, Where::Copy},
      {&resources.skills_python, Where::CopyOrDistribution},
      {&resources.ffmpeg, Where::CopyOrDistribution},
      {&resources.agent, Where::Copy},
      {&resources.guard, Where::Copy},
      {&resources.tools_python, Where::CopyOrDistribution},
  };
  // All seven paths are placed before any are compared, so a path outside the copy is reported as
  // such even when the resolvers disagree too.
  for (const auto& [path, where] : paths) {
    if (!resolved_inside(*path, where, copy)) return check_failure("resolved_resource_outside_app");
  }
  if (!same_file(resources.document_python, resources.skills_python)) {
    return check_failure("python_resolvers_disagree");
  }
  if (!listed(resources.tool_roots, resources.tools_python) || !listed(resources.tool_roots, resources.skills_folder)) {
    return check_failure("tool_roots_disagree");
  }
  return core::ok();
}

}  // namespace quorvil::selfcheck
