/*
 * Writes numbered copies of a file into the backup folder. The bytes are first written to a
 * staging file in that folder, and a hard link then gives them the first free version name.
 * Because the link fails when the name exists, claiming a version and checking that it is free are
 * one step.
 */
#include "todos/file_backup.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "core/environment.h"
#include "core/text.h"
#include "storage/file_replace.h"

namespace quorvil::todos {
namespace {

namespace fs = std::filesystem;

std::string versioned_name(const fs::path& file, int version) {
  const std::string stem = file.stem().string();
  const std::string extension = file.extension().string();
  // "notes.txt" at version 2 gives "notes_v2_backup.txt", and "Makefile" gives
  // "Makefile_v2_backup". A leading dot is part of the stem, so ".env" gives ".env_v2_backup". The
  // substr drops the dot that extension() includes, since the format brings its own.
  if (extension.empty()) return fmt::format("{}_v{}_backup", stem, version);
  return fmt::format("{}_v{}_backup.{}", stem, version, extension.substr(1));
}

std::unexpected<BackupError> io_failure(std::error_code ec) {
  return std::unexpected(BackupError{BackupError::Kind::Io, ec.message()});
}

}  // namespace

std::string BackupError::debug_form() const {
  return fmt::format("{}(\"{}\")", kind == Kind::FileNotFound ? "FileNotFound" : "Io", text);
}

fs::path backup_folder() {
  const auto value = core::environment_variable("QUORVIL_BACKUP_DIR");
  if (value && core::is_valid_utf8(*value)) return fs::path(*value);
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  // When the working folder cannot be determined, the result is the relative path "./backup".
  return (ec ? fs::path(".") : cwd) / "backup";
}

std::expected<fs::path, BackupError> create_backup(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::unexpected(BackupError{BackupError::Kind::FileNotFound, file.string()});
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return io_failure(std::error_code(errno, std::generic_category()));
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    return io_failure(std::error_code(errno, std::generic_category()));
  }

  const fs::path folder = backup_folder();
  fs::create_directories(folder, ec);
  if (ec) return io_failure(ec);
  // The staging file sits in the backup folder because a hard link cannot cross file systems. The
  // process id keeps two processes backing up the same file name apart.
  const fs::path staging = folder / fmt::format(".{}.{}.partial", file.filename().string(), ::getpid());
  if (auto written = storage::write_file_durable(staging, bytes); !written) {
    (void)storage::remove_file_if_present(staging);
    return std::unexpected(BackupError{BackupError::Kind::Io, written.error().detail()});
  }
  // With versions 1 and 2 taken, link() fails twice with EEXIST and version 3 is returned. Any
  // other error ends the loop.
  for (int version = 1;; ++version) {
    const fs::path target = folder / versioned_name(file, version);
    // link() never replaces: a version another backup took is passed over.
    if (::link(staging.c_str(), target.c_str()) == 0) {
      (void)storage::remove_file_if_present(staging);
      return target;
    }
    if (errno != EEXIST) {
      // errno is captured before the staging file is removed, since that call may overwrite it.
      auto failure = std::error_code(errno, std::generic_category());
      (void)storage::remove_file_if_present(staging);
      return io_failure(failure);
    }
  }
}

}  // namespace quorvil::todos
