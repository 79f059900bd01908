/*
 * Regenerates a summary's citations in three stages: a blocking read collects what the model will
 * be shown, the model answers, and a second blocking step compares the meeting with that reading
 * before it stores anything. The snapshot serves both as the source of the prompt and as the
 * baseline of the comparison, so an edit made during the model call ends in a refusal instead of
 * being overwritten. The command wraps this body in the account guard and the model-job scope.
 * Failures along the way come back as message text.
 */
#include "workstream/citations_rebuild.h"

#include <algorithm>

#include "agent/agent_tasks.h"
#include "core/text.h"
#include "model_jobs/model_job_scope.h"
#include "model_jobs/model_job_start.h"
#include "settings/api_keys_config.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/account_switch_lock.h"
#include "storage/session_record.h"
#include "summary/bullet_text.h"
#include "summary/citation_transcript.h"
#include "summary/citations_block.h"
#include "templates/prompt_templates.h"
#include "workstream/citation_binding.h"
#include "workstream/citations_persistence.h"
#include "workstream/task_extract_tool.h"

namespace quorvil::workstream {
namespace {

using summary::SummaryCitationItem;

// What the model is shown, and what must still hold when its answer is stored.
struct RebuildSnapshot {
  // Kept exactly as stored, untrimmed, because the later comparison is on the whole string.
  std::string summary;
  std::vector<SummaryCitationItem> citations;
  std::string transcript;  // the labelled lines in their stored JSON form
  // Supplies the transcript text for the prompt and the set of tokens an answer may refer to.
  summary::CitationTranscript index;
  std::string prompt;
};

bool busy(storage::SessionState state) {
  using S = storage::SessionState;
  return state == S::Recording || state == S::Paused || state == S::Processing || state == S::Executing;
}

core::Result<RebuildSnapshot> take_snapshot(const storage::StorageRoot& root, std::string_view session_id) {
  auto record = storage::load_session_metadata(root, session_id);
  if (!record) return core::fail(record.error().message());
  if (busy(record->state)) return core::fail(std::string(kCitationRebuildBusy));
  auto summary = storage::read_session_summary(root, session_id);
  if (!summary) return core::fail(summary.error().message());
  // Whitespace alone counts as no summary. Trimming serves this test only and does not alter the
  // text that is kept.
  if (!*summary || core::trim(**summary).empty()) return core::fail(std::string(kNoSummaryToCite));
  auto speakers = speaker_evidence::load_speaker_state(root, session_id);
  if (!speakers) return core::fail(speakers.error().message());
  auto citations = summary::load_summary_citations(root, session_id);
  if (!citations) return core::fail(citations.error().message());
  auto transcript = storage::serialize_transcript_lines_pretty(speakers->lines);
  if (!transcript) return std::unexpected(transcript.error());

  RebuildSnapshot snapshot{std::move(**summary), std::move(*citations), std::move(*transcript),
                           summary::build_citation_transcript(speakers->lines), {}};
  // Without tokens no reference in an answer could be accepted, so the job ends before a model
  // call is spent on it.
  if (snapshot.index.id_by_token.empty()) return core::fail(std::string(kNoTranscriptEvidence));
  auto prompt = templates::render_prompt_template_vars(
      kCitationRebuildPrompt, {{"summary", snapshot.summary}, {"transcript", snapshot.index.text}});
  if (!prompt) return core::fail(std::string(kCitationRebuildPromptUnavailable));
  snapshot.prompt = std::move(*prompt);
  return snapshot;
}

// The answer's items that cite a bullet of the summary, each with the references that name
// one of the tokens shown.
std::vector<summary::RawCitationItem> supported_items(std::vector<summary::RawCitationItem> items,
                                                      const RebuildSnapshot& snapshot) {
  // An item loses its unknown references but is not dropped for that: with three references of
  // which one is unknown it goes on with two, and with none known it goes on with an empty list.
  // The bullet test alone decides whether the item stays.
  std::vector<summary::RawCitationItem> kept;
  for (auto& item : items) {
    if (summary::is_none_bullet(item.bullet) || !bullet_in_summary(snapshot.summary, item.bullet)) continue;
    std::erase_if(item.utterances, [&](const std::string& reference) {
      const auto token = summary::normalize_utterance_token(reference);
      return !token || !snapshot.index.id_by_token.contains(*token);
    });
    kept.push_back(std::move(item));
  }
  return kept;
}

// The meeting still holds the citations, summary and transcript of the snapshot; read under
// the same hold of the speaker-storage lock as the write that follows.
CitationsUnchanged still_as_shown(const RebuildSnapshot& snapshot, std::string_view session_id) {
  // The snapshot is captured by reference and the session ID as a view, so the returned function
  // must not outlive either of them. The caller meets this by awaiting the store while both live
  // in its own frame.
  return [&snapshot, session_id](const speaker_evidence::SpeakerState& state,
                                 const storage::StorageRoot& root) -> storage::StorageResult<bool> {
    // The record is loaded only so that an unreadable session fails with its own error; nothing in
    // it is compared.
    if (auto record = storage::load_session_metadata(root, session_id); !record) return std::unexpected(record.error());
    auto citations = summary::load_summary_citations(root, session_id);
    if (!citations) return std::unexpected(citations.error());
    if (*citations != snapshot.citations) return false;
    auto summary = storage::read_session_summary(root, session_id);
    if (!summary) return std::unexpected(summary.error());
    // The stored summary is optional, and an absent one compares unequal to the snapshot's text,
    // so a summary removed meanwhile also answers false.
    if (*summary != snapshot.summary) return false;
    auto transcript = storage::serialize_transcript_lines_pretty(state.lines);
    // The accepted state's lines pass through the same serializer as the snapshot's, which makes
    // the two strings comparable. A serialization failure counts as a change.
    return transcript && *transcript == snapshot.transcript;
  };
}

}  // namespace

// With an earlier action item "Send report", both "Send report" and "Send report (Friday)" keep
// the flag, while "Send reports" and "Send report by Friday" do not. The space and parenthesis in
// the prefix test are what keep longer, unrelated bullets out.
bool keeps_action_item(const std::vector<SummaryCitationItem>& earlier, std::string_view bullet) {
  const std::string stripped = summary::strip_inline_markdown(bullet);
  return std::any_of(earlier.begin(), earlier.end(), [&](const SummaryCitationItem& item) {
    if (!item.action_item) return false;
    const std::string old = summary::strip_inline_markdown(item.bullet_text);
    return stripped == old || stripped.starts_with(old + " (");
  });
}

core::Task<core::Result<UnifiedExchange>> begin_citation_rebuild_job(std::string session_id,
                                                                     std::optional<host::AppHandle> app) {
  // A key file that cannot be read answers with its own text.
  QV_CO_TRY(settings::load_api_keys_config());
  auto resolved = co_await meeting_summary_job_route(std::move(app));
  const auto route = QV_CO_TRY(std::move(resolved));
  auto job = model_jobs::begin_model_job(route, session_id);
  job.service.agent = std::string(kExtractionAgentName);
  co_return task_exchange(std::move(job.service));
}

// The arguments are taken by value so that the coroutine frame owns them across its suspensions.
// The blocking lambdas refer to them by reference, which holds because each one is awaited before
// the frame ends.
core::Task<core::Result<std::vector<SummaryCitationItem>>> rebuild_citations(storage::StorageRoot root,
                                                                             std::string session_id,
                                                                             BeginCitationJob begin_job) {
  auto& runtime = core::Runtime::global();
  auto taken = co_await runtime.run_blocking([&] { return take_snapshot(root, session_id); });
  const auto snapshot = QV_CO_TRY(std::move(taken));

  auto started = co_await begin_job(session_id);
  auto exchange = QV_CO_TRY(std::move(started));
  auto answered = co_await exchange(snapshot.prompt);
  const auto reply = QV_CO_TRY(std::move(answered));
  // A failed run can still arrive as a successful result, with the flag set and the reason in the
  // reply's text, so it has to be tested apart from the error above.
  if (reply.failed) co_return core::fail(std::string(kCitationRebuildFailed) + reply.text);

  auto block = summary::parse_citations_block(reply.text);
  if (!block) co_return core::fail(std::string(kInvalidCitationMap));
  auto citations = bind_raw_citations(supported_items(std::move(block->items), snapshot), snapshot.index);
  // Stopping here keeps an empty list from replacing the citations already stored.
  if (citations.empty()) co_return core::fail(std::string(kNoSupportedCitations));
  // The flags come from the snapshot's citations. The check before the write confirms that these
  // are still the stored ones, so no newer flag is lost.
  for (auto& citation : citations) citation.action_item = keeps_action_item(snapshot.citations, citation.bullet_text);

  auto store = [&] { return persist_summary_citations_if(root, session_id, citations, still_as_shown(snapshot, session_id)); };
  auto stored = co_await runtime.run_blocking(std::move(store));
  if (!stored) co_return core::fail(stored.error().message());
  // False is the answer of the comparison, not a storage error, and means that nothing was
  // written.
  if (!*stored) co_return core::fail(std::string(kMeetingChangedDuringRebuild));
  co_return citations;
}

core::Task<core::Result<core::Json>> rebuild_summary_citations(std::string session_id, host::AppHandle app) {
  // Taken before the scope and the sessions root are resolved, so that both are looked up under
  // the guard; the local keeps it held until the answer is returned.
  auto account = co_await storage::acquire_account_switch_read_guard();
  std::optional<std::string> storage_scope;
  if (const auto user = storage::active_account_scope()) storage_scope = storage::account_scope_for_user(*user);
  auto begin = [app](std::string id) { return begin_citation_rebuild_job(std::move(id), app); };
  auto body = rebuild_citations(storage::resolve_sessions_root(), std::move(session_id), std::move(begin));
  auto rebuilt = co_await model_jobs::run_in_model_job_scope(std::move(storage_scope), std::move(body));
  const auto citations = QV_CO_TRY(std::move(rebuilt));
  co_return summary::summary_citations_to_json(citations);
}

}  // namespace quorvil::workstream
