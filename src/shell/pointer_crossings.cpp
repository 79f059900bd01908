#include "shell/pointer_crossings.h"

#include <mutex>

namespace quorvil::shell {
namespace {

struct PointerReports {
  std::mutex mutex;
  PointerHandler handler;
};

PointerReports& pointer_reports() {
  static PointerReports reports;
  return reports;
}

}  // namespace

void set_pointer_handler(PointerHandler handler) {
  auto& reports = pointer_reports();
  std::lock_guard lock(reports.mutex);
  reports.handler = std::move(handler);
}

void notify_pointer(std::string_view label, const ViewPointer& pointer) {
  PointerHandler handler;
  {
    auto& reports = pointer_reports();
    std::lock_guard lock(reports.mutex);
    handler = reports.handler;
  }
  if (handler) handler(label, pointer);
}

}  // namespace quorvil::shell
