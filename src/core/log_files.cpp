/*
 * Joins the shared prefix, a dot and the date to the folder path.
 */
#include "core/log_files.h"

#include <string>

namespace quorvil::core {

std::filesystem::path daily_log_path(const std::filesystem::path& folder, std::string_view date) {
  return folder / (std::string(kLogFilePrefix) + "." + std::string(date));
}

}  // namespace quorvil::core
