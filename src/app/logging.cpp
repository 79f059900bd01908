#include "app/logging.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/details/registry.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>

#include "app/daily_log_sink.h"
#include "core/environment.h"
#include "core/paths.h"
#include "core/text.h"

namespace quorvil::app {
namespace {

// Time stamp (UTC), level, target, then the message with its fields.
constexpr const char* kLinePattern = "%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %n: %v";

std::atomic<bool> g_installed{false};

std::optional<spdlog::level::level_enum> level_named(std::string_view name) {
  static constexpr std::pair<std::string_view, spdlog::level::level_enum> kLevels[] = {
      {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug}, {"info", spdlog::level::info},
      {"warn", spdlog::level::warn},   {"error", spdlog::level::err},   {"off", spdlog::level::off}};
  auto lower = core::to_lower_ascii(name);
  for (const auto& [text, level] : kLevels) {
    if (lower == text) return level;
  }
  return std::nullopt;
}

std::unique_ptr<spdlog::formatter> line_formatter() {
  return std::make_unique<spdlog::pattern_formatter>(kLinePattern, spdlog::pattern_time_type::utc);
}

}  // namespace

void apply_log_filter() {
  spdlog::level::level_enum global = spdlog::level::info;
  std::unordered_map<std::string, spdlog::level::level_enum> targets;
  if (const auto text = core::environment_variable(kLogFilterVariable)) {
    if (auto filter = parse_log_filter(*text)) {
      global = *level_named(filter->default_level);
      for (const auto& [target, level] : filter->targets) targets[target] = *level_named(level);
    }
  }
  spdlog::details::registry::instance().set_levels(std::move(targets), &global);
}

std::optional<LogFilter> parse_log_filter(std::string_view text) {
  LogFilter filter;
  auto trimmed = core::trim(text);
  if (trimmed.empty()) return std::nullopt;
  while (!trimmed.empty()) {
    auto comma = trimmed.find(',');
    auto item = core::trim(trimmed.substr(0, comma));
    trimmed = comma == std::string_view::npos ? std::string_view{} : trimmed.substr(comma + 1);
    if (item.empty()) continue;
    auto eq = item.find('=');
    if (eq == std::string_view::npos) {
      if (!level_named(item)) return std::nullopt;
      filter.default_level = core::to_lower_ascii(item);
      continue;
    }
    auto target = core::trim(item.substr(0, eq));
    auto level = core::trim(item.substr(eq + 1));
    if (target.empty() || !level_named(level)) return std::nullopt;
    filter.targets[std::string(target)] = core::to_lower_ascii(level);
  }
  return filter;
}

bool install_logging(const std::optional<std::filesystem::path>& folder) {
  if (g_installed.exchange(true)) return false;

  std::vector<spdlog::sink_ptr> sinks;
  const auto no_color = core::environment_variable("NO_COLOR");
  if (no_color && !no_color->empty()) {
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  } else {
    auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
    sinks.push_back(console);
  }
  if (folder) {
    try {
      sinks.push_back(std::make_shared<DailyUtcFileSink>(*folder, std::string(core::kLogFilePrefix)));
    } catch (const spdlog::spdlog_ex&) {
      // A folder that takes no files: the console alone, and the start goes on.
    }
  }

  spdlog::drop_all();
  auto logger = std::make_shared<spdlog::logger>("quorvil", sinks.begin(), sinks.end());
  spdlog::set_default_logger(logger);
  // Per-target loggers take the registry's formatter when they are created.
  spdlog::set_formatter(line_formatter());
  apply_log_filter();
  return true;
}

void init_logging() {
  std::optional<std::filesystem::path> folder = base_folder(core::BaseFolder::Logs);
  if (folder) {
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec || !std::filesystem::is_directory(*folder, ec)) folder.reset();
  }
  install_logging(folder);
}

}  // namespace quorvil::app
