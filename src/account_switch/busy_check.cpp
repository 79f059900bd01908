/*
 * Decides whether work in progress forbids an account change, and lets a memory edit keep that
 * answer valid while it writes. The check samples meeting, chat, re-transcription and capture
 * state one after another, so its answer may be outdated once it returns. The memory guard
 * therefore checks before waiting, to refuse early, and again once it holds both locks, to catch
 * work that began during the wait.
 */
#include "account_switch/busy_check.h"

#include "account_switch/switch_seams.h"
#include "capture/audio_pipeline_state.h"
#include "host/batch_retry_flag.h"
#include "sessions/session_manager.h"
#include "storage/account_switch_lock.h"

namespace quorvil::account_switch {
namespace {

// The mask 0x17 has bits 0, 1, 2 and 4 set, so state values 1, 2, 3 and 5 are busy and 4 is not.
// Value 0 becomes 255 after the subtraction and fails the range test.
bool meeting_busy(storage::SessionState state) {
  const auto s = static_cast<unsigned char>(static_cast<int>(state) - 1);
  return s < 5 && ((0x17u >> s) & 1u) != 0;
}

}  // namespace

core::Task<std::optional<std::string>> account_busy_reason(host::AppHandle app) {
  auto& states = *app.states;
  auto manager = states.state<sessions::SessionManagerState>().manager;
  const storage::SessionState state = co_await manager->current_session_state();
  bool chat = false;
  if (auto turns = states.try_state<ChatTurnRegistry>()) chat = co_await turns->any_turn_running();
  const bool transcribing = host::batch_retry_in_progress().load(std::memory_order_acquire);
  auto pipeline = co_await states.state<capture::AudioPipelineState>().lock();
  if (pipeline || meeting_busy(state)) co_return std::string(kBusyRecording);
  if (chat) co_return std::string(kBusyChat);
  if (transcribing) co_return std::string(kBusyTranscribing);
  co_return std::nullopt;
}

core::Task<std::optional<std::string>> check_account_switch_allowed(host::AppHandle app) {
  auto guard = storage::try_acquire_account_switch_write_guard();
  if (!guard) co_return std::string(kBusyChat);
  auto reason = co_await account_busy_reason(app);
  // The lock is gone before the caller sees the answer, so an empty reason reserves nothing.
  guard->unlock();
  co_return reason;
}

core::Task<core::Result<MemoryEditGuard>> acquire_memory_edit_guard(host::AppHandle app,
                                                                    std::chrono::steady_clock::duration wait) {
  auto refused = [] { return core::fail(std::string(kMemoryMeetingBusy)); };
  // Awaited into a named local, then tested: GCC 12 miscompiles a co_await inside an if condition.
  if (auto busy = co_await account_busy_reason(app); busy) co_return refused();
  auto write = co_await storage::acquire_account_switch_write_guard_within(wait);
  if (!write) co_return refused();
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) co_return refused();
  if (auto busy = co_await account_busy_reason(app); busy) co_return refused();
  co_return MemoryEditGuard{std::move(*write), std::move(*transition)};
}

}  // namespace quorvil::account_switch
