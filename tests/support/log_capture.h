// Collects the log lines written while it lives, for tests that check what was logged.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"

namespace quorvil::testing {

struct LogLine {
  core::log::Level level;
  std::string target;
  std::string text;  // message then " key=value" fields
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;
  // Lines whose text contains `needle`.
  std::vector<LogLine> matching(std::string_view needle) const;
  std::size_t count(std::string_view needle) const { return matching(needle).size(); }
  bool contains(std::string_view needle) const { return count(needle) > 0; }

  struct Sink;

 private:
  std::shared_ptr<Sink> m_sink;
};

}  // namespace quorvil::testing
