/*
 * Writes the bytes to a temporary sibling and renames it over the target; the first failing step
 * skips the rest, and the temporary file is removed.
 */
#include "core/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>

#include <fmt/format.h>

#include "core/file_io.h"

namespace quorvil::core {
namespace {

std::string temporary_name(const std::filesystem::path& target) {
  std::random_device device;
  // Zero padding keeps the random part at eight hex digits at least: 0x1a2b for "key" gives
  // ".key.00001a2b.tmp".
  return fmt::format(".{}.{:08x}.tmp", target.filename().string(), device());
}

}  // namespace

Status replace_file(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
  auto folder = target.parent_path();
  if (folder.empty()) folder = ".";
  auto temporary = folder / temporary_name(target);
  UniqueFd fd = open_retrying(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd.get() < 0) return fail(last_system_error().message());
  std::error_code ec = write_all(fd.get(), bytes);
  if (!ec && ::fchmod(fd.get(), mode) != 0) ec = last_system_error();
  // Flushed before the rename, so that the target's name does not reach the disk ahead of the
  // content.
  if (!ec) ec = flush_to_disk(fd.get());
  if (!ec) ec = fd.close();
  if (!ec && ::rename(temporary.c_str(), target.c_str()) != 0) ec = last_system_error();
  if (ec) {
    ::unlink(temporary.c_str());
    return fail(ec.message());
  }
  // The rename itself reaches the disk only with the folder.
  (void)flush_folder(folder);
  return ok();
}

}  // namespace quorvil::core
