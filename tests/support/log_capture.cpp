#include "support/log_capture.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace quorvil::testing {

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
  mutable std::mutex lines_mutex;
  std::vector<LogLine> lines;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    core::log::Level level = core::log::Level::Info;
    switch (msg.level) {
      case spdlog::level::trace: level = core::log::Level::Trace; break;
      case spdlog::level::debug: level = core::log::Level::Debug; break;
      case spdlog::level::warn: level = core::log::Level::Warn; break;
      case spdlog::level::err:
      case spdlog::level::critical: level = core::log::Level::Error; break;
      default: break;
    }
    std::lock_guard lock(lines_mutex);
    lines.push_back({level, std::string(msg.logger_name.begin(), msg.logger_name.end()),
                     std::string(msg.payload.begin(), msg.payload.end())});
  }
  void flush_() override {}
};

LogCapture::LogCapture() : m_sink(std::make_shared<Sink>()) {
  // Loggers copy the default logger's sinks when they are made: add to both.
  // apply_all holds the registry's lock: the default logger is looked up before.
  auto base = spdlog::default_logger();
  base->sinks().push_back(m_sink);
  spdlog::apply_all([this, &base](const std::shared_ptr<spdlog::logger>& logger) {
    if (logger != base) logger->sinks().push_back(m_sink);
  });
}

LogCapture::~LogCapture() {
  auto drop = [this](const std::shared_ptr<spdlog::logger>& logger) {
    auto& sinks = logger->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
  };
  auto base = spdlog::default_logger();
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& logger) {
    if (logger != base) drop(logger);
  });
  drop(base);
}

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard lock(m_sink->lines_mutex);
  return m_sink->lines;
}

std::vector<LogLine> LogCapture::matching(std::string_view needle) const {
  std::vector<LogLine> out;
  for (auto& line : lines()) {
    if (line.text.find(needle) != std::string::npos) out.push_back(line);
  }
  return out;
}

}  // namespace quorvil::testing
