// Where the program keeps its files. Every base folder is resolved here, from the XDG
// variables and the home folder; nullopt when neither gives an absolute path.
#pragma once

#include <filesystem>
#include <optional>

namespace quorvil::app {

enum class BaseFolder {
  Home,        // $HOME, else the password database
  AppSupport,  // $XDG_DATA_HOME/Quorvil, default ~/.local/share/Quorvil
  Logs,        // <AppSupport>/logs
  Cache,       // $XDG_CACHE_HOME/Quorvil, default ~/.cache/Quorvil
  ConfigHome,  // $XDG_CONFIG_HOME, default ~/.config
  Autostart,   // <ConfigHome>/autostart
  DataHome,    // $XDG_DATA_HOME, default ~/.local/share
  Runtime,     // $XDG_RUNTIME_DIR; no default
};

std::optional<std::filesystem::path> base_folder(BaseFolder folder);

inline constexpr const char* kProductFolderName = "Quorvil";

}  // namespace quorvil::app
