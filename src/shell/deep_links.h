// The deep-link plug-in: links of the program's own URL schemes that start the application
// or reach it later through a second launch. What a link means is the application's
// business; this only recognises them by scheme and hands them on.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvil::shell {

class DeepLinks {
 public:
  // The listener receives the payload of "deep-link://new-url": a JSON array of links.
  using Listener = std::function<void(const std::string& payload)>;

  void set_schemes(std::vector<std::string> schemes);
  // Keeps the links among the arguments this process was started with.
  void set_launch_arguments(const std::vector<std::string>& args);
  // The links that started the application (possibly none).
  core::Result<std::vector<std::string>> current() const;
  void listen(Listener listener);
  // Arguments of a later launch: when some of them are links, the listener gets them.
  void receive_arguments(const std::vector<std::string>& args);

  // The arguments that are links of one of `schemes` (compared without letter case, as URL
  // schemes are).
  static std::vector<std::string> links_in(const std::vector<std::string>& args,
                                           const std::vector<std::string>& schemes);

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_schemes;
  std::vector<std::string> m_launch_links;
  Listener m_listener;
};

}  // namespace quorvil::shell
