// The codes the meeting-vocabulary commands answer and their account guard.
#include "memory/memory_command_errors.h"

#include <gtest/gtest.h>

#include <system_error>

#include "host/managed_state.h"
#include "support/run_task.h"

namespace quorvil::memory {
namespace {

using namespace std::chrono_literals;
using storage::SessionStorageError;

TEST(MemoryErrorCodeTest, TheFirstCodeOfTheTableInTheText) {
  struct Case {
    SessionStorageError error;
    const char* code;
  };
  // The second text names memory:stale_correction first but answers memory:meeting_busy, so the
  // order of the table decides and not the position in the text. Texts without a code from the
  // table, memory:full among them, fall back to memory:correction_failed.
  const Case cases[] = {
      {SessionStorageError::invalid_path("memory:invalid_correction"), "memory:invalid_correction"},
      {SessionStorageError::invalid_path("wrapped: memory:stale_correction and memory:meeting_busy"),
       "memory:meeting_busy"},
      {SessionStorageError::invalid_path("memory:full"), "memory:correction_failed"},
      {SessionStorageError::invalid_path("memory:account_changed"), "memory:account_changed"},
      {SessionStorageError::invalid_path("memory:edit_conflict"), "memory:edit_conflict"},
      {SessionStorageError::io(std::make_error_code(std::errc::no_such_file_or_directory)), "memory:correction_failed"},
      {SessionStorageError::invalid_path("Invalid session ID"), "memory:correction_failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(memory_error_code(c.error), c.code) << c.error.message();
}

// Reports a fixed reason on each call; an unset one would stand for an idle application.
class BusyNow final : public AccountSwitchBusyProbe {
 public:
  explicit BusyNow(std::optional<std::string> reason) : m_reason(std::move(reason)) {}
  core::Task<std::optional<std::string>> account_switch_busy_reason() override { co_return m_reason; }

 private:
  std::optional<std::string> m_reason;
};

TEST(MemoryAccountGuardTest, RefusedWhileBusyOrWhileASwitchHoldsTheLock) {
  // No probe is registered yet, and that counts as idle.
  host::StateRegistry states;
  const host::AppHandle app{nullptr, &states};
  auto idle = testing::run(acquire_memory_account_guard(app, 50ms));
  EXPECT_TRUE(idle);
  // Released so that the write guard below can be taken.
  idle->unlock();

  auto writer = storage::try_acquire_account_switch_write_guard();
  ASSERT_TRUE(writer);
  // The guard waits up to the given time for the switch to end, then refuses.
  auto waited = testing::run(acquire_memory_account_guard(app, 50ms));
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().message, "memory:meeting_busy");
  // With the lock free again, the last refusal can come only from the probe.
  writer->unlock();

  // Registered under the interface, the type the guard knows, and not under BusyNow.
  states.manage<AccountSwitchBusyProbe>(std::make_shared<BusyNow>("busy:recording"));
  auto busy = testing::run(acquire_memory_account_guard(app, 50ms));
  ASSERT_FALSE(busy);
  // The probe's own reason is not passed on; callers see the same code in both situations.
  EXPECT_EQ(busy.error().message, "memory:meeting_busy");
}

}  // namespace
}  // namespace quorvil::memory
