#include "local_servers/kept_servers.h"

#include <mutex>
#include <vector>

namespace quorvil::local_servers {

void keep_for_process(std::unique_ptr<core::net::HttpServer> server) {
  // Never destroyed: stopping them at exit would race the run time's own end.
  static auto* const kept = new std::vector<std::unique_ptr<core::net::HttpServer>>();
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  kept->push_back(std::move(server));
}

}  // namespace quorvil::local_servers
