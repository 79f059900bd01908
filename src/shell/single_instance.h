// One running application per user: the first launch holds a lock file and listens on a
// Unix socket beside it; a later launch hands its arguments and working folder to the first
// over that socket and ends. Only processes of the same user are listened to.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/error.h"

namespace quorvil::shell {

// The most a launch message (its arguments and folder as one line of JSON) may hold; the first
// instance reads no more of one.
inline constexpr size_t kMaxLaunchMessage = 1 << 20;

// The codes of a claim that found the lock held but could not hand the launch over; the
// caller must then end without running beside the holder.
inline constexpr std::string_view kHolderDidNotAnswer = "single-instance:no-answer";
inline constexpr std::string_view kLaunchTooLarge = "single-instance:too-large";

struct LaunchArguments {
  std::vector<std::string> args;
  std::string cwd;
};

// The code of the error that `claim` and `forward` answer for a launch that cannot be handed
// over at all (an argument or the working folder that is not UTF-8 text, which the hand-over's
// JSON cannot carry): the later launch ends with its message, the running one never sees it.
inline constexpr std::string_view kLaunchRefused = "single_instance:launch_refused";

class SingleInstance {
 public:
  // Runs on the listener's thread for each later launch.
  using Handler = std::function<void(LaunchArguments)>;

  struct Claim {
    std::unique_ptr<SingleInstance> primary;  // set when this process is the first
    bool forwarded = false;                   // true when another instance took the arguments
  };

  // Claims the instance named `name` in `folder` (created 0700 when missing). When another
  // process holds it, sends `self` to it and answers `forwarded`; the caller then ends. A
  // holder that does not take the launch before `deadline` fails the claim with
  // kHolderDidNotAnswer; a launch too large to send fails it at once with kLaunchTooLarge, and
  // one that cannot be sent (text that is not UTF-8) with kLaunchRefused; any other error says
  // nothing of another instance.
  static core::Result<Claim> claim(const std::filesystem::path& folder, const std::string& name,
                                   const LaunchArguments& self, Handler handler,
                                   std::chrono::milliseconds deadline = std::chrono::seconds(5));

  // Sends one launch to the instance listening at `socket`; answers once it has taken them. A
  // launch whose message exceeds kMaxLaunchMessage is refused with kLaunchTooLarge, unsent.
  static core::Status forward(const std::filesystem::path& socket, const LaunchArguments& launch,
                              std::chrono::milliseconds deadline);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  const std::filesystem::path& socket_path() const { return m_socket_path; }

 private:
  SingleInstance() = default;
  void listen_loop();
  void serve_connection(int fd);

  std::filesystem::path m_socket_path;
  int m_lock_fd = -1;
  int m_listen_fd = -1;
  int m_wake[2] = {-1, -1};
  Handler m_handler;
  std::thread m_thread;
};

}  // namespace quorvil::shell
