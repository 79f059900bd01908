/*
 * Reads the salt file and accepts its trimmed text only when that is 32 hex digits. A missing or
 * malformed file is replaced by a new salt, which is stored durably before it is returned; an
 * unreadable file or a failed store gives the fixed text. install_salt() does this once and keeps
 * the result in a static, so a fallback too lasts until the process ends.
 */
#include "storage/install_salt.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>

#include "core/ids.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "storage/file_replace.h"

namespace quorvil::storage {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "quorvil::sessions::install_salt";

bool is_salt_text(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

enum class ReadOutcome { Missing, Unreadable, Read };

// Reads the file; a read that is interrupted or briefly refused is tried again before it
// counts as unreadable.
ReadOutcome read_salt_file(const fs::path& path, std::string& text) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return ReadOutcome::Missing;
      if (errno == EINTR || errno == EAGAIN) continue;
      return ReadOutcome::Unreadable;
    }
    // Drops what a failed earlier attempt had read, so that its bytes are not joined to this
    // one's.
    text.clear();
    char buffer[256];
    bool failed = false;
    for (;;) {
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        failed = true;
        break;
      }
      if (got == 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
      // Still ends as Read, not Unreadable, so load_install_salt finds the text malformed and
      // replaces the file.
      if (text.size() > 4096) break;  // no salt is that long; the content is malformed
    }
    ::close(fd);
    if (!failed) return ReadOutcome::Read;
  }
  return ReadOutcome::Unreadable;
}

std::string fallback(const fs::path& path) {
  core::log::warn(kTarget, "account_scope: could not read or persist install salt at " + path.string() +
                               " — falling back to a fixed constant (dir names stay stable, opacity weaker)");
  return std::string(kFallbackInstallSalt);
}

std::string new_salt() {
  std::string uuid = core::new_uuid();
  // A UUID in its usual 36-character form loses four dashes here and leaves the 32 hex digits that
  // is_salt_text asks for on the next launch.
  std::erase(uuid, '-');
  return uuid;
}

}  // namespace

fs::path install_salt_path() {
  auto folder = core::base_folder(core::BaseFolder::Installation);
  return (folder ? *folder : fs::path(".") / core::kProductFolderName) / "scope.salt";
}

std::string load_install_salt(const fs::path& salt_file) {
  std::string text;
  switch (read_salt_file(salt_file, text)) {
    case ReadOutcome::Read:
      if (auto trimmed = core::trim(text); is_salt_text(trimmed)) return std::string(trimmed);
      break;
    case ReadOutcome::Unreadable:
      return fallback(salt_file);
    case ReadOutcome::Missing:
      break;
  }
  std::string salt = new_salt();
  std::error_code ec;
  fs::create_directories(salt_file.parent_path(), ec);
  if (ec) return fallback(salt_file);
  // Losing this file after a power loss would move every account's folder: it is flushed.
  if (!write_file_durable(salt_file, salt)) return fallback(salt_file);
  return salt;
}

const std::string& install_salt() {
  // Initialisation of a local static runs once even when several threads make the first call
  // together; the others wait for it.
  static const std::string salt = load_install_salt(install_salt_path());
  return salt;
}

}  // namespace quorvil::storage
