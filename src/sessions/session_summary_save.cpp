// The session manager's save of a generated summary.
#include "core/log.h"
#include "sessions/session_manager.h"
#include "speaker_evidence/speaker_state.h"

namespace quorvil::sessions {

core::Task<storage::StorageResult<std::optional<std::string>>> SessionManager::save_generated_summary(
    std::string session_id, SummaryExpectation expected, std::string summary_markdown,
    std::vector<summary::SummaryCitationItem> citations) {
  auto publish = [this, &session_id, &expected, &summary_markdown, &citations] {
    return publish_summary_if_unchanged(m_store, session_id, expected, summary_markdown, citations);
  };
  auto published = co_await blocking(std::move(publish));
  if (!published || !*published) co_return published;

  auto id_guard = co_await m_current_id.lock.read();
  if (m_current_id.value != session_id) co_return published;
  auto state = co_await blocking([this, &session_id] { return speaker_evidence::load_speaker_state(m_store, session_id); });
  if (!state) {
    // The summary is saved; only the copy held for the open meeting could not follow.
    core::log::warn("quorvil::sessions", "the open meeting's summary could not be reloaded",
                    {{"error", state.error().message()}});
    co_return published;
  }
  auto notes_guard = co_await m_notes.lock.write();
  auto summary_guard = co_await m_summary_text.lock.write();
  m_notes.value.clear();
  if (state->notes) {
    for (auto& note : summary::meeting_notes_to_json(*state->notes)) m_notes.value.push_back(std::move(note));
  }
  m_summary_text.value = state->summary_text;
  co_return published;
}

}  // namespace quorvil::sessions
