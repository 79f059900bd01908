// Keeping an unedited summary starter in the interface language: a starter file whose text
// is still one of the built-in starters is replaced by the starter of the new language; an
// edited file is never touched.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvil::templates {

// A missing file or one that is not UTF-8: nothing to do. Other read failures:
// "Failed to read summary template: {}".
core::Status refresh_unedited_summary_starter(const std::filesystem::path& path, std::string_view language);

// Compare-and-swap: the new text is written and flushed to a temporary file beside `path`,
// and renamed over it only while the file still holds `bytes_before`. A file that vanished
// or changed meanwhile is left alone (and that counts as success).
core::Status replace_unedited_starter_file(const std::filesystem::path& path, std::string_view bytes_before,
                                           std::string_view new_text);

}  // namespace quorvil::templates
