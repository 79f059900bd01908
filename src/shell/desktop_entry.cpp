#include "shell/desktop_entry.h"

#include <fmt/format.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "core/json.h"
#include "core/process.h"

namespace quorvil::shell {
namespace {

// An Exec argument: quoted, with the characters the desktop entry format reserves escaped,
// and backslashes doubled once more for the string value itself.
std::string exec_argument(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string escaped;
  for (char c : quoted) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  // A percent sign would be read as a field code.
  std::string out;
  for (char c : escaped) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

}  // namespace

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
      exec_argument(executable.string()), mime);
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
