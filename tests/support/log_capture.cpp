#include "support/log_capture.h"

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace quorvil::testing {
namespace {

template <class F>
void for_each_logger(F f) {
  // apply_all holds the registry lock: the default logger is fetched before.
  auto fallback = spdlog::default_logger();
  f(fallback);
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& logger) {
    if (logger != fallback) f(logger);
  });
}

}  // namespace

LogCapture::LogCapture() : m_sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096)) {
  m_sink->set_pattern("%v");
  for_each_logger([this](const std::shared_ptr<spdlog::logger>& logger) { logger->sinks().push_back(m_sink); });
}

LogCapture::~LogCapture() {
  for_each_logger([this](const std::shared_ptr<spdlog::logger>& logger) {
    auto& sinks = logger->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
  });
}

std::vector<std::string> LogCapture::lines() const { return m_sink->last_formatted(); }

bool LogCapture::contains(const std::string& text) const {
  auto all = lines();
  return std::any_of(all.begin(), all.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

}  // namespace quorvil::testing
