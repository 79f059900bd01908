/*
 * Reads and renames a meeting's speakers, answering both with the same kind of serialized view.
 * Reading holds just the account's read side, while renaming goes through begin_meeting_edit and
 * keeps both guards until it returns. A rename stores the edits, builds the answer from the state
 * that was stored, and then hands the names to the vocabulary memory, all before the caller gets
 * its answer.
 */
#include "speaker_commands/speaker_name_commands.h"

#include <memory>
#include <optional>
#include <utility>

#include "core/sha256.h"
#include "memory/account_memory.h"
#include "memory/meeting_record.h"
#include "speaker_commands/meeting_edit_guard.h"
#include "speakers/speaker_names_view.h"
#include "speakers/summary_preview.h"
#include "storage/storage_root.h"

namespace quorvil::speaker_commands {
namespace {

commands::JsonText view_answer(const speakers::SpeakerNamesView& view) {
  return commands::JsonText{speakers::write_speaker_names_view(view)};
}

// Each edit's name, when it is a memory term, offered to the account's vocabulary memory
// under a key of the meeting and the term; the outcome is the memory's own business.
void offer_names_to_memory(host::AppHandle app, std::shared_ptr<memory::MemoryJobContext> context,
                           const std::string& session_id, const std::vector<speakers::SpeakerNameEdit>& edits) {
  for (const auto& edit : edits) {
    if (!edit.name) continue;
    auto term = memory::normalize_session_term(*edit.name);
    if (!term) continue;
    // Made at the first usable term when the caller had no context, then shared by the later ones;
    // a batch without usable terms creates none.
    if (!context) context = memory::new_memory_job_context();
    // Built from the normalized term, so two edits in one meeting that normalize alike get the
    // same key, while another meeting's id gives another key.
    const std::string key = "speaker:" + session_id + ":" + core::sha256_hex(*term);
    memory::record_meeting_vocabulary(
        app, *context, key, session_id, std::nullopt, std::nullopt,
        {memory::MemoryEntry{*term, memory::MemoryEntryKind::Name, memory::MemorySource::Speaker, std::nullopt}});
  }
}

}  // namespace

core::Task<core::Result<commands::JsonText>> get_speaker_names(std::string session_id,
                                                               std::int64_t expected_user_id,
                                                               sessions::SessionManagerState& state) {
  auto account = co_await storage::hold_expected_account(expected_user_id);
  if (!account) co_return std::unexpected(std::move(account).error());
  // The reference to session_id holds because the parameter lives in the coroutine frame, which
  // waits below until the pool has run this.
  auto load = [&session_id]() -> core::Result<commands::JsonText> {
    const storage::StorageRoot root = storage::resolve_sessions_root();
    auto view = speakers::load_speaker_names_view(root, session_id);
    if (!view) return core::fail(view.error().message());
    // No speaker state is at hand here, hence the null; assign_speaker_names passes the one it has
    // just stored.
    view->summary_preview = speakers::load_summary_preview(root, session_id, nullptr);
    return view_answer(*view);
  };
  co_return co_await state.manager->runtime().run_blocking(std::move(load));
}

core::Task<core::Result<commands::JsonText>> assign_speaker_names(host::AppHandle app, std::string session_id,
                                                                  std::int64_t expected_user_id,
                                                                  std::uint64_t expected_revision,
                                                                  std::vector<speakers::SpeakerNameEdit> edits,
                                                                  sessions::SessionManagerState& state) {
  sessions::SessionManager& manager = *state.manager;
  auto guards = co_await begin_meeting_edit(manager, expected_user_id, kNamingWhileBusy);
  if (!guards) co_return std::unexpected(std::move(guards).error());

  auto store = [&manager, &session_id, expected_revision, &edits] {
    return speakers::store_speaker_name_edits(manager.store(), session_id, expected_revision, edits);
  };
  // Filled by answer_view during the store call; the dereference at the end relies on that
  // callback having run whenever the store succeeded.
  std::optional<commands::JsonText> answer;
  auto answer_view = [&](const speaker_evidence::SpeakerState& stored) {
    auto view = speakers::build_speaker_names_view(session_id, stored);
    view.summary_preview = speakers::load_summary_preview(manager.store(), session_id, &stored);
    answer = view_answer(view);
  };
  auto stored = co_await manager.store_speaker_state_with_copies(session_id, std::move(store), std::move(answer_view));
  if (!stored) co_return core::fail(stored.error().message());

  // The current memory context is fetched here, as the lambda is made, not on the pool thread that
  // runs it.
  auto offer = [app, context = memory::current_memory_job_context(), &session_id, &edits]() mutable {
    offer_names_to_memory(app, std::move(context), session_id, edits);
  };
  co_await manager.runtime().run_blocking(std::move(offer));
  co_return std::move(*answer);
}

}  // namespace quorvil::speaker_commands
