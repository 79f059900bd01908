/*
 * Drives the clean-up in a fixed order: announce it in the record, wait for requests in flight,
 * list both source keys, then revoke every recorded share and read it publicly. Once the clean-up
 * is active, a failed listing or revocation only makes the final answer false, and the remaining
 * shares are still tried. Finding that the record is no longer the check's own stops the run at
 * the next direct access to it. The shared record is reached through short helpers that let go of
 * the lock before any awaited request starts.
 */
#include "selfcheck/session_workflows/workflow_cleanup.h"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "sealed_case/check_stages.h"
#include "selfcheck/session_workflows/public_share_fetch.h"
#include "selfcheck/session_workflows/public_share_reads.h"
#include "sharing/share_links.h"
#include "sharing_commands/sharing_request.h"
#include "selfcheck/session_workflows/workflow_share_guard.h"
#include "sealed_case/check_stage_verifiers.h"

namespace quorvil::selfcheck::session_workflows {
namespace {

using Clock = std::chrono::steady_clock;
using selfcheck::session_workflows::kWorkflowSummaryArtifact;
using selfcheck::session_workflows::kWorkflowTranscriptArtifact;

constexpr auto kPendingPoll = std::chrono::milliseconds(100);
constexpr auto kPendingBound = std::chrono::seconds(30);
// The summary's source key, then the transcript's.
constexpr std::array<bool, 2> kSummaryFirst = {true, false};

// Runs `change` on the locked record when it is still the check's own; false otherwise.
template <class Change>
bool with_isolated_state(Change change) {
  // The lock lasts only for this call, so `change` must finish its work synchronously and copy out
  // whatever the caller needs afterwards.
  auto state = sealed_case::lock_session_workflows_state();
  if (!state || !sealed_case::verify_workflows_isolation(*state)) return false;
  change(**state);
  return true;
}

std::optional<std::uint64_t> pending_requests() {
  auto state = sealed_case::lock_session_workflows_state();
  // No value means the record could not be locked, which the waiting loop must not mistake for
  // zero requests.
  if (!state) return std::nullopt;
  return (*state)->pending_requests;
}

core::Task<bool> requests_ended() {
  const auto deadline = Clock::now() + kPendingBound;
  for (;;) {
    // The count is read before the deadline is checked, so requests that end during the last sleep
    // still count as ended.
    const auto pending = pending_requests();
    if (!pending) co_return false;
    if (*pending == 0) co_return true;
    if (Clock::now() >= deadline) co_return false;
    co_await core::sleep_for(kPendingPoll);
  }
}

// The listing of one source key; the fixture's share it shows joins the record's.
core::Task<bool> collect_listing(const std::shared_ptr<account::AuthState>& auth, std::int64_t account,
                                 const std::string& session_id, bool summary) {
  core::Json body = {{"sourceKey", selfcheck::session_workflows::fixture_source_key(session_id, summary)}};
  auto listed = co_await sharing_commands::sharing_request("listShares", std::nullopt, std::move(body), account, auth);
  // An empty array is fine: no share is listed under that key. Two or more entries are refused
  // before any of them is recorded.
  if (!listed || !listed->is_array() || listed->size() > 1) co_return false;
  for (const auto& entry : *listed) {
    auto share = collect_listed_share(session_id, entry, summary);
    if (!share) co_return false;
    const bool kept = with_isolated_state([&](sealed_case::SessionWorkflowsState& s) {
      for (const auto& known : s.shares) {
        // This leaves only the lambda, so `kept` is still true and a share already known counts as
        // success without being added twice.
        if (known.id == share->id) return;
      }
      s.shares.push_back(std::move(*share));
    });
    if (!kept) co_return false;
  }
  co_return true;
}

bool revoked_with_204() {
  auto state = sealed_case::lock_session_workflows_state();
  // A status counts only when a response was recorded. revoke calls this after its own request has
  // returned, so the order of its conditions matters.
  return state && (*state)->response_recorded && (*state)->response_status == 204;
}

core::Task<bool> revoke(const std::shared_ptr<account::AuthState>& auth, std::int64_t account,
                        const sealed_case::WorkflowShare& share) {
  // Shares already in the record did not pass through collect_listed_share here, so kind and id
  // are checked again before anything is sent.
  const bool known_kind = share.kind == kWorkflowSummaryArtifact || share.kind == kWorkflowTranscriptArtifact;
  if (!known_kind || !sharing::parse_uuid(share.id)) co_return false;
  auto answer = co_await sharing_commands::sharing_request("revokeShare", share.id, std::nullopt, account, auth);
  if (!answer || !answer->is_null() || !revoked_with_204()) co_return false;
  auto read = co_await fetch_public_share(share.id);
  // A public read that fails to get an answer does not prove the share is gone, so it gives false,
  // as a 200 or a 500 does.
  co_return read && (read->status == 404 || read->status == 410);
}

}  // namespace

core::Task<bool> run_workflow_cleanup(std::shared_ptr<account::AuthState> auth, std::int64_t account) {
  if (!with_isolated_state([](sealed_case::SessionWorkflowsState& s) { s.cleanup_requested = true; })) co_return false;
  const bool ended = co_await requests_ended();
  bool clean = false;
  std::string session_id;
  const bool active = with_isolated_state([&](sealed_case::SessionWorkflowsState& s) {
    s.cleanup_active = true;
    // The pending count is read again under this lock, since it may have changed after the last
    // poll. An uncertain creation spoils the result even if everything found is revoked.
    clean = ended && s.pending_requests == 0 && !s.create_uncertain;
    session_id = s.session_id;
  });
  if (!active) co_return false;
  for (const bool summary : kSummaryFirst) {
    // Awaited into its own variable on purpose: written inside the && below, the second listing
    // would be skipped once `clean` is false. The revocation loop does the same.
    const bool listed = co_await collect_listing(auth, account, session_id, summary);
    clean = clean && listed;
  }
  std::vector<sealed_case::WorkflowShare> shares;
  // A copy is taken so that no lock is held while the shares are revoked one by one.
  if (!with_isolated_state([&](sealed_case::SessionWorkflowsState& s) { shares = s.shares; })) co_return false;
  for (const auto& share : shares) {
    const bool gone = co_await revoke(auth, account, share);
    clean = clean && gone;
  }
  co_return clean;
}

}  // namespace quorvil::selfcheck::session_workflows
