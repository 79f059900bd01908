#include "support/log_capture.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace quorvil::testing {
namespace {

// One forwarding sink, installed once and never removed: removing a sink while another
// thread logs through the same logger is a race, and background tasks of a test may still
// log after it.
struct Forwarder : spdlog::sinks::base_sink<std::mutex> {
  std::mutex current_mutex;
  std::shared_ptr<LogCapture::Sink> current;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}
};

}  // namespace

struct LogCapture::Sink {
  mutable std::mutex mutex;
  std::vector<LogLine> lines;
};

namespace {

void Forwarder::sink_it_(const spdlog::details::log_msg& msg) {
  std::shared_ptr<LogCapture::Sink> target;
  {
    std::lock_guard lock(current_mutex);
    target = current;
  }
  if (!target) return;
  core::log::Level level = core::log::Level::Info;
  switch (msg.level) {
    case spdlog::level::trace: level = core::log::Level::Trace; break;
    case spdlog::level::debug: level = core::log::Level::Debug; break;
    case spdlog::level::warn: level = core::log::Level::Warn; break;
    case spdlog::level::err:
    case spdlog::level::critical: level = core::log::Level::Error; break;
    default: break;
  }
  std::lock_guard lock(target->mutex);
  target->lines.push_back({level, std::string(msg.logger_name.begin(), msg.logger_name.end()),
                           std::string(msg.payload.begin(), msg.payload.end())});
}

Forwarder& forwarder() {
  static std::shared_ptr<Forwarder> instance = [] {
    auto sink = std::make_shared<Forwarder>();
    // Loggers copy the default logger's sinks when they are made: add to both. apply_all
    // holds the registry's lock, so the default logger is looked up before.
    auto base = spdlog::default_logger();
    base->sinks().push_back(sink);
    spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& logger) {
      if (logger != base) logger->sinks().push_back(sink);
    });
    return sink;
  }();
  return *instance;
}

}  // namespace

LogCapture::LogCapture() : m_sink(std::make_shared<Sink>()) {
  auto& f = forwarder();
  std::lock_guard lock(f.current_mutex);
  f.current = m_sink;
}

LogCapture::~LogCapture() {
  auto& f = forwarder();
  std::lock_guard lock(f.current_mutex);
  if (f.current == m_sink) f.current.reset();
}

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard lock(m_sink->mutex);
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
