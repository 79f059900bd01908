#include "shell/desktop_entry.h"

#include <fmt/format.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "core/desktop_exec.h"
#include "core/json.h"
#include "core/process.h"

namespace quorvil::shell {

std::string desktop_entry_text(const std::filesystem::path& executable, const std::vector<std::string>& schemes) {
  std::string mime;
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

core::Result<bool> install_desktop_entry(const std::filesystem::path& folder, const std::filesystem::path& executable,
                                         const std::vector<std::string>& schemes) {
  auto text = desktop_entry_text(executable, schemes);
  auto path = folder / kDesktopEntryName;
  if (auto existing = core::read_text_file(path); existing && *existing == text) return false;

  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return core::fail(fmt::format("cannot create {}: {}", folder.string(), ec.message()));
  auto temp = folder / fmt::format(".{}.{}.tmp", kDesktopEntryName, ::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return core::fail(fmt::format("cannot write {}", temp.string()));
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return core::fail(fmt::format("cannot write {}: {}", path.string(), ec.message()));
  }
  if (auto tool = core::find_program("update-desktop-database")) {
    std::thread([tool = *tool, folder] {
      (void)core::run_process({.argv = {tool.string(), folder.string()}}, std::chrono::seconds(20));
    }).detach();
  }
  return true;
}

}  // namespace quorvil::shell
