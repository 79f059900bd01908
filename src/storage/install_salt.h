// The installation's salt for account scope ids: a random value made once per installation and
// kept in "scope.salt", so that account folder names stay the same across launches and cannot
// be computed from a user id alone.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvil::storage {

// The salt of this installation, read or made on the first call and kept for the process.
// Never fails: when the salt can be neither read nor stored, a fixed text is used.
const std::string& install_salt();

// The work of the first call, for a given salt file. A file that exists but cannot be read is
// never replaced (a new salt would orphan every account's meetings); the fixed text is used.
std::string load_install_salt(const std::filesystem::path& salt_file);

std::filesystem::path install_salt_path();

inline constexpr std::string_view kFallbackInstallSalt = "quorvil-scope-salt-v1";

}  // namespace quorvil::storage
