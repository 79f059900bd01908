#include "agent/mounted_ui_step.h"

#include <mutex>

namespace quorvil::agent {
namespace {

struct StepSlot {
  std::mutex mutex;
  std::optional<MountedUiStep> step;
};

StepSlot& slot() {
  static StepSlot held;
  return held;
}

}  // namespace

void install_mounted_ui_step(std::optional<MountedUiStep> step) {
  std::lock_guard lock(slot().mutex);
  slot().step = std::move(step);
}

std::optional<MountedUiStep> mounted_ui_step() {
  std::lock_guard lock(slot().mutex);
  return slot().step;
}

}  // namespace quorvil::agent
