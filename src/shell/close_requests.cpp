#include "shell/close_requests.h"

#include <mutex>

namespace quorvil::shell {
namespace {

struct CloseRequests {
  std::mutex mutex;
  CloseRequestHandler handler;
};

CloseRequests& close_requests() {
  static CloseRequests requests;
  return requests;
}

}  // namespace

void set_close_request_handler(CloseRequestHandler handler) {
  auto& requests = close_requests();
  std::lock_guard lock(requests.mutex);
  requests.handler = std::move(handler);
}

CloseAnswer notify_close_requested(std::string_view label) {
  CloseRequestHandler handler;
  {
    auto& requests = close_requests();
    std::lock_guard lock(requests.mutex);
    handler = requests.handler;
  }
  return handler ? handler(label) : CloseAnswer::Close;
}

}  // namespace quorvil::shell
