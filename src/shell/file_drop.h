// Files dropped on a window's web view: the local paths of the drop's text/uri-list go to
// that window's page as the shell's file-drop event {paths, position}, which the page hands
// on to the application. A path that is not UTF-8 cannot go as text without naming another
// file: the event names it in `errors` instead, with the refusal's text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "shell/shell.h"

namespace quorvil::shell {

inline constexpr std::string_view kFileDropEvent = "quorvil://file-drop";

// The local file a "file:" URI of this machine names (no host or "localhost"),
// percent-decoded; none for other schemes, other hosts, malformed decoding or a NUL.
std::optional<std::string> local_path_of_uri(std::string_view uri);

// The local files of a text/uri-list, in order: "file:" URIs of this machine (no host or
// "localhost"), percent-decoded. Comment lines, other schemes, other hosts and URIs whose
// decoding is malformed or holds a NUL are left out.
std::vector<std::string> local_paths_of_uri_list(std::string_view uri_list);

// The files a file manager copied, as its "x-special/gnome-copied-files" target holds them: a
// first line "copy" or "cut", then one URI a line, read as local_paths_of_uri_list reads them.
// Without that first line nothing is taken.
std::vector<std::string> local_paths_of_copied_files(std::string_view copied);

// {paths, position}, and `errors` when there are any.
core::Json file_drop_payload(const std::vector<std::string>& paths, Point position,
                             const std::vector<std::string>& errors = {});

// Emits the file-drop event to the window `label` when the list names at least one local
// file, and reports the completed drop with the paths it carries to the window event
// handler; answers whether it emitted.
core::Result<bool> deliver_file_drop(Shell& shell, std::string_view label, std::string_view uri_list, Point position);

}  // namespace quorvil::shell
