// A child process's output read into a string as it comes, for a test that watches a child it
// will kill.
#pragma once

#include <unistd.h>

#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace quorvil::testing {

class ChildOutput {
 public:
  explicit ChildOutput(int fd)
      : m_reader([this, fd] {
          char buffer[4096];
          for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
            std::lock_guard lock(m_mutex);
            m_text.append(buffer, static_cast<std::size_t>(got));
          }
        }) {}
  ~ChildOutput() { m_reader.join(); }
  bool holds(std::string_view needle) {
    std::lock_guard lock(m_mutex);
    return m_text.find(needle) != std::string::npos;
  }
  std::string text() {
    std::lock_guard lock(m_mutex);
    return m_text;
  }

 private:
  std::mutex m_mutex;
  std::string m_text;
  std::thread m_reader;
};

}  // namespace quorvil::testing
