// The small steps the capture and reliability checks keep their evidence with: a bounded read
// of one private regular file reached without a link and the creation of a fresh private file
// flushed to disk. Each check answers its own codes: the coded forms below map the two steps to
// the codes a check names, and its own readers and writers are those forms with its codes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvil::selfcheck {

// The whole content of a regular file, seen and opened without following a link, of 1 to
// `limit` bytes (storage's bounded read): none when it is anything else, is empty, or grew or
// shrank while it was read. The file system is left as it was.
std::optional<std::string> read_check_file(const std::filesystem::path& path, std::size_t limit);

enum class FreshFileWrite { Written, Exists, Failed };
// Created only when nothing is at `path` (a dangling link counts), mode 0600, written whole and
// flushed to disk. A partly written file stays where it is.
FreshFileWrite write_fresh_file(const std::filesystem::path& path, std::string_view bytes);

// read_check_file with a check's codes: `missing_code` where nothing can be seen at the path
// (not even a link), `invalid_code` where anything else keeps the content from being read.
core::Result<std::string> read_check_file(const std::filesystem::path& path, std::size_t limit,
                                          std::string_view missing_code, std::string_view invalid_code);
// The same with one code for both.
core::Result<std::string> read_check_file(const std::filesystem::path& path, std::size_t limit,
                                          std::string_view invalid_code);

// write_fresh_file with a check's codes: `exists_code` where something is at the path,
// `failed_code` where the write or the flush failed.
core::Status write_fresh_file(const std::filesystem::path& path, std::string_view bytes,
                              std::string_view exists_code, std::string_view failed_code);

// The reliability checks' forms. Codes: "reliability_private_file_invalid";
// "reliability_fresh_file_required", "reliability_write_failed".
core::Result<std::string> read_private_file(const std::filesystem::path& path, std::size_t limit);
core::Status write_fresh_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quorvil::selfcheck
