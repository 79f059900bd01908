// The sizes an X server's clients ask it to give their windows, as the server takes each
// request (its RECORD extension): a test learns that a size was asked of the window manager
// while it answers nothing, held.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/error.h"

namespace quorvil::testing {

class SizeRequests {
 public:
  // Watches the server at `display` from the moment it answers on.
  static core::Result<std::unique_ptr<SizeRequests>> watch(const std::string& display);
  ~SizeRequests();

  // Whether some client has asked for a window `width` x `height` pixels large since the watch
  // began.
  bool asked(int width, int height) const;

 private:
  struct Connections;  // Xlib's, kept in the source file
  SizeRequests();
  static void take(char* closure, void* intercepted);

  std::unique_ptr<Connections> m_x;
  std::thread m_reader;
  mutable std::mutex m_mutex;
  bool m_started = false;
  std::vector<std::pair<int, int>> m_sizes;
};

}  // namespace quorvil::testing
