// The checks every reader of a meeting's screenshots makes before it builds a path: the
// content name's 64 hexadecimal digits, and the canonical form of a folder with the test that
// one lies inside another.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvil::visual {

// Exactly 64 characters, each 0-9, a-f or A-F.
bool is_sha256_hex(std::string_view text);

// The path with every link resolved, none when it cannot be (realpath).
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// Whether `inner` is `outer` or lies below it, compared component by component.
bool path_lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace quorvil::visual
