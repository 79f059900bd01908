/*
 * Reads the key file as text or as a TOML document, and replaces it while carrying over its
 * permission bits. The steps fit together as read, fill in, write. The error code ENOENT from
 * read_key_file separates a file that is not there, which gives an empty result, from one that
 * cannot be read, which gives an error.
 */
#include "settings/api_keys_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

#include "core/replace_file.h"
#include "core/text.h"
#include "settings/api_keys_config.h"

namespace quorvil::settings {
namespace {

constexpr mode_t kNewKeyFileMode = 0600;
constexpr mode_t kAnyWriteBits = 0222;

}  // namespace

core::Result<std::string> read_key_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::fail(std::strerror(errno), errno == ENOENT ? "ENOENT" : "");
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before any byte arrived, so repeating it loses nothing.
      if (errno == EINTR) continue;
      // Saved first, because close may change errno.
      int error = errno;
      ::close(fd);
      return core::fail(std::strerror(error));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!core::is_valid_utf8(text)) return core::fail("stream did not contain valid UTF-8");
  return text;
}

core::Result<std::optional<core::TomlDocument>> read_api_keys_document(const std::filesystem::path& path) {
  auto text = read_key_file(path);
  if (!text) {
    if (text.error().code == "ENOENT") return std::optional<core::TomlDocument>();
    return core::fail(fmt::format("Failed to read api_keys.toml: {}", text.error().message));
  }
  auto document = core::TomlDocument::parse(std::move(*text));
  if (!document) return core::fail(fmt::format("Failed to parse api_keys.toml: {}", document.error().message));
  return std::optional<core::TomlDocument>(std::move(*document));
}

void ensure_opencode_table(core::TomlDocument& document) {
  // Must be asked before ensure_table, which makes the table exist. A table that was already there
  // gets no defaults, even when it lacks a port.
  bool created = !document.is_table({"opencode"});
  document.ensure_table({"opencode"});
  if (!created) return;
  auto defaults = default_opencode_config();
  document.set_string({"opencode"}, "base_url", defaults.base_url, core::TomlDocument::Existing::Keep);
  document.set_integer({"opencode"}, "port", defaults.port);
}

core::Status write_api_keys_toml(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path target = path;
  std::error_code ec;
  // Resolving the link first directs the replacement at its target, so the link itself stays.
  if (std::filesystem::is_symlink(path, ec)) {
    target = std::filesystem::weakly_canonical(path, ec);
    if (ec) return core::fail(fmt::format("Failed to write api_keys.toml: {}", ec.message()));
  }
  mode_t mode = kNewKeyFileMode;
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    // The mask drops the file type and keeps the permission bits. With the next step 0440 becomes
    // 0640, while 0460 already has a write bit and stays.
    mode = info.st_mode & 07777;
    // A read-only file becomes writable for its owner only: the file holds keys.
    if ((mode & kAnyWriteBits) == 0) mode |= S_IWUSR;
  } else if (errno != ENOENT) {
    // Without the old mode it could not be carried over, so nothing is written.
    return core::fail(fmt::format("Failed to make api_keys.toml writable: {}", std::strerror(errno)));
  }
  if (auto written = core::replace_file(target, text, mode); !written) {
    return core::fail(fmt::format("Failed to write api_keys.toml: {}", written.error().message));
  }
  return core::ok();
}

}  // namespace quorvil::settings
