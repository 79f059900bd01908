/*
 * Turns the text of a file drop or of copied files into local paths, and reports drops to the page
 * and to the program. Both text forms end in the same line parser, which decodes one address at a
 * time and passes over what is not a local file. A drop then has its names checked for UTF-8
 * before they go into the JSON payload.
 */
#include "shell/file_drop.h"

#include <cctype>

#include "core/file_name_text.h"
#include "core/net/url.h"
#include "shell/window_events.h"

namespace quorvil::shell {
namespace {

// A path holds no NUL byte, so an escaped one refuses the address.
std::optional<std::string> percent_decoded(std::string_view text) {
  // A plus sign stays as it is, so "a+b.txt" keeps its name.
  auto out = core::net::percent_decode(text, core::net::PlusSign::Literal);
  if (!out || out->find('\0') != std::string::npos) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> local_path_of_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(uri[i])) != kScheme[i]) return std::nullopt;
  }
  std::string_view rest = uri.substr(kScheme.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  return percent_decoded(rest.substr(slash));
}

std::vector<std::string> local_paths_of_uri_list(std::string_view uri_list) {
  std::vector<std::string> paths;
  while (!uri_list.empty()) {
    const auto end = uri_list.find('\n');
    std::string_view line = uri_list.substr(0, end);
    // Moves on before the line is examined, so the `continue` below cannot loop on the same line.
    // A last line without a line break uses up the rest.
    uri_list = end == std::string_view::npos ? std::string_view{} : uri_list.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    if (auto path = local_path_of_uri(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

std::vector<std::string> local_paths_of_copied_files(std::string_view copied) {
  const auto end = copied.find('\n');
  std::string_view operation = copied.substr(0, end);
  while (!operation.empty() && operation.back() == '\r') operation.remove_suffix(1);
  if ((operation != "copy" && operation != "cut") || end == std::string_view::npos) return {};
  return local_paths_of_uri_list(copied.substr(end + 1));
}

core::Json file_drop_payload(const std::vector<std::string>& paths, Point position,
                             const std::vector<std::string>& errors) {
  core::Json payload{{"paths", paths}, {"position", {{"x", position.x}, {"y", position.y}}}};
  if (!errors.empty()) payload["errors"] = errors;
  return payload;
}

core::Result<bool> deliver_file_drop(Shell& shell, std::string_view label, std::string_view uri_list, Point position) {
  std::vector<std::string> paths;
  std::vector<std::string> errors;
  for (auto& path : local_paths_of_uri_list(uri_list)) {
    if (auto carried = core::check_utf8_file_name(path); !carried) {
      // A name that fails the check is left out of the paths and its message kept, so one bad name
      // does not stop the other files.
      errors.push_back(std::move(carried.error().message));
    } else {
      paths.push_back(std::move(path));
    }
  }
  // False means that nothing in the drop was local. If every name failed the check, the event is
  // still sent, with empty paths and the errors.
  if (paths.empty() && errors.empty()) return false;
  auto sent = shell.emit_to(label, kFileDropEvent, file_drop_payload(paths, position, errors));
  // Runs before `sent` is looked at, so the program's own observers hear of the drop even when the
  // page could not be reached.
  notify_window_event(label, WindowEvent::FilesDropped, paths);
  if (!sent) return std::unexpected(sent.error());
  return true;
}

}  // namespace quorvil::shell
