// Where the program keeps its files. Every base folder is resolved here, from the QUORVIL_*_DIR
// overrides, the XDG variables and the home folder; nullopt when none of them gives a path.
#pragma once

#include <filesystem>
#include <optional>

namespace quorvil::core {

enum class BaseFolder {
  Home,        // $HOME, else the password database
  AppSupport,  // $XDG_DATA_HOME/Quorvil, default ~/.local/share/Quorvil
  Logs,        // <AppSupport>/logs
  Cache,       // $XDG_CACHE_HOME/Quorvil, default ~/.cache/Quorvil
  ConfigHome,  // $XDG_CONFIG_HOME, default ~/.config
  Autostart,   // <ConfigHome>/autostart
  DataHome,    // $XDG_DATA_HOME, default ~/.local/share
  Runtime,     // $XDG_RUNTIME_DIR; no default
  // The candidate sessions root: $QUORVIL_SESSIONS_DIR as given (even empty), else
  // $QUORVIL_DATA_DIR/sessions, else <AppSupport>/sessions, else ./Quorvil/sessions.
  Sessions,
  // Per-user files of the subsystems: $QUORVIL_DATA_DIR/user, else <AppSupport>/user, else
  // ./Quorvil/user.
  UserData,
  // Installation-wide files that ignore the data-folder overrides (the install salt):
  // <AppSupport>, else ./Quorvil.
  Installation,
  // $QUORVIL_ARTIFACTS_DIR trimmed (when not blank), else <working directory>/.quorvil/artifacts.
  Artifacts,
};

std::optional<std::filesystem::path> base_folder(BaseFolder folder);

inline constexpr const char* kProductFolderName = "Quorvil";

}  // namespace quorvil::core
