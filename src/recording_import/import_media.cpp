/*
 * Copies a file block by block: a callback reads the source into one reused buffer, and the
 * durable writer pulls pieces from it until the copy is complete. Every failure comes back as an
 * error with its text.
 */
#include "recording_import/import_media.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/file_io.h"
#include "recording_import/import_support.h"
#include "storage/file_replace.h"

namespace quorvil::recording_import {
namespace {

constexpr std::size_t kCopyBlock = 1 << 20;

}  // namespace

core::Result<std::filesystem::path> copy_import_media(const std::filesystem::path& source,
                                                      const std::filesystem::path& audio_dir,
                                                      std::string_view file_name) {
  // Checked before any folder is made, so a name such as "../a.mp3" is refused without touching
  // the disk.
  if (!is_plain_file_name(file_name)) return core::fail("not a plain file name: " + std::string(file_name));
  std::error_code ec;
  std::filesystem::create_directories(audio_dir, ec);
  if (ec) return core::fail(audio_dir.string() + ": " + ec.message());
  const std::filesystem::path target = audio_dir / std::filesystem::path(std::string(file_name));
  core::UniqueFd in = core::open_retrying(source, O_RDONLY | O_CLOEXEC);
  if (in.get() < 0) return core::fail(source.string() + ": " + core::last_system_error().message());
  std::string block(kCopyBlock, '\0');
  // Each view points into `block` and holds until the next call overwrites it. At the end of the
  // file `read` gives 0 and the view is empty; an interrupted read is tried again.
  storage::PieceSource next = [&in, &block]() -> std::expected<std::string_view, std::error_code> {
    for (;;) {
      const ssize_t got = ::read(in.get(), block.data(), block.size());
      if (got >= 0) return std::string_view(block.data(), static_cast<std::size_t>(got));
      if (errno != EINTR) return std::unexpected(core::last_system_error());
    }
  };
  auto written = storage::write_file_durable_pieces(target, next);
  if (!written) return core::fail(written.error().message());
  return target;
}

}  // namespace quorvil::recording_import
