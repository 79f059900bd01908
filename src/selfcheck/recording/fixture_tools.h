// The careful file and process steps the recording checks share: a fixture tool run without
// leaving processes behind, and the check's own small files written new and read back without
// following links. Each answers one snake_case code that the calling check reports as its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "selfcheck/owned_child.h"

namespace quorvil::selfcheck::recording {

inline constexpr std::string_view kFixtureSpawnFailed = "recording_fixture_spawn_failed";
inline constexpr std::string_view kFixturePidMissing = "recording_fixture_pid_missing";
inline constexpr std::string_view kFixtureProcessFailed = "recording_fixture_process_failed";
inline constexpr std::string_view kFixtureCleanupFailed = "recording_fixture_cleanup_failed";
inline constexpr std::string_view kFreshFileRequired = "recording_fresh_file_required";
inline constexpr std::string_view kWriteFailed = "recording_write_failed";
inline constexpr std::string_view kPrivateFileInvalid = "recording_private_file_invalid";

// The tool's streams go to the null device and it leads a group of its own; a limit that
// passes is a failure like any other.
core::Task<core::Status> run_fixture_process(OwnedCommand command, std::chrono::nanoseconds limit);

// Created only when nothing is at `path` (0600), written whole and flushed to disk.
core::Status write_recording_private_file(const std::filesystem::path& path, std::string_view bytes);

// The bytes of a regular file reached without a link, of 1 to `limit` bytes, read whole.
core::Result<std::string> read_recording_private_file(const std::filesystem::path& path, std::size_t limit);

// Whether anything, a dangling link included, is at `path`.
bool path_entry_exists(const std::filesystem::path& path);

}  // namespace quorvil::selfcheck::recording
