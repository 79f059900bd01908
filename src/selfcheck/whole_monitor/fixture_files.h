// The files of the fixture scene that this program never writes: the scene proof
// "fixture-owned.json" beside the fixture directory, the manifest the fixture program publishes
// in it, and the fixture program's executable at a fixed place under the same parent. Each is
// read whole only when it is a regular file of this user that nothing changed while it was
// read, reached without a link. Every refusal is "whole_monitor_scene_owner_invalid".
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kSceneOwnerInvalid = "whole_monitor_scene_owner_invalid";
inline constexpr std::string_view kSceneProofFile = "fixture-owned.json";
inline constexpr std::size_t kSceneProofLimit = 8192;
inline constexpr std::size_t kFixtureExecutableLimit = 33'554'432;
// The executable's place under the fixture directory's parent, one component each.
inline constexpr std::string_view kFixtureExecutablePath[] = {"Whole Monitor Fixture.app", "Contents", "MacOS",
                                                              "WholeMonitorFixture"};

// 1 to `limit` bytes. `after_read` runs between the read and the second look at the file (the
// tests' way to change it there).
core::Result<std::string> read_owned_fixture_file(const std::filesystem::path& path, std::size_t limit,
                                                  const std::function<void()>& after_read = {});

// The folder that holds `fixture_dir`, by its components; none for "/" or a relative path.
std::optional<std::filesystem::path> fixture_parent(const std::filesystem::path& fixture_dir);

// The canonical path of the executable that belongs to `fixture_dir` (absolute and canonical,
// as its parent and every component below it are).
core::Result<std::filesystem::path> resolve_fixture_executable(const std::filesystem::path& fixture_dir);

}  // namespace quorvil::selfcheck
