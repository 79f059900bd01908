// The bounded reads behind a problem report's evidence: a file is read only at its own
// canonical path (never through a symbolic link), a line file only in its last 1 MiB and a
// JSON file only when it holds at most 1 MiB.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/json.h"

namespace quorvil::issue_reports {

inline constexpr std::uint64_t kTailWindowBytes = 1048576;
inline constexpr std::uint64_t kMaxJsonFileBytes = 1048576;
inline constexpr std::size_t kMaxLineDepth = 128;

// Whether `path` resolves and its canonical path is the same path, component by component.
bool is_canonical_path(const std::filesystem::path& path);

struct TailRead {
  bool truncated = false;  // the file was longer than the window
};

// Hands each line of the file's last 1 MiB to `on_line` (line feed removed, a carriage return
// kept); the first, partial line of a truncated window is dropped. nullopt when the file cannot
// be used (not canonical, not openable, its size or seek failing); a read failure later ends
// the lines and still answers.
std::optional<TailRead> read_tail_lines(const std::filesystem::path& path,
                                        const std::function<void(std::string_view)>& on_line);

// One JSON value of a canonical file of at most 1 MiB, white space around it allowed.
std::optional<core::Json> read_json_file_bounded(const std::filesystem::path& path);

// One JSON value of valid UTF-8 nested at most 128 levels deep, white space around it allowed.
std::optional<core::Json> parse_bounded_json(std::string_view text);

}  // namespace quorvil::issue_reports
