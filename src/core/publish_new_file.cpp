/*
 * Fills a uniquely named temporary file beside the target, then gives it the target's name by a
 * step that fails if the name is taken. The copy routine only supplies a callback that fills the
 * descriptor; naming, permission bits, flushing and cleanup stay with the general routine.
 */
#include "core/publish_new_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <random>
#include <string>

#include "core/file_io.h"

namespace quorvil::core {

namespace {

std::string temporary_suffix() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // Both bounds are inclusive and sizeof counts the closing NUL: 62 characters give 63, so indexes
  // run from 0 to 61.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 2);
  std::string text(6, 'x');
  for (auto& c : text) c = kAlphabet[pick(generator)];
  return text;
}

// Links `temporary` in as `target` unless something is there. renameat2 without replacing
// where the file system knows it, else a hard link (which never replaces either) and the
// temporary name removed.
std::error_code link_in_place(const std::filesystem::path& temporary, const std::filesystem::path& target) {
  if (::syscall(SYS_renameat2, AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
  auto error = last_system_error();
  // Only these two errors, meaning the flag or the call is unsupported, lead to the hard link; a
  // taken target is reported at once.
  if (error != std::errc::invalid_argument && error != std::errc::function_not_supported) return error;
  if (::link(temporary.c_str(), target.c_str()) != 0) return last_system_error();
  ::unlink(temporary.c_str());
  return {};
}

}  // namespace

std::error_code publish_new_file(const std::filesystem::path& target, std::optional<mode_t> mode,
                                 const NewFileWriter& write) {
  auto folder = target.parent_path();
  if (folder.empty()) folder = ".";
  struct stat existing{};
  // lstat does not follow links, so a dangling link also counts as present. This check merely
  // spares the writing: a target that appears later is caught when linking.
  if (::lstat(target.c_str(), &existing) == 0) return std::make_error_code(std::errc::file_exists);
  std::string prefix(1, '.');
  prefix.append(target.filename().native()).append(".new-");
  std::filesystem::path temporary;
  UniqueFd fd;
  for (int attempt = 0; attempt < 64 && fd.get() < 0; ++attempt) {
    temporary = folder / (prefix + temporary_suffix());
    auto candidate = open_retrying(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? 0600 : 0666);
    if (candidate.get() >= 0) {
      fd = std::move(candidate);
      break;
    }
    // Only a name collision earns another attempt with a fresh suffix.
    if (auto error = last_system_error(); error != std::errc::file_exists) return error;
  }
  if (fd.get() < 0) return std::make_error_code(std::errc::file_exists);
  auto error = write(fd.get());
  if (!error && mode && ::fchmod(fd.get(), *mode) != 0) error = last_system_error();
  if (!error) error = flush_to_disk(fd.get());
  // The close runs even after a failure, but its own error counts only if no earlier step failed.
  if (auto closed = fd.close(); !error) error = closed;
  if (!error) error = link_in_place(temporary, target);
  if (error) {
    ::unlink(temporary.c_str());
    return error;
  }
  return flush_folder(folder);
}

std::error_code publish_file_copy(const std::filesystem::path& source, const std::filesystem::path& target) {
  auto from = open_retrying(source, O_RDONLY | O_CLOEXEC);
  if (from.get() < 0) return last_system_error();
  struct stat status{};
  if (::fstat(from.get(), &status) != 0) return last_system_error();
  // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes
  // 0644.
  return publish_new_file(target, status.st_mode & 07777, [&](int fd) -> std::error_code {
    std::array<char, 8192> block{};
    while (true) {
      auto count = ::read(from.get(), block.data(), block.size());
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return last_system_error();
      if (count == 0) return {};
      // Only the bytes just read are passed on: a 20000-byte file typically arrives as 8192, 8192
      // and 3616.
      if (auto error = write_all(fd, std::string_view(block.data(), static_cast<std::size_t>(count)))) return error;
    }
  });
}

}  // namespace quorvil::core
