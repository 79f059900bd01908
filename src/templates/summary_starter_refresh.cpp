/*
 * Switches a saved summary starter to another language as long as the user has not edited it.
 * refresh_unedited_summary_starter reads the file and compares it with the built-in starters; on a
 * match it passes the bytes it read to replace_unedited_starter_file, which writes a temporary
 * file, reads the original once more and renames over it. A file that is missing, not UTF-8 or
 * edited is left alone and still gives ok, so success does not mean that something was written.
 */
#include "templates/summary_starter_refresh.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "core/file_io.h"
#include "core/text.h"
#include "summary/languages.h"
#include "templates/summary_template_text.h"

namespace quorvil::templates {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int error) { return std::strerror(error); }

// The file's bytes; none when it does not exist; the system's text for other failures.
core::Result<std::optional<std::string>> read_bytes(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is an empty optional inside a successful result, which lets callers tell it
    // from a file that exists but cannot be read.
    if (errno == ENOENT) return std::optional<std::string>();
    return core::fail(errno_text(errno));
  }
  std::string bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A read interrupted by a signal is tried again, not reported as a failure.
      if (errno == EINTR) continue;
      // errno is saved first because close may overwrite it.
      const int error = errno;
      ::close(fd);
      return core::fail(errno_text(error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(bytes));
}

// Owns the open descriptor and the name of the temporary file, so each early return in
// replace_unedited_starter_file closes and deletes it without further code.
class TempFile {
 public:
  ~TempFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }
  core::Status create(const fs::path& folder) {
    // Being in the target's own folder keeps the later rename within one file system, as rename
    // does not work across two. mkostemp writes the chosen name over the X characters, and m_path
    // is set only after it succeeds, so a failed create leaves nothing to delete.
    std::string pattern = (folder / ".tmpXXXXXX").string();
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0) return core::fail(errno_text(errno));
    m_path = pattern;
    return core::ok();
  }
  int fd() const { return m_fd; }
  const std::string& path() const { return m_path; }
  // After a successful rename there is nothing left to remove.
  void release_path() { m_path.clear(); }

 private:
  int m_fd = -1;
  std::string m_path;
};

}  // namespace

core::Status refresh_unedited_summary_starter(const fs::path& path, std::string_view language) {
  auto read = read_bytes(path);
  if (!read) return core::fail("Failed to read summary template: " + read.error().message);
  if (!*read) return core::ok();
  const std::string& bytes = **read;
  if (!core::is_valid_utf8(bytes)) return core::ok();
  // Only the comparison uses the normalised text. The raw bytes go on to the replacement, which
  // compares them with a fresh read of the file; passing the normalised text there could make an
  // untouched file look changed.
  const std::string current = templates::normalize_template_line_endings(bytes);
  const std::string target = templates::builtin_summary_starter(language);
  if (current == target) return core::ok();
  // Unedited means equal to the starter of some built-in language, whichever it was saved in. A
  // Spanish starter is replaced when French is asked for, while one with a single changed word
  // matches none and is kept.
  for (const summary::Language& entry : summary::built_in_languages()) {
    if (templates::builtin_summary_starter(entry.code) == current) return replace_unedited_starter_file(path, bytes, target);
  }
  return core::ok();
}

core::Status replace_unedited_starter_file(const fs::path& path, std::string_view bytes_before, std::string_view new_text) {
  const fs::path folder = path.parent_path();
  // A bare file name has no parent path and is refused here.
  if (folder.empty()) return core::fail("Invalid summary template path");
  TempFile temp;
  QV_TRY(temp.create(folder));
  // The user's file keeps its permission bits.
  struct stat status{};
  // mkostemp creates the file with mode 0600, which the rename would otherwise carry over to the
  // user's file. The mask drops the file type bits: 0100644 becomes 0644. This is best effort, so
  // a failure does not stop the replacement.
  if (::stat(path.c_str(), &status) == 0) (void)::fchmod(temp.fd(), status.st_mode & 07777);
  std::error_code written = core::write_all(temp.fd(), new_text);
  // The text is flushed before the rename so that the final name is not given to a file whose
  // contents have yet to reach the disk.
  if (!written) written = core::flush_to_disk(temp.fd());
  if (written) return core::fail(written.message());
  auto again = read_bytes(path);
  if (!again) return core::fail(again.error().message);
  // If the file was deleted or changed while the new text was being written, the user's version
  // wins: nothing is renamed and the temporary file goes with its owner.
  if (!*again || **again != bytes_before) return core::ok();
  // rename swaps the file in one step, so a reader opening the path gets the old text or the new
  // one, not a partly written file.
  if (::rename(temp.path().c_str(), path.c_str()) != 0)
    return core::fail("Failed to update summary starter: " + errno_text(errno));
  temp.release_path();
  // The rename itself reaches the disk with the folder.
  (void)core::flush_folder(folder);
  return core::ok();
}

}  // namespace quorvil::templates
