#include "selfcheck/visual_check/fixture_dispatch.h"

#include <memory>
#include <utility>

#include "core/completion_slot.h"
#include "selfcheck/check_code.h"

namespace quorvil::selfcheck {
namespace {

using Slot = core::CompletionSlot<FixtureWindow>;

// Answers "fixture_ui_closed" when the main thread drops the work without running it.
class FixtureAnswer {
 public:
  explicit FixtureAnswer(std::shared_ptr<Slot> slot) : m_slot(std::move(slot)) {}
  FixtureAnswer(const FixtureAnswer&) = delete;
  FixtureAnswer& operator=(const FixtureAnswer&) = delete;
  ~FixtureAnswer() {
    if (!m_answered) m_slot->fail("fixture_ui_closed");
  }

  void answer(core::Result<FixtureWindow> built) {
    m_answered = true;
    if (built) {
      m_slot->complete(std::move(*built));
    } else {
      m_slot->fail(built.error().message);
    }
  }

 private:
  std::shared_ptr<Slot> m_slot;
  bool m_answered = false;
};

}  // namespace

core::Task<core::Result<FixtureWindow>> show_fixture_window(host::AppHandle app, FixtureWindowSpec spec,
                                                            std::chrono::steady_clock::duration limit) {
  if (!app.shell) co_return check_failure("fixture_ui_unavailable");
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto slot = std::make_shared<Slot>();
  auto answer = std::make_shared<FixtureAnswer>(slot);
  auto build = [app, spec, deadline, answer]() mutable {
    answer->answer(build_fixture_window(app, spec, deadline));
    answer.reset();
  };
  if (auto queued = app.shell->run_on_main_thread(std::move(build)); !queued) {
    co_return check_failure("fixture_ui_unavailable");
  }
  answer.reset();
  auto built = co_await slot->wait_for(limit);
  if (!built) co_return check_failure("fixture_ui_timeout");
  co_return std::move(*built);
}

}  // namespace quorvil::selfcheck
