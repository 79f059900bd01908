#include "selfcheck/ui_check_deadlines.h"

#include "selfcheck/ui_check_finish.h"

namespace quorvil::selfcheck {
namespace {

using namespace std::chrono_literals;

constexpr auto kModelTurnLimit = 120s;
constexpr auto kValidatedLimit = 3600s;
constexpr auto kValidatedReadbackLimit = 120s;
constexpr auto kStartLimit = 86400s;
constexpr auto kNativeImportLook = 1s;

}  // namespace

WatchClock steady_watch_clock() {
  return WatchClock{[] { return std::chrono::steady_clock::now(); },
                    [](std::chrono::steady_clock::duration duration) { return core::sleep_for(duration); }};
}

std::chrono::seconds ui_check_deadline(bool readback) { return readback ? 80s : 1100s; }

bool native_import_deadline_reached(const sealed_case::NativeImportRecord& record, bool readback,
                                    std::chrono::steady_clock::time_point now) {
  if (record.model_turn_at) return now - *record.model_turn_at > kModelTurnLimit;
  if (record.validated_at) {
    return now - *record.validated_at > (readback ? kValidatedReadbackLimit : kValidatedLimit);
  }
  return now - record.started_at > kStartLimit;
}

core::Task<void> watch_ui_deadline(host::AppHandle app, WatchClock clock) {
  const auto state = sealed_case::ui_check_state();
  co_await clock.sleep(ui_check_deadline(!state || state->fresh_readback));
  co_await finish_ui_check(app, "ui_deadline", false);
}

core::Task<void> watch_native_import_deadline(host::AppHandle app, WatchClock clock) {
  for (;;) {
    co_await clock.sleep(kNativeImportLook);
    bool late = false;
    sealed_case::inspect_ui_check_state([&](const sealed_case::UiCheckState& state) {
      late = state.native_import && native_import_deadline_reached(*state.native_import, state.fresh_readback,
                                                                   clock.now());
    });
    if (late) break;
  }
  co_await finish_ui_check(app, "native_import_deadline", false);
}

}  // namespace quorvil::selfcheck
