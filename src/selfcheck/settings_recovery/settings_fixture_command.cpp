/*
 * Answers one call of the page's driver by proving the case record twice, once before the program
 * is observed and once after. The first proof decides whether the call may go on at all; the
 * second yields the locked record that the step is answered on. Between the two the record is
 * free, so nothing read under the first lock is carried over to the answer.
 */
#include "selfcheck/settings_recovery/settings_fixture_command.h"

#include <nlohmann/json.hpp>

#include "sealed_case/stage_guards.h"
#include "selfcheck/check_code.h"
#include "selfcheck/settings_recovery/settings_observation.h"
#include "sealed_case/check_stage_verifiers.h"

namespace quorvil::selfcheck::settings_recovery {
namespace {

using Locked = sealed_case::LockedStage<sealed_case::SettingsRecoveryState>;

// The record locked with its fixture proven.
core::Result<Locked> lock_proven() {
  auto locked = sealed_case::lock_settings_recovery_state();
  if (!locked) return std::unexpected(locked.error());
  if (auto proven = sealed_case::verify_settings_recovery_fixture(*locked); !proven) return std::unexpected(proven.error());
  return locked;
}

}  // namespace

core::Task<core::Result<core::Json>> standalone_settings_recovery_fixture(std::string step, SettingsObserved observed,
                                                                          host::CallingWindow window,
                                                                          host::AppHandle app) {
  if (!sealed_case::is_settings_check_active()) co_return check_failure("sealed_settings_case_required");
  {
    // This scope ends the lock before the co_await below. Held across the observation, it would
    // keep the record from the stage's polling loop, which locks it too.
    auto gate = lock_proven();
    // The match is on the message text: if that code were renamed where it is raised, a page that
    // should wait would get an error instead.
    if (!gate && gate.error().message == "settings_case_not_ready") co_return core::Json{{"ready", false}};
    if (!gate) co_return std::unexpected(gate.error());
  }
  const auto services = settings_case_services();
  if (!services) co_return check_failure("settings_snapshot_invalid");
  auto seen = co_await observe_settings_case(app, *services);
  if (!seen) co_return std::unexpected(seen.error());
  // Here a record that is not ready is an error, not an answer to wait on. The lock lasts until
  // the answer is built.
  auto locked = lock_proven();
  if (!locked) co_return std::unexpected(locked.error());
  co_return answer_settings_call(**locked, step, window.label, observed, *seen, services->checks);
}

}  // namespace quorvil::selfcheck::settings_recovery
