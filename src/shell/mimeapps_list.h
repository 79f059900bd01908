// The user's list of default applications (mimeapps.list): the desktop reads its
// [Default Applications] group when no handler cache names an application for a type.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvil::shell {

// `text` with `type`=`desktop_id` in its [Default Applications] group: an existing line for
// the type is replaced, else the line is added at the end of the group (the group is added
// when missing). Every other line stays as it was.
std::string with_default_application(std::string_view text, std::string_view type, std::string_view desktop_id);

// Makes `desktop_id` the default for `type` in the list at `path` (created when missing),
// replacing the file in one step; a list that already says so is left untouched.
core::Status set_default_application(const std::filesystem::path& path, std::string_view type,
                                     std::string_view desktop_id);

}  // namespace quorvil::shell
