/*
 * Runs the summary job and then verifies its result before answering. regenerate_speaker_summary
 * takes the edit guards, resolves the optional template, and awaits the job inside a model-job
 * scope wrapped in a memory scope. When the job yields a note, read_back_and_announce compares it
 * with the stored summary and emits the event, and answer_json runs only if the two agree. The
 * guards stay held throughout.
 */
#include "speaker_commands/summary_regeneration_command.h"

#include <nlohmann/json.hpp>

#include <memory>

#include "memory/account_memory.h"
#include "model_jobs/model_job_scope.h"
#include "speaker_commands/meeting_edit_guard.h"
#include "speaker_evidence/speaker_state.h"
#include "speakers/speaker_names_view.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "summary/notes_event.h"
#include "template_commands/recording_template_commands.h"
#include "workstream/speaker_summary_model_job.h"
#include "workstream/speaker_summary_regeneration.h"

namespace quorvil::speaker_commands {
namespace {

using Failure = std::unexpected<model_jobs::ModelJobCommandError>;

Failure failure(std::string text) { return Failure(model_jobs::ModelJobCommandError{std::move(text)}); }

core::Json answer_json(const workstream::RegeneratedSpeakerSummary& done) {
  core::Json answer = core::Json::object();
  // View text that does not parse becomes JSON null; the notes and citations are still answered.
  answer["snapshot"] = core::parse_json(speakers::write_speaker_names_view(done.snapshot)).value_or(core::Json());
  answer["notes"] = summary::meeting_notes_to_json(done.notes);
  answer["citations"] = summary::summary_citations_to_json(done.citations);
  return answer;
}

// Under the speaker lock, which every summary publication holds: summary.md must still be the
// note's content, and the event goes out before any other publication can follow.
storage::StorageResult<bool> read_back_and_announce(const host::AppHandle& app, const storage::StorageRoot& root,
                                                    const std::string& session_id,
                                                    const workstream::RegeneratedSpeakerSummary& done) {
  // Carries the comparison out of the callback, whose own return value reports only a storage
  // status.
  bool same = false;
  auto checked = speaker_evidence::with_consistent_speaker_state(
      root, session_id, [&](const speaker_evidence::SpeakerState&, const storage::StorageRoot& pinned) {
        auto text = storage::read_session_summary(pinned, session_id);
        if (!text) return storage::StorageStatus(std::unexpected(text.error()));
        // An absent summary counts as different. Taking the front needs at least one note, which
        // the caller checks first.
        same = *text && **text == done.notes.front().content;
        // The emit result is dropped, so a failed event does not change the answer.
        if (same) {
          (void)summary::emit_notes_produced(app, summary::NotesProducedPayload{session_id, done.notes, done.citations});
        }
        return storage::StorageStatus{};
      });
  if (!checked) return std::unexpected(checked.error());
  return same;
}

}  // namespace

core::Task<std::expected<core::Json, model_jobs::ModelJobCommandError>> regenerate_speaker_summary(
    host::AppHandle app, std::string session_id, std::int64_t expected_user_id, std::uint64_t expected_revision,
    std::string expected_summary, std::optional<templates::TemplateId> template_id,
    sessions::SessionManagerState& state) {
  sessions::SessionManager& manager = *state.manager;
  auto begun = co_await begin_meeting_edit(manager, expected_user_id, kRegeneratingWhileBusy);
  if (!begun) co_return failure(std::move(begun).error().message);
  // The transition lock goes before the account's read side when the guards are dropped.
  auto guards = std::make_shared<MeetingEditGuards>(std::move(*begun));
  const storage::StorageRoot root = storage::resolve_sessions_root();

  // Stays empty when no template was asked for; a failed snapshot ends the command before the job
  // starts.
  std::optional<templates::MeetingTemplate> template_choice;
  if (template_id) {
    auto snapshot = co_await manager.runtime().run_blocking(
        [&template_id] { return template_commands::snapshot_meeting_template(*template_id); });
    if (!snapshot) co_return failure(std::move(snapshot).error().message);
    template_choice = std::move(*snapshot);
  }

  // The last member is an aliasing pointer: it points to the account guard but shares ownership of
  // the whole MeetingEditGuards, so a job that keeps it also keeps the transition lock held.
  // session_id is copied, not moved, because the read-back needs it later.
  workstream::SpeakerSummaryJob job{root,     session_id, std::move(expected_summary), expected_revision,
                                    std::move(template_choice), manager, app,
                                    std::shared_ptr<const storage::AccountSwitchReadGuard>(guards, &guards->account)};
  std::optional<std::string> storage_scope;
  if (const auto user = storage::active_account_scope()) storage_scope = storage::account_scope_for_user(*user);
  auto scoped = model_jobs::run_in_model_job_scope(std::move(storage_scope),
                                                   workstream::run_speaker_summary_regeneration(std::move(job)));
  auto ran = co_await memory::with_memory_scope(std::move(scoped));
  if (!ran) {
    // This one code is answered with a default-constructed error that takes nothing from the job's
    // message; other failures pass their message on.
    if (ran.error().code == workstream::kProfileLookupUnavailableCode) {
      co_return Failure(model_jobs::ModelJobCommandError{});
    }
    co_return failure(std::move(ran).error().message);
  }
  // Must precede the read-back, which takes the first note unconditionally.
  if (ran->notes.empty()) co_return failure(std::string(kRegenerationProducedNothing));

  auto read_back = [&app, &root, &session_id, &ran] { return read_back_and_announce(app, root, session_id, *ran); };
  auto announced = co_await manager.runtime().run_blocking(std::move(read_back));
  if (!announced) co_return failure(announced.error().message());
  // The read-back itself worked, but summary.md is absent or differs from the note, so no event
  // went out.
  if (!*announced) co_return failure(std::string(kSummaryEditedAfterRegeneration));
  co_return answer_json(*ran);
}

}  // namespace quorvil::speaker_commands
