// A loopback-only network namespace for one test case: the case runs again in a child of
// `unshare -rn` (a user and a network namespace of its own, holding only lo), in which every
// IPv4 and IPv6 address is routed to lo and a catcher listens on the name-lookup, HTTP and
// HTTPS ports. Whatever the code under test tries to reach outside the machine, a name
// lookup or a connection, reaches the catcher instead and is recorded; nothing can leave.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"

namespace quorvil::testing {

// True in the child, where the case runs its body.
bool in_loopback_namespace();

// In the parent: runs the current test case in the namespace and fails it with the child's
// output when the case fails there. Skips the test when this machine cannot make the
// namespace (`unshare` or `ip` missing, user namespaces refused).
void run_current_test_in_loopback_namespace();

// A case's first line: in the parent, the case runs in the namespace and its body ends here.
#define IN_NAMESPACE()                              \
  if (!::quorvil::testing::in_loopback_namespace()) \
  return ::quorvil::testing::run_current_test_in_loopback_namespace()

class OutsideCatcher {
 public:
  // Brings lo up, routes every address to it and listens on UDP 53 and TCP 53, 80 and 443.
  static core::Result<std::unique_ptr<OutsideCatcher>> start();
  ~OutsideCatcher();
  OutsideCatcher(const OutsideCatcher&) = delete;
  OutsideCatcher& operator=(const OutsideCatcher&) = delete;

  // What reached it, one entry each: "udp 53 from <address>", "tcp 443 from <address>".
  std::vector<std::string> caught() const;

 private:
  OutsideCatcher() = default;
  void serve();

  std::vector<int> m_udp;
  std::vector<std::pair<int, int>> m_tcp;  // socket, port
  int m_stop[2] = {-1, -1};
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_caught;
};

}  // namespace quorvil::testing
