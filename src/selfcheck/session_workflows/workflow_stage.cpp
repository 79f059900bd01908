/*
 * Runs the whole check as one coroutine: prepare a record, install it, wait for the front end,
 * then on a first run read the public shares and clean up, and at last judge and write the report.
 * After installation the parts meet through the locked state, and the lock is taken anew for each
 * short step and not held across a wait. The first failure is carried along as a code: clean-up
 * and the report still follow it, so a failed run also leaves a record of why.
 */
#include "selfcheck/session_workflows/workflow_stage.h"

#include <unistd.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "account/auth_state.h"
#include "selfcheck/capture/delegated_verdicts.h"
#include "selfcheck/check_code.h"
#include "selfcheck/session_workflows/public_share_fetch.h"
#include "selfcheck/session_workflows/public_share_reads.h"
#include "selfcheck/session_workflows/workflow_cleanup.h"
#include "selfcheck/session_workflows/workflow_fixture.h"
#include "selfcheck/session_workflows/workflow_records.h"
#include "selfcheck/session_workflows/workflow_stage_start.h"
#include "session_calendar/calendar_window.h"
#include "sessions/session_state_publication.h"
#include "sealed_case/check_stage_verifiers.h"
#include "storage/storage_root.h"

namespace quorvil::selfcheck::session_workflows {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;
using Failure = std::optional<std::string>;

constexpr auto kPoll = std::chrono::milliseconds(100);

// None once the front end is done; else the failure that ended the wait.
Failure front_end_verdict(bool& done) {
  // A recorded failure wins over completion: if both are set, the wait ends with the failure.
  // `done` is written only when there is none.
  auto state = sealed_case::lock_session_workflows_state();
  if (!state) return state.error().message;
  if (auto isolated = sealed_case::verify_workflows_isolation(*state); !isolated) return isolated.error().message;
  if ((*state)->failure) return std::string(*(*state)->failure);
  done = (*state)->complete;
  return std::nullopt;
}

core::Task<Failure> wait_for_front_end(Clock::duration bound) {
  // A steady clock, so changes to the system time neither shorten nor stretch the wait. The state
  // is read before the deadline is tested, so even a bound of zero gets one look and a front end
  // that finishes during the last sleep still counts.
  const auto deadline = Clock::now() + bound;
  for (;;) {
    bool done = false;
    if (auto failure = front_end_verdict(done)) co_return failure;
    if (done) co_return std::nullopt;
    if (Clock::now() >= deadline) co_return std::string("workflows_ui_timeout");
    co_await core::sleep_for(kPoll);
  }
}

struct KnownShares {
  std::vector<sealed_case::WorkflowShare> shares;
  std::string title;
  std::string meeting_date;
};

// Copies what the reads need, so that the lock is free again before the first network wait.
core::Result<KnownShares> known_shares() {
  auto state = QV_TRY(sealed_case::lock_session_workflows_state());
  return KnownShares{state->shares, state->title, state->meeting_date};
}

// Both shares read as an anonymous visitor reads them, exactly the fixture's public content.
core::Task<Failure> check_public_shares() {
  auto known = known_shares();
  if (!known) co_return known.error().message;
  if (known->shares.size() != 2) co_return std::string("workflows_two_shares_required");
  for (const auto& share : known->shares) {
    auto read = co_await fetch_public_share(share.id);
    if (!read) co_return read.error().message;
    // The body is tested before it is dereferenced; a missing body, a status outside 200 to 299
    // and differing content all end in the same code.
    if (read->status < 200 || read->status > 299 || !read->body ||
        !public_payload_matches(share, known->title, known->meeting_date, *read->body, std::time(nullptr))) {
      co_return std::string("workflows_public_payload_changed");
    }
  }
  // Locked again only after both reads matched; a failure on either share returns earlier and
  // leaves the flag unset.
  auto state = sealed_case::lock_session_workflows_state();
  if (!state) co_return state.error().message;
  (*state)->progress.public_content_matches = true;
  co_return std::nullopt;
}

// The report judged and written under the record's lock; a passing first run's checkpoint too.
core::Result<SessionWorkflowsReport> finish(const Failure& failure, bool cleaned) {
  // Held to the end, so no request can change the state between the verdict and the written files.
  auto locked = QV_TRY(sealed_case::lock_session_workflows_state());
  sealed_case::SessionWorkflowsState& s = *locked;
  SessionWorkflowsReport& report = s.progress;
  // Lost isolation becomes a false flag here and not an early return, so that the report is still
  // written.
  const bool isolated = static_cast<bool>(sealed_case::verify_workflows_isolation(locked));
  auto digest = fixture_digest(storage::resolve_sessions_root(), s.session_id);
  // The digest is computed again from the stored meeting and compared with the one kept in the
  // record; a digest that cannot be computed counts as changed.
  report.local_unchanged = isolated && digest && *digest == s.digest;
  report.cleanup_complete = cleaned && report.local_unchanged;
  if (!s.readback && cleaned && s.shares.size() == 2) report.shares_revoked = report.revocation_denied = true;
  // An earlier failure names the phase even if clean-up went well: after a timeout with everything
  // revoked the phase is "workflows_ui_timeout", cleanup_complete is true and passed is false.
  report.phase = failure ? *failure : report.cleanup_complete ? "complete" : "workflows_cleanup_incomplete";
  report.passed = report.cleanup_complete && !failure;
  report.passed = report.passed && workflows_report_complete(report, s.readback);
  // Reached when no step failed and clean-up is complete, but workflows_report_complete did not
  // accept the report.
  if (report.phase == "complete" && !report.passed) report.phase = "workflows_contract_failed";
  // Set before the write: from here on the share guard refuses requests, even if writing the file
  // fails.
  s.report_written = true;
  QV_TRY(write_workflows_record(s.root, s.readback ? kWorkflowsReadbackFile : kWorkflowsReportFile, report));
  // The checkpoint is what a later readback starts from, so only a passing first run writes one,
  // and only after its report is on disk.
  if (!s.readback && report.passed) {
    const SessionWorkflowsCheckpoint checkpoint{1,       s.account, static_cast<std::uint32_t>(::getpid()),
                                                s.session_id, s.title,   s.meeting_date,
                                                s.digest,     report};
    QV_TRY(write_workflows_record(s.root, kWorkflowsCheckpointFile, checkpoint));
  }
  return report;
}

// Zero stands for no account, since signed_in_account accepts only ids from 1 up.
std::int64_t record_account() {
  auto state = sealed_case::lock_session_workflows_state();
  return state ? (*state)->account : 0;
}

}  // namespace

core::Task<core::Result<SessionWorkflowsReport>> run_session_workflows_stage(host::AppHandle app, fs::path root,
                                                                            bool readback, WorkflowStageBounds bounds) {
  core::Result<sealed_case::SessionWorkflowsState> record = sealed_case::SessionWorkflowsState{};
  if (readback) {
    record = prepare_readback(root);
  } else {
    record = co_await prepare_first_run(root);
  }
  if (!record) co_return std::unexpected(record.error());
  // Copied first, because the record is moved away in the next step.
  const std::string session_id = record->session_id;
  if (auto installed = install_workflows_record(std::move(*record)); !installed) {
    co_return std::unexpected(installed.error());
  }
  // The page listed the meetings before this one was made: it learns of it as of any meeting
  // that became ready.
  if (!readback && app.shell) (void)sessions::emit_session_state_changed(app, session_id, storage::SessionState::Ready);
  Failure failure = co_await wait_for_front_end(bounds.ui);
  // A readback publishes nothing, so it counts as cleaned from the start.
  bool cleaned = true;
  if (!readback) {
    // The shares have to be read before clean-up, which revokes them. Clean-up itself also runs
    // after a failure, since shares may already exist by then.
    if (!failure) failure = co_await check_public_shares();
    auto auth = app.states ? app.states->try_state<account::AuthState>() : nullptr;
    cleaned = co_await run_workflow_cleanup(std::move(auth), record_account());
  }
  if (app.states) session_calendar::hide_session_calendar_window(app);
  co_return finish(failure, cleaned);
}

}  // namespace quorvil::selfcheck::session_workflows
