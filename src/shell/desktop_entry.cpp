/*
 * Writes the application's desktop entry and makes the desktop resolve its URL schemes to it. The
 * text is generated first and compared with the file in place; a difference leads to a temporary
 * file, its mode, a rename, and then the cache refresh or, failing that, the list of default
 * applications.
 */
#include "shell/desktop_entry.h"

#include <fmt/format.h>
#include <unistd.h>

#include <fstream>

#include "core/desktop_exec.h"
#include "core/file_io.h"
#include "core/file_mask.h"
#include "core/json.h"
#include "core/process.h"
#include "core/text.h"
#include "shell/mimeapps_list.h"

namespace quorvil::shell {

std::string desktop_entry_text(const std::filesystem::path& executable, const std::vector<std::string>& schemes) {
  std::string mime;
  // Each item ends with its own semicolon: the scheme "quorvil" gives "x-scheme-handler/quorvil;".
  for (const auto& scheme : schemes) mime += "x-scheme-handler/" + scheme + ";";
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Quorvil\n"
      "Comment=Meeting assistant: records, transcribes and summarises meetings\n"
      "Exec={} %u\n"
      "Terminal=false\n"
      "Categories=Office;AudioVideo;\n"
      "MimeType={}\n"
      "StartupNotify=false\n",
      core::desktop_exec_argument(executable.string()), mime);
}

namespace {

// Rebuilds the MIME cache of `folder`; fails when the tool is missing, fails or hangs.
core::Status refresh_handler_cache(const std::filesystem::path& folder) {
  auto tool = core::find_program("update-desktop-database");
  if (!tool) return core::fail("update-desktop-database is not installed");
  // The cache it writes beside the entries is the desktop's too: the person's mask.
  auto run = core::run_process({.argv = core::with_person_mask({tool->string(), folder.string()})},
                               kHandlerCacheRefreshLimit);
  if (!run) return std::unexpected(run.error());
  if (!run->status.success()) {
    return core::fail(fmt::format("update-desktop-database failed: {}", core::trim(run->err)));
  }
  return core::ok();
}

}  // namespace

core::Result<bool> install_desktop_entry(const std::filesystem::path& folder, const std::filesystem::path& executable,
                                         const std::vector<std::string>& schemes,
                                         const std::filesystem::path& mimeapps_list) {
  auto text = desktop_entry_text(executable, schemes);
  auto path = folder / kDesktopEntryName;
  // Identical text ends the call here, with no write and no refresh. A file that cannot be read
  // counts as different.
  if (auto existing = core::read_text_file(path); existing && *existing == text) return false;

  // The entry and its folder are the desktop's: they keep the person's mask, not the program's.
  std::error_code ec = core::create_person_folders(folder);
  if (ec) return core::fail(fmt::format("cannot create {}: {}", folder.string(), ec.message()));
  // Placed in the target folder so that the rename stays within one file system and replaces the
  // entry in one step. The process id, as in ".quorvil.desktop.4242.tmp", keeps two running
  // instances apart.
  auto temp = folder / fmt::format(".{}.{}.tmp", kDesktopEntryName, ::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing here brings a failed write to light; the stream's destructor would swallow it.
    if (!out.flush()) return core::fail(fmt::format("cannot write {}", temp.string()));
  }
  // Set before the rename, so the entry never stands under its final name with the wrong mode.
  if (::chmod(temp.c_str(), core::person_file_mode()) != 0) {
    // Taken before the removal, whose own system calls may change errno.
    const auto failed = core::last_system_error();
    std::filesystem::remove(temp, ec);
    return core::fail(fmt::format("cannot write {}: {}", temp.string(), failed.message()));
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return core::fail(fmt::format("cannot write {}: {}", path.string(), ec.message()));
  }
  // The reason for a failed refresh is dropped, since the loop below is the other way to the same
  // end.
  if (refresh_handler_cache(folder)) return true;
  for (const auto& scheme : schemes) {
    // The first failure ends the loop; the entry and the defaults set so far remain.
    if (auto set = set_default_application(mimeapps_list, "x-scheme-handler/" + scheme, kDesktopEntryName); !set) {
      return std::unexpected(set.error());
    }
  }
  return true;
}

}  // namespace quorvil::shell
