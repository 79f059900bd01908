// Installs the process-wide logging: a daily file in UTC named "quorvil.log.YYYY-MM-DD" in
// the logs folder, and the console of a debug build.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace quorvil::app {

inline constexpr const char* kLogFilePrefix = "quorvil.log";
// The filter variable: comma-separated "target=level" items or a bare level.
inline constexpr const char* kLogFilterVariable = "SPDLOG_LEVEL";

// Level names: trace, debug, info, warn, error, off.
struct LogFilter {
  std::string default_level = "info";
  std::map<std::string, std::string, std::less<>> targets;  // target -> level name
};

// nullopt when the text cannot be used (the caller then keeps info and above).
std::optional<LogFilter> parse_log_filter(std::string_view text);

// Where the log's lines go besides the daily file. A debug build's developer reads them in
// the terminal as well; an optimised build keeps them in the file, at their level, and its
// terminal shows only what the program prints there itself. Without a file the console is
// the log in either build.
enum class LogConsole { Always, WithoutFile };
#ifdef NDEBUG
inline constexpr LogConsole kBuildLogConsole = LogConsole::WithoutFile;
#else
inline constexpr LogConsole kBuildLogConsole = LogConsole::Always;
#endif

// Resolves the logs folder, creates it and installs file and console logging as the build
// has it. Without a home folder, or when the folder cannot be created, logs go to the console
// only. A second call keeps the first installation.
void init_logging();

// Installs logging writing to `folder` (nullopt: console only). Answers false when logging
// was already installed.
bool install_logging(const std::optional<std::filesystem::path>& folder, LogConsole console = kBuildLogConsole);

// The logger `install_logging` installs, and its installation as the process-wide default
// with the line format and the level filter; apart for tests that look at what reaches the
// terminal. A file writer that cannot be set up leaves the console alone.
std::shared_ptr<spdlog::logger> make_app_logger(const std::optional<std::filesystem::path>& folder, LogConsole console);
void use_app_logger(std::shared_ptr<spdlog::logger> logger);

// The file the daily writer uses for `date` ("YYYY-MM-DD").
std::filesystem::path daily_log_path(const std::filesystem::path& folder, std::string_view date);

}  // namespace quorvil::app
