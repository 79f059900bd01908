/*
 * Keeps the login setting in one desktop entry file and caches nothing: the file is read again for
 * each answer. set_enabled() asks status() first, writes or deletes the entry only when the answer
 * differs from the wish, then asks status() again, so its result is what the disk shows. File
 * errors are logged or turned into report codes, not thrown on.
 */
#include "platform/login_item/linux/xdg_autostart.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/desktop_exec.h"
#include "core/file_mask.h"
#include "core/log.h"
#include "core/replace_file.h"

namespace quorvil::platform {
namespace {

constexpr std::string_view kTarget = "quorvil::platform::login_item";

// Matches whole lines, after dropping one trailing carriage return: "Hidden=true\r" counts,
// "Hidden=true " with a space does not.
bool disabled_by_key(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return true;
  }
  return false;
}

}  // namespace

std::string autostart_entry_text(const std::filesystem::path& executable) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Quorvil\n"
      "Comment=Meeting assistant: records, transcribes and summarises meetings\n"
      "Exec={}\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      core::desktop_exec_argument(executable.string()));
}

XdgAutostartLoginItem::XdgAutostartLoginItem(std::optional<std::filesystem::path> autostart_folder,
                                             std::optional<std::filesystem::path> executable)
    : m_folder(std::move(autostart_folder)), m_executable(std::move(executable)) {}

int XdgAutostartLoginItem::status() {
  if (!m_folder || !m_executable) return kLoginItemUnavailable;
  auto path = *m_folder / kAutostartEntryName;
  std::error_code ec;
  // A missing file is not an error here: exists() answers false and leaves ec clear. ec is set
  // when the path cannot be examined, as when a folder refuses access.
  bool exists = std::filesystem::exists(path, ec);
  if (ec) {
    core::log::warn(kTarget, "Could not read the autostart entry", {{"error", ec.message()}});
    return kLoginItemFailed;
  }
  if (!exists) return kLoginItemNotRegistered;
  std::ifstream in(path, std::ios::binary);
  if (!in) return kLoginItemFailed;
  std::stringstream text;
  text << in.rdbuf();
  return disabled_by_key(text.str()) ? kLoginItemNotRegistered : kLoginItemEnabled;
}

int XdgAutostartLoginItem::set_enabled(bool enabled) {
  int current = status();
  // Past this line both optionals hold values, which the dereferences below rely on.
  if (current == kLoginItemUnavailable || current >= kLoginItemFailed) return current;
  // A disabled entry reads as not registered, so enabling overwrites it, while disabling leaves
  // the file in place.
  if (enabled == (current == kLoginItemEnabled)) return current;
  auto path = *m_folder / kAutostartEntryName;
  std::error_code ec;
  if (enabled) {
    // The entry and its folder are the desktop's: they keep the person's mask.
    ec = core::create_person_folders(*m_folder);
    auto written = ec ? core::Status(core::fail(ec.message()))
                      : core::replace_file(path, autostart_entry_text(*m_executable), core::person_file_mode());
    if (!written) {
      core::log::warn(kTarget, "Could not write the autostart entry", {{"error", written.error().message}});
      return kLoginItemFailed;
    }
  } else {
    // An entry that vanished since status() leaves ec clear and counts as removed.
    std::filesystem::remove(path, ec);
    if (ec) {
      core::log::warn(kTarget, "Could not remove the autostart entry", {{"error", ec.message()}});
      return kLoginItemFailed;
    }
  }
  return status();
}

}  // namespace quorvil::platform
