/*
 * Answers the page script's calls for the native import case, one step per call. `ready` checks
 * account and containment, starts the single validation of the input files and returns the plan;
 * `finish` and `fail` end the check; the other steps compare what the page shows with proofs
 * gathered here. The check's shared state is changed only in short locked sections, while file
 * validation and agent requests run between them. Conditions can therefore change between two
 * sections, which is why some are tested again. Changes to the phase or the judged step are
 * written to the report before the page gets its answer.
 */
#include "selfcheck/native_import/import_fixture_command.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "host/native_import_selection.h"
#include "sealed_case/chat_observers.h"
#include "selfcheck/chat/fixture_transport.h"
#include "selfcheck/chat/owned_webview.h"
#include "selfcheck/check_code.h"
#include "selfcheck/contained_paths.h"
#include "selfcheck/native_import/chat_turn_proof.h"
#include "selfcheck/owned_agent_service.h"
#include "selfcheck/ui_check_finish.h"
#include "selfcheck/ui_check_report_file.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"

namespace quorvil::selfcheck::native_import {
namespace {

namespace fs = std::filesystem;
using Step = NativeImportStep;

// 86100 seconds are 23 hours 55 minutes, five minutes short of a day.
constexpr std::chrono::seconds kStartupLimit{86100};

std::unexpected<core::Error> not_active() { return check_failure("Native import mode is not active"); }

// Built outside the coroutines: GCC 12 miscompiles braced initialiser lists in a co_return.
core::Json ready_only(bool ready) { return {{"ready", ready}}; }

// Needs `native_import` to be set, because it is dereferenced unchecked; with_native_state
// establishes that for its callers.
core::Json step_answer(const sealed_case::UiCheckState& state, bool ready) {
  return {{"ready", ready}, {"phase", state.report.phase}, {"step", state.native_import->step}};
}

// Runs `change` on the state with its native import part under the lock; "Native import mode is
// not active" without a state, "native_import_required" without that part.
template <class Change>
auto with_native_state(Change change) -> decltype(change(std::declval<sealed_case::UiCheckState&>())) {
  // Optional because the answer is produced inside the callback. It stays empty when no state is
  // installed, so `installed` has to be tested before it is dereferenced.
  std::optional<decltype(change(std::declval<sealed_case::UiCheckState&>()))> answer;
  const bool installed = sealed_case::update_ui_check_state([&](sealed_case::UiCheckState& state) {
    if (!state.native_import) {
      answer = check_failure("native_import_required");
      return;
    }
    answer = change(state);
  });
  if (!installed) return not_active();
  return std::move(*answer);
}

core::Status native_part_present(sealed_case::UiCheckState&) { return core::ok(); }

// The report written; its failure is the answer.
core::Result<core::Json> written(const sealed_case::UiCheckState& state, core::Json answer) {
  // A step whose report cannot be written is answered with an error, though the change already
  // made to the state remains.
  if (auto report = write_ui_check_report(state); !report) return std::unexpected(report.error());
  return answer;
}

std::shared_ptr<NativeImportSeams> seams(host::AppHandle app) {
  return app.states ? app.states->try_state<NativeImportSeams>() : nullptr;
}

// Registered seams take the place of real child processes. Otherwise the children are set up from
// the running executable's own path, read with the overload that reports an error instead of
// throwing.
ChildrenFor children_for(host::AppHandle app) {
  if (auto scripted = seams(app)) return scripted->children;
  std::error_code ec;
  return contained_children(fs::read_symlink("/proc/self/exe", ec));
}

// Steps 2 to 5 of `ready` under the lock: the account, the mounted page, and the start of the one
// validation. The root and the readback flag when the validation is to run now.
struct ReadyAdmission {
  std::optional<core::Json> answer;
  fs::path root;
  bool readback = false;
};

core::Result<ReadyAdmission> admit_ready(sealed_case::UiCheckState& state, bool contained) {
  sealed_case::NativeImportRecord& record = *state.native_import;
  const auto active = storage::active_account_scope();
  // The first account seen is remembered, and later calls must find the same one: after account 7
  // is recorded, account 8 leaves the page waiting for authentication.
  if (!state.recorded_account) state.recorded_account = active;
  state.report.auth_restored = active && *active > 0 && state.recorded_account == active;
  state.report.ui_mounted = state.report.auth_restored && state.report.private_webview && contained;
  if (!state.report.ui_mounted) {
    state.report.phase = "native_waiting_for_auth";
    return ReadyAdmission{.answer = QV_TRY(written(state, native_import_plan(state, false)))};
  }
  // The page repeats `ready` while validation runs. Those calls get the plan with ready false
  // until the first call has finished, and true from then on.
  if (record.validation_started) return ReadyAdmission{.answer = native_import_plan(state, record.validated)};
  if (std::chrono::steady_clock::now() - record.started_at >= kStartupLimit)
    return check_failure("native_startup_too_late");
  // Set under the lock before the validation begins, so that an overlapping `ready` call cannot
  // start a second one.
  record.validation_started = true;
  state.report.phase = "native_validating_inputs";
  if (auto report = write_ui_check_report(state); !report) return std::unexpected(report.error());
  return ReadyAdmission{.root = state.data_root, .readback = state.fresh_readback};
}

core::Result<core::Json> validated(sealed_case::UiCheckState& state) {
  sealed_case::NativeImportRecord& record = *state.native_import;
  record.validated = true;
  if (!record.validated_at) record.validated_at = std::chrono::steady_clock::now();
  // Only a fresh run moves to step 1 and records the parser results. A readback run keeps the step
  // it already has, and the phase name follows from that step.
  if (!state.fresh_readback) {
    record.parser_contained = record.parser_structure_matches = true;
    record.parser_formats = 5;
    record.step = 1;
  }
  state.report.phase = std::string(native_phase_name(record.step));
  return written(state, native_import_plan(state, true));
}

core::Task<core::Result<core::Json>> ready_step(host::AppHandle app) {
  // Copied out of the state so that containment is worked out before the locked admission rather
  // than during it.
  std::optional<fs::path> copy;
  (void)sealed_case::inspect_ui_check_state([&](const sealed_case::UiCheckState& state) { copy = state.app_copy; });
  if (!copy) co_return not_active();
  const auto scripted = seams(app);
  const bool contained = scripted ? scripted->runtime_contained() : runtime_contained(*copy);
  const auto admit = [&](sealed_case::UiCheckState& state) { return admit_ready(state, contained); };
  auto admitted = with_native_state(admit);
  if (!admitted) co_return std::unexpected(admitted.error());
  // An answer here means there is nothing to validate in this call: the page is still waiting, or
  // the validation was already started.
  if (admitted->answer) co_return std::move(*admitted->answer);
  // Not one conditional expression: GCC 12 frees a frame it did not allocate for a co_await in one.
  core::Status inputs = core::ok();
  if (admitted->readback) {
    inputs = validate_readback_inputs(admitted->root);
  } else {
    inputs = co_await validate_fresh_inputs(admitted->root, children_for(app));
  }
  // The check is finished as failed before the page hears of it, so the outcome does not depend on
  // the script reporting back.
  if (!inputs) {
    co_await finish_ui_check(app, "native_fixture_validation_failed", false);
    co_return check_failure("Native fixture validation failed");
  }
  co_return with_native_state(validated);
}

// The request's proof from the agent server's history, before `sent` is judged.
core::Task<core::Status> prove_agent_history() {
  // Only a fresh run at step 6 may send. The meeting id is copied out, because the requests that
  // follow run without the lock.
  const auto meeting_to_send = [](sealed_case::UiCheckState& state) -> core::Result<std::string> {
    if (state.fresh_readback || state.native_import->step != 6) return check_failure("native_send_phase_required");
    if (!owned_agent_service()) return check_failure("Owned service not ready");
    if (!state.session_id) return check_failure("Owned session not ready");
    return *state.session_id;
  };
  auto owned = with_native_state(meeting_to_send);
  if (!owned) co_return std::unexpected(owned.error());
  // Fetched again after the lock is released, since the service seen in the locked test may be
  // gone by now.
  const auto service = owned_agent_service();
  if (!service) co_return check_failure("Owned service not ready");
  auto messages = co_await chat::fetch_agent_messages(*service, *owned);
  if (!messages) co_return std::unexpected(messages.error());
  auto session = chat::recorded_agent_session(*owned);
  if (!session) co_return check_failure("Owned SDK session missing");
  auto prompt = native_import_prompt_as_sent();
  if (!prompt) co_return check_failure("native_ack_prompt_missing");
  auto tools = verify_agent_history(*messages, *session, *prompt);
  if (!tools) co_return std::unexpected(tools.error());
  // The tool count and the verified flag are set together, and only after the entire history has
  // passed.
  const auto record_tools = [&](sealed_case::UiCheckState& state) -> core::Status {
    state.native_import->tool_calls = *tools;
    state.native_import->agent_history_verified = true;
    return core::ok();
  };
  co_return with_native_state(record_tools);
}

// `observed` is a reference that must outlive this coroutine; the caller keeps the snapshot in its
// own frame while awaiting it.
core::Task<core::Result<core::Json>> observation_step(Step step, const NativeImportSnapshot& observed) {
  // A history that does not hold up ends the call here, before the observation is judged.
  if (step == Step::Sent) {
    if (auto proven = co_await prove_agent_history(); !proven) co_return std::unexpected(proven.error());
  }
  std::optional<std::string> meeting;
  fs::path root;
  (void)sealed_case::inspect_ui_check_state([&](const sealed_case::UiCheckState& state) {
    meeting = state.session_id;
    root = state.data_root;
  });
  // The chat record, stored chat and input files are read before the lock is taken; only the
  // recorded process id is added under it.
  ObservationProofs proofs;
  proofs.process_id = static_cast<std::uint32_t>(::getpid());
  if (step == Step::Sent || step == Step::Reloaded) {
    proofs.chat_turn_ok = chat_turn_record_ok(sealed_case::ChatObserverRegistry::process().get(0));
    proofs.chat_history_ok = verify_chat_history(storage::resolve_sessions_root(), root, meeting);
    // The files are read again only for `reloaded`; for `sent` this proof stays false without
    // touching them.
    proofs.inputs_unchanged = step == Step::Reloaded && validate_readback_inputs(root).has_value();
  }
  const auto judge = [&](sealed_case::UiCheckState& state) -> core::Result<core::Json> {
    proofs.recorded_process_id = state.native_import->recorded_process_id;
    const auto accepted = QV_TRY(accept_observation(state, step, observed, proofs));
    return written(state, step_answer(state, accepted));
  };
  co_return with_native_state(judge);
}

}  // namespace

// If the prompt cannot be had, the plan carries an empty string, which the page script's plan
// check refuses. The session id is null until one is recorded.
core::Json native_import_plan(const sealed_case::UiCheckState& state, bool ready) {
  const auto prompt = native_import_prompt_as_sent();
  core::Json files = core::Json::array();
  core::Json paths = core::Json::array();
  for (const auto& name : host::kNativeInputNames) files.push_back(name);
  for (const auto& path : host::native_input_paths(state.data_root)) paths.push_back(path.string());
  return {{"ready", ready},
          {"mode", "native-import"},
          {"phase", state.report.phase},
          {"step", state.native_import->step},
          {"readback", state.fresh_readback},
          {"sessionId", state.session_id ? core::Json(*state.session_id) : core::Json(nullptr)},
          {"prompt", prompt ? *prompt : std::string()},
          {"ack", kImportAck},
          {"files", std::move(files)},
          {"paths", std::move(paths)}};
}

core::Task<core::Result<core::Json>> standalone_native_import_fixture(Step step, NativeImportSnapshot observed,
                                                                      host::CallingWindow window, host::AppHandle app) {
  // State, calling window, counts and native part are tested in this order before any step runs,
  // so a call from another window cannot even end the check through `fail`.
  if (!sealed_case::ui_check_state()) co_return not_active();
  if (!chat::is_owned_chat_webview(window.label, window.url)) co_return check_failure("owned_webview_required");
  // The counts come from the page, so they are bounded before a step uses them.
  if (observed.pending_count > kDomCountLimit || observed.sent_count > kDomCountLimit)
    co_return check_failure("native_dom_bounds_invalid");
  if (auto present = with_native_state(native_part_present); !present) co_return std::unexpected(present.error());
  switch (step) {
    case Step::Ready: co_return co_await ready_step(app);
    case Step::Finish:
      co_await finish_ui_check(app, "native_import_gate_failed", true);
      co_return ready_only(true);
    case Step::Fail:
      co_await finish_ui_check(app, "native_import_driver_failed", false);
      co_return ready_only(false);
    // The remaining steps share one path, so a new step value is treated as an observation unless
    // it gets a case of its own.
    default: co_return co_await observation_step(step, observed);
  }
}

}  // namespace quorvil::selfcheck::native_import
