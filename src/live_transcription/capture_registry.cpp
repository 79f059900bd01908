/*
 * Holds the current capture run under a mutex and answers whether a given run is still it.
 * Replacing the entry also sets the old one's shared `retired` flag, which reaches the copies
 * consumers already hold. The free functions first resolve the active account and then ask the
 * registry, so without an account there is no current run.
 */
#include "live_transcription/capture_registry.h"

#include <nlohmann/json.hpp>

#include "storage/account_scope.h"

namespace quorvil::live_transcription {
namespace {

std::optional<std::uint64_t> active_scope() {
  auto scope = storage::active_account_scope();
  // A negative scope would turn into a huge id in the cast below, so it counts as no account.
  if (!scope || *scope < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*scope);
}

}  // namespace

void CaptureTranscriptRegistry::replace_current_capture(std::optional<CaptureRunContext> entry) {
  std::lock_guard lock(m_mutex);
  if (m_entry) m_entry->retired->store(true, std::memory_order_seq_cst);
  m_entry = std::move(entry);
}

std::optional<CaptureRunContext> CaptureTranscriptRegistry::current_capture_for_account(std::uint64_t account_id) const {
  std::lock_guard lock(m_mutex);
  // An identity without an account compares unequal to every id, which makes the dereference in
  // `active_transcript_capture_json` valid.
  if (!m_entry || m_entry->identity.account_id != account_id || m_entry->retired->load()) return std::nullopt;
  return m_entry;
}

bool capture_is_current(const CaptureTranscriptRegistry& registry, const capture::CaptureIdentity& identity) {
  const auto scope = active_scope();
  if (!scope || identity.account_id != scope) return false;
  const auto entry = registry.current_capture_for_account(*scope);
  return entry && entry->identity == identity;
}

core::Json active_transcript_capture_json(const CaptureTranscriptRegistry& registry) {
  const auto scope = active_scope();
  if (!scope) return nullptr;
  const auto entry = registry.current_capture_for_account(*scope);
  if (!entry) return nullptr;
  core::Json out = core::Json::object();
  out["sessionId"] = entry->identity.session_id;
  out["captureRunId"] = entry->identity.capture_run_id;
  out["recordingGeneration"] = entry->identity.recording_generation;
  out["accountId"] = *entry->identity.account_id;
  return out;
}

core::Json get_active_transcript_capture(CaptureTranscriptRegistry& registry) {
  return active_transcript_capture_json(registry);
}

}  // namespace quorvil::live_transcription
