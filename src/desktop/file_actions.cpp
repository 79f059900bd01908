#include "desktop/file_actions.h"

#include <sys/stat.h>

#include "platform/desktop_open/desktop_open.h"

namespace quorvil::desktop {

core::Status open_local_item(std::string_view path, OpenedKind kind) {
  if (path.empty() || path.front() != '/') return core::fail("Choose an absolute local file or folder path.");
  const std::string text(path);
  struct stat status{};
  if (::stat(text.c_str(), &status) != 0) return core::fail("The file or folder is missing or cannot be accessed.");
  if (kind == OpenedKind::File && !S_ISREG(status.st_mode)) return core::fail("The selected path is not a regular file.");
  if (kind == OpenedKind::Folder && !S_ISDIR(status.st_mode)) return core::fail("The selected path is not a folder.");
  auto opened = platform::run_default_opener(text);
  if (opened) return core::ok();
  if (!opened.error().started) return core::fail("Could not start the macOS file opener.");
  return core::fail("macOS could not open the selected item. Check its default application and access permissions.");
}

core::Task<core::Status> open_file(std::string path) {
  auto job = [path = std::move(path)] { return open_local_item(path, OpenedKind::File); };
  co_return co_await core::Runtime::global().run_blocking(std::move(job));
}

core::Task<core::Status> open_folder(std::string path) {
  auto job = [path = std::move(path)] { return open_local_item(path, OpenedKind::Folder); };
  co_return co_await core::Runtime::global().run_blocking(std::move(job));
}

}  // namespace quorvil::desktop
