// The login item as an XDG autostart entry: "<autostart folder>/quorvil.desktop" starting
// the running executable. An entry marked Hidden=true or X-GNOME-Autostart-enabled=false
// counts as not registered, as desktops treat it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/login_item/login_item.h"

namespace quorvil::platform {

inline constexpr const char* kAutostartEntryName = "quorvil.desktop";

std::string autostart_entry_text(const std::filesystem::path& executable);

class XdgAutostartLoginItem final : public LoginItemService {
 public:
  // No folder or no executable makes the item unavailable (3).
  XdgAutostartLoginItem(std::optional<std::filesystem::path> autostart_folder,
                        std::optional<std::filesystem::path> executable);

  int status() override;
  int set_enabled(bool enabled) override;

 private:
  std::optional<std::filesystem::path> m_folder;
  std::optional<std::filesystem::path> m_executable;
};

}  // namespace quorvil::platform
