#include "core/log.h"

#include <spdlog/spdlog.h>

namespace quorvil::core::log {
namespace {

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

// Loggers are per target so that the level filter can name targets; all share the sinks of
// the default logger that the application installed.
std::shared_ptr<spdlog::logger> logger_for(std::string_view target) {
  std::string name(target);
  if (auto existing = spdlog::get(name)) return existing;
  auto base = spdlog::default_logger();
  auto created = std::make_shared<spdlog::logger>(name, base->sinks().begin(), base->sinks().end());
  try {
    spdlog::initialize_logger(created);
  } catch (const spdlog::spdlog_ex&) {
    // Another thread registered the same target first.
    if (auto existing = spdlog::get(name)) return existing;
  }
  return created;
}

}  // namespace

std::string format_event(std::string_view message, Fields fields) {
  std::string line(message);
  for (const auto& field : fields) {
    line += ' ';
    line += field.key;
    line += '=';
    line += field.value;
  }
  return line;
}

bool enabled(Level level, std::string_view target) { return logger_for(target)->should_log(to_spdlog(level)); }

void write(Level level, std::string_view target, std::string_view message, Fields fields) {
  auto logger = logger_for(target);
  auto lvl = to_spdlog(level);
  if (!logger->should_log(lvl)) return;
  logger->log(lvl, "{}", format_event(message, fields));
}

}  // namespace quorvil::core::log
