/*
 * Replacing and persisting a template both end in a rename from a TemporaryTemplateFile, which
 * owns its file until release() clears the path. Callers release only after the move succeeded, so
 * an early return lets the destructor remove the file. The bytes are flushed before the move and
 * the folder after it; a failed folder flush does not fail the call.
 * remove_leftover_temporary_files handles files whose destructor never ran, knowing them by the
 * name pattern that random_temporary_name produces.
 */
#include "templates/template_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "core/publish_new_file.h"
#include "core/text.h"

namespace quorvil::templates {
namespace {

namespace fs = std::filesystem;

std::string system_text(int error) { return std::strerror(error); }

// The shape, ".tmp" plus six characters of this alphabet, must stay in step with
// is_temporary_name, or leftovers would no longer be found.
std::string random_temporary_name() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // Both bounds are inclusive, hence the minus one.
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name.push_back(kAlphabet[pick(generator)]);
  return name;
}

// rename(2) that refuses to replace; where the file system refuses the flag, link then unlink.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  // Answers 0 or an errno value; EEXIST means that `to` is taken.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL comes from a file system without the flag, ENOSYS from a kernel without the call; other
  // errors are final.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // link() also fails with EEXIST when the target exists, so the look and the creation remain one
  // step.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  (void)::unlink(from.c_str());
  return 0;
}

// ".tmpA1b2C3" matches with its 10 characters; ".tmpfile" is too short and is kept.
bool is_temporary_name(const std::string& name) {
  if (name.size() != 10 || !name.starts_with(".tmp")) return false;
  return std::all_of(name.begin() + 4, name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

}  // namespace

void remove_leftover_temporary_files(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    // is_regular_file follows links, so a link to a regular file needs the extra is_symlink test
    // to be left alone.
    if (is_temporary_name(it->path().filename().string()) && it->is_regular_file(kind) && !it->is_symlink(kind)) {
      std::error_code removed;
      fs::remove(it->path(), removed);
    }
  }
}

// With `missing` given, an absent file succeeds with an empty string, so the caller must look at
// the flag to tell it from an empty file.
core::Result<std::string> read_template_bytes(const fs::path& path, bool* missing) {
  if (missing) *missing = false;
  core::UniqueFd fd = core::open_retrying(path, O_RDONLY | O_CLOEXEC);
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ENOENT && missing) {
      *missing = true;
      return std::string();
    }
    return core::fail(system_text(error));
  }
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    // A read broken off by a signal is repeated; the bytes gathered so far are kept.
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::fail(system_text(errno));
    }
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// An empty file gives an empty string, not none; an absent, unreadable or non-UTF-8 file gives
// none.
std::optional<std::string> read_template_text(const fs::path& path) {
  auto bytes = read_template_bytes(path);
  if (!bytes || !core::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

core::Status create_template_file(const fs::path& path, std::string_view text) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return core::fail("Failed to create template directory: " + error.message());
  // Published whole or not at all: a torn file would be kept as the template for ever.
  auto published = core::publish_new_file(path, std::nullopt, [&](int fd) { return core::write_all(fd, text); });
  // Another file already has the name: its content stays, even when it differs from `text`.
  if (published == std::errc::file_exists) return core::ok();
  if (published) return core::fail("Failed to write summary template: " + published.message());
  return core::ok();
}

TemporaryTemplateFile::TemporaryTemplateFile(TemporaryTemplateFile&& other) noexcept
    : m_fd(std::move(other.m_fd)), m_path(std::move(other.m_path)) {
  // A moved-from path has no guaranteed value; without the clear, the old object's destructor
  // could unlink the file the new one owns.
  other.m_path.clear();
}

TemporaryTemplateFile::~TemporaryTemplateFile() {
  (void)m_fd.close();
  if (!m_path.empty()) (void)::unlink(m_path.c_str());
}

core::Result<TemporaryTemplateFile> TemporaryTemplateFile::create(const fs::path& folder) {
  for (int attempt = 0; attempt < 65536; ++attempt) {
    fs::path path = folder / random_temporary_name();
    core::UniqueFd fd = core::open_retrying(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd.get() >= 0) {
      TemporaryTemplateFile file;
      file.m_fd = std::move(fd);
      file.m_path = std::move(path);
      return file;
    }
    // Only a taken name is worth another try; a missing folder or a denied right would fail the
    // same way each time.
    if (errno != EEXIST) return core::fail(system_text(errno));
  }
  return core::fail("too many temporary files exist");
}

core::Status replace_template_file(const fs::path& target, std::string_view bytes, unsigned mode) {
  // The target's own folder is used because rename cannot cross file systems.
  auto temporary = QV_TRY(TemporaryTemplateFile::create(target.parent_path()));
  // fchmod ignores the umask, and doing it before the rename means the target never appears with
  // the temporary file's mode.
  if (::fchmod(temporary.fd(), static_cast<mode_t>(mode)) != 0) return core::fail(system_text(errno));
  if (auto error = core::write_all(temporary.fd(), bytes)) return core::fail(error.message());
  // Flushed before the rename, so that after a crash the target's name does not lead to unwritten
  // content.
  if (auto error = core::flush_to_disk(temporary.fd())) return core::fail(error.message());
  if (::rename(temporary.path().c_str(), target.c_str()) != 0)
    return core::fail("failed to persist temporary file: " + system_text(errno));
  // The old name is free again; without this the destructor would unlink whatever had taken it
  // since.
  temporary.release();
  (void)core::flush_folder(target.parent_path());
  return core::ok();
}

// Taken by value: each return before release() destroys the parameter and with it the temporary
// file.
core::Status persist_custom_template_file(TemporaryTemplateFile temporary, const fs::path& path) {
  if (auto error = core::flush_to_disk(temporary.fd())) return core::fail("failed to persist temporary file: " + error.message());
  const int error = rename_no_replace(temporary.path(), path);
  if (error == EEXIST) return core::fail("summary_template_name_exists");
  if (error != 0) return core::fail("failed to persist temporary file: " + system_text(error));
  temporary.release();
  (void)core::flush_folder(path.parent_path());
  return core::ok();
}

// Two hard links to one file answer true. A path that cannot be opened is a failure, not false,
// and both descriptors stay open during the comparison so neither inode can be reused.
core::Result<bool> is_same_file(const fs::path& a, const fs::path& b) {
  core::UniqueFd first = core::open_retrying(a, O_RDONLY | O_CLOEXEC);
  if (first.get() < 0) return core::fail(system_text(errno));
  core::UniqueFd second = core::open_retrying(b, O_RDONLY | O_CLOEXEC);
  if (second.get() < 0) return core::fail(system_text(errno));
  struct stat one{}, two{};
  if (::fstat(first.get(), &one) != 0 || ::fstat(second.get(), &two) != 0) return core::fail(system_text(errno));
  return one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

}  // namespace quorvil::templates
