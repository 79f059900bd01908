/*
 * Rebuilds a meeting's summary around a changed to-do list in two phases. The first runs on a
 * blocking thread and produces the Markdown, the citations and a snapshot of the speaker files,
 * storing nothing. The second runs inside the session manager's callback and stores that result
 * under a consistent speaker state, or yields no text when the summary has moved. The first
 * phase's result is passed on by reference, so it has to stay alive until the callback has
 * finished.
 */
#include "workstream/summary_recomposition.h"

#include "settings/meeting_locale.h"
#include "speaker_evidence/speaker_state.h"
#include "summary/recorrected_summary.h"
#include "summary/summary_citations.h"
#include "summary/summary_source.h"
#include "summary/transcript_language.h"
#include "templates/account_template_store.h"
#include "templates/meeting_template.h"
#include "workstream/citation_binding.h"
#include "workstream/summary_composition.h"
#include "workstream/todo_entries.h"

namespace quorvil::workstream {
namespace {

// The meeting's stored locale decides when it normalizes to a known language. A missing or
// unrecognised one falls through to the language found from the transcript lines.
const summary::Language& recomposition_language(const RecompositionInput& input) {
  if (auto locale = settings::load_meeting_locale(input.root, input.session_id).summary_locale) {
    if (const auto* language = summary::normalize_language_code(*locale)) return *language;
  }
  return summary::transcript_summary_language(input.lines);
}

bool places_action_items(const RecompositionInput& input) {
  // A meeting's own template settles the question once it loads, even when its flag is false.
  if (auto own = templates::load_meeting_summary_template(input.root, input.session_id)) return own->action_items;
  return templates::load_selected_summary_template();
}

}  // namespace

storage::StorageResult<RecomposedSummary> recompose_summary(const RecompositionInput& input) {
  // The files below are named by the id: it must name a meeting folder and nothing else.
  if (!storage::is_plain_path_component(input.session_id)) {
    return std::unexpected(storage::SessionStorageError::invalid_path(std::string(storage::kInvalidSessionId)));
  }
  // Two layers are unwrapped here: a failed read ends the run, while a successful read may still
  // hold no source, in which case the caller's summary text becomes the base below.
  auto source = summary::summary_document_source(input.root, input.session_id);
  if (!source) return std::unexpected(source.error());
  RecomposedSummary out;
  out.document_source = std::move(*source);
  out.markdown = compose_summary_markdown(out.document_source.value_or(input.summary_text), input.todos,
                                          input.human_only, recomposition_language(input), places_action_items(input));
  auto existing = summary::load_summary_citations(input.root, input.session_id);
  if (!existing) return std::unexpected(existing.error());
  // The plan comes from the same to-dos and human-only items as the Markdown above, so the
  // citations are bound to the list that was written.
  const auto plan = todos_to_llm_entries(input.todos, input.human_only);
  // Only one arm is evaluated, so the existing citations are moved once. The caller's index is
  // preferred when it is given.
  out.citations = input.citation_index
                      ? bind_summary_citations(*input.citation_index, std::nullopt, plan, input.correction_notes,
                                               std::move(*existing))
                      : bind_summary_citations(input.lines, std::nullopt, plan, input.correction_notes,
                                               std::move(*existing));
  auto speaker_files = speaker_evidence::read_speaker_files(input.root, input.session_id);
  if (!speaker_files) return std::unexpected(speaker_files.error());
  out.speaker_files = std::move(*speaker_files);
  return out;
}

storage::StorageResult<std::optional<std::string>> publish_recomposed_summary(const RecompositionInput& input,
                                                                               RecomposedSummary& recomposed,
                                                                               sessions::SessionManager::SummaryCopies& copies) {
  // Starts as a success without text and is overwritten in the callback, which carries the outcome
  // out past the status the callback has to return.
  storage::StorageResult<std::optional<std::string>> published = std::optional<std::string>{};
  auto verified = speaker_evidence::with_consistent_speaker_state(
      input.root, input.session_id,
      [&](const speaker_evidence::SpeakerState& state, const storage::StorageRoot& pinned) -> storage::StorageStatus {
        // The optional views borrow from `recomposed` and `copies` without copying, so neither
        // string may change before the request has been applied.
        const std::optional<std::string_view> source =
            recomposed.document_source ? std::optional<std::string_view>(*recomposed.document_source) : std::nullopt;
        const std::optional<std::string_view> active =
            copies.active_meeting ? std::optional<std::string_view>(*copies.active_meeting) : std::nullopt;
        const summary::RecorrectedSummaryRequest request{input.summary_text, source,     input.session_id,
                                                         recomposed.markdown, recomposed.citations, active,
                                                         copies.summary,      copies.notes};
        published = summary::apply_recorrected_summary(
            request, pinned,
            summary::LoadedSummaryState{state.names, state.lines, state.transcript_evidence, state.summary_text, state.notes,
                                        state.summary_document.get()});
        // Success is returned whatever `published` holds. An error in `verified` therefore
        // concerns the speaker state, and one from applying the summary travels in `published`.
        return {};
      },
      &recomposed.speaker_files);
  if (!verified) return std::unexpected(verified.error());
  return published;
}

// The input is taken by value and lives in the coroutine frame, which lets both lambdas capture it
// by reference across the awaits.
core::Task<core::Result<std::string>> recompose_summary_with_todos(RecompositionInput input) {
  auto& manager = input.manager;
  auto recomposed = co_await manager.runtime().run_blocking([&input] { return recompose_summary(input); });
  if (!recomposed) co_return core::fail(recomposed.error().message());
  auto published = co_await manager.publish_with_summary_copies(
      [&input, &recomposed](sessions::SessionManager::SummaryCopies& copies) {
        return publish_recomposed_summary(input, *recomposed, copies);
      });
  if (!published) co_return core::fail(published.error().message());
  // The outer result is good but holds no text: the summary was not replaced, which is reported
  // with its own message and not as a storage error.
  if (!*published) co_return core::fail(std::string(kSummaryChangedDuringTasks));
  co_return std::move(**published);
}

}  // namespace quorvil::workstream
