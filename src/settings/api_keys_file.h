// Reading the key file as a plain TOML document and writing it back. Writes keep the file's
// layout where they can (TomlDocument), replace it in one step, create it 0600 and never add
// group or other write bits; a file that exists but cannot be read or parsed is never
// replaced.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/toml_document.h"

namespace quorvil::settings {

// nullopt when nothing is at `path`; "Failed to read api_keys.toml: {}" when the file cannot
// be read as UTF-8 text; "Failed to parse api_keys.toml: {}" when it is not TOML.
// The key file's text, or the system's description of why it cannot be had (code "ENOENT"
// when there is no file); text that is not UTF-8 is refused.
core::Result<std::string> read_key_file(const std::filesystem::path& path);

core::Result<std::optional<core::TomlDocument>> read_api_keys_document(const std::filesystem::path& path);

// Makes [opencode] a table; a table created here gets the built-in base_url and port, the
// two keys the typed reader requires of a written [opencode] table, so that a write never
// leaves a key file the program can no longer load.
void ensure_opencode_table(core::TomlDocument& document);

// Replaces the file at `path` (through a symbolic link, its target) with `text`: "Failed to
// make api_keys.toml writable: {}" or "Failed to write api_keys.toml: {}".
core::Status write_api_keys_toml(const std::filesystem::path& path, std::string_view text);

}  // namespace quorvil::settings
