/*
 * Tests names and paths for the screenshot readers; path_lies_within compares text without
 * touching the disk, so links must be resolved with canonical_path first.
 */
#include "visual/screenshot_names.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace quorvil::visual {

bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::filesystem::path(resolved);
}

bool path_lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  // `outer` used up means it is a prefix: /a/bc is not within /a/b, since "bc" differs from "b".
  auto [outer_end, inner_at] = std::ranges::mismatch(outer, inner);
  return outer_end == outer.end();
}

}  // namespace quorvil::visual
