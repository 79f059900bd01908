// The files the agent server loads from its home's configuration folder: Quorvil's
// filesystem guard plug-in, and the seeded package manifest that keeps the server from
// installing packages at start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"

namespace quorvil::agent {

inline constexpr std::string_view kGuardRefusal =
    "Quorvil's filesystem protection could not be installed. Rebuild or reinstall Quorvil before starting the agent.";
inline constexpr std::string_view kGuardFileName = "quorvil-fs-guard.js";

// Copies opencode-plugin/quorvil-fs-guard.js from `resources` (none: not found) into
// <home>/.config/opencode/plugin and reads it back; kGuardRefusal on any failure, including a
// link or folder at the destination.
core::Status install_fs_guard(const std::optional<std::filesystem::path>& resources, const std::filesystem::path& home);

// <home>/.config/opencode/package.json pinning the plug-in package of the server's version
// and an empty node_modules/ beside it: the server then installs nothing.
core::Status seed_agent_config_folder(const std::filesystem::path& home);

}  // namespace quorvil::agent
