// What the file choosers of this process's window tests answer, by the panel's title: the
// tests share one FilePickerState (a state is managed once per process), so each says what
// its panel answers here instead of registering a picker of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/managed_state.h"

namespace quorvil::testing {

// The panel titled `title` answers `file` from now on (none: it is cancelled).
void answer_file_panel(host::StateRegistry& states, const std::string& title, std::optional<std::filesystem::path> file);
// The panel of several files titled `title` answers `files` from now on.
void answer_files_panel(host::StateRegistry& states, const std::string& title, std::vector<std::filesystem::path> files);

}  // namespace quorvil::testing
