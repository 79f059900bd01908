// The daily files of the application log: one per UTC date, "quorvil.log.YYYY-MM-DD" in the
// logs folder. The writer and the readers of the log name them here.
#pragma once

#include <filesystem>
#include <string_view>

namespace quorvil::core {

inline constexpr std::string_view kLogFilePrefix = "quorvil.log";

// The file of `date` ("YYYY-MM-DD") in `folder`.
std::filesystem::path daily_log_path(const std::filesystem::path& folder, std::string_view date);

}  // namespace quorvil::core
