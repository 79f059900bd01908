// What the runtime self-check resolves with the program's own resolvers, and its proof that
// every resolved path is the installed copy's (the Python, ffmpeg and tool folders may also be
// the distribution's, which the copy runs with) and that the resolvers agree.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace quorvil::selfcheck {

struct RuntimeResources {
  std::string document_python;
  std::string skills_folder;
  std::string skills_python;
  std::string ffmpeg;
  std::string agent;
  std::string guard;
  // The folder of the Python the agent's tools run with.
  std::string tools_python;
  std::vector<std::string> tool_roots;
};

// Codes, in the order they are tested: "skills_unavailable", "ffmpeg_unavailable",
// "opencode_unavailable", "guard_unavailable", "agent_python_unavailable".
core::Result<RuntimeResources> resolve_runtime_resources();

// Each path absolute and the copy's ("resolved_resource_outside_app"); document and skills
// Python the same file ("python_resolvers_disagree"); the tools Python's folder and the skills
// folder among the tool roots ("tool_roots_disagree").
core::Status check_resources_contained(const RuntimeResources& resources, const std::filesystem::path& copy);

}  // namespace quorvil::selfcheck
