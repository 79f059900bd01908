// The freedesktop.org file manager interface on the session bus.
#pragma once

#include <filesystem>
#include <string>

namespace quorvil::platform {

// org.freedesktop.FileManager1.ShowItems with the file's URI; false when no bus or no file
// manager answered.
bool show_items_on_session_bus(const std::filesystem::path& path);

// "file://" and the path with every byte outside the unreserved set and "/" percent-encoded.
std::string file_uri(const std::filesystem::path& path);

}  // namespace quorvil::platform
