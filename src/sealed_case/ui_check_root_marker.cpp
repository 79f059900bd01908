/*
 * Decides whether a directory carries the UI self-check's marker, judging type and content through
 * one open descriptor so that both answers concern the same file.
 */
#include "sealed_case/ui_check_root_marker.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "core/file_io.h"
#include "storage/file_system_seam.h"

namespace quorvil::sealed_case {

bool is_standalone_ui_root(const std::filesystem::path& root) {
  const std::filesystem::path marker = root / kStandaloneUiMarker;
  // O_NOFOLLOW makes the open fail when the marker itself is a link, and O_NONBLOCK keeps a FIFO
  // of that name from blocking it before the type is checked.
  core::UniqueFd fd = core::open_retrying(marker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // One byte more than the marker is asked for, 37 for its 36, so a longer file that merely begins
  // with the line compares unequal.
  auto content = storage::read_file_prefix(fd.get(), kStandaloneUiMarkerContent.size() + 1);
  return content && *content == kStandaloneUiMarkerContent;
}

}  // namespace quorvil::sealed_case
