// Installs the process-wide logging: the console, and a daily file in UTC named
// "quorvil.log.YYYY-MM-DD" in the logs folder.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/log_files.h"

namespace quorvil::app {

// The filter variable: comma-separated "target=level" items or a bare level.
inline constexpr const char* kLogFilterVariable = "SPDLOG_LEVEL";

// Level names: trace, debug, info, warn, error, off.
struct LogFilter {
  std::string default_level = "info";
  std::map<std::string, std::string, std::less<>> targets;  // target -> level name
};

// nullopt when the text cannot be used (the caller then keeps info and above).
std::optional<LogFilter> parse_log_filter(std::string_view text);

// Resolves the logs folder, creates it and installs console and file logging. Without a
// home folder, or when the folder cannot be created, logs go to the console only. A second
// call keeps the first installation.
void init_logging();

// Installs logging writing to `folder` (nullopt: console only). Answers false when logging
// was already installed. A file writer that cannot be set up leaves the console alone.
bool install_logging(const std::optional<std::filesystem::path>& folder);

// Sets the level of every target from the filter variable (info and above when it is unset
// or unusable); installing the logging does this once.
void apply_log_filter();

}  // namespace quorvil::app
