/*
 * Carries a transcript correction from the choice of reference documents to the finished notes.
 * generate_correction_notes takes the attached files or awaits the screenshot terminology, then
 * correct_with adds the remembered spellings, builds the prompt, asks the model and reads its
 * answer strictly. Model turns, waits and the screenshot lookup are callables handed in through
 * the seams, so the retry and timeout rules here do not depend on how those are carried out.
 * Failures travel upwards as messages, and timing events are written along the way.
 */
#include "meeting_vocabulary/correction_job.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>

#include "agent/agent_tasks.h"
#include "agent/task_folder.h"
#include "core/log.h"
#include "core/text.h"
#include "diagnostics/diagnostics_log.h"
#include "diagnostics/processing_timing.h"
#include "meeting_vocabulary/correction_answer.h"
#include "memory/account_memory.h"
#include "memory/correction_candidates.h"
#include "memory/prompt_vocabulary.h"
#include "templates/prompt_templates.h"
#include "vocabulary/correction_text.h"

namespace quorvil::meeting_vocabulary {
namespace {

using vocabulary::CorrectionNote;
using vocabulary::ParsedFile;
using vocabulary::ParseQuality;

constexpr std::string_view kJobTarget = "transcript_correction";
constexpr std::string_view kMemoryTemplate = "memory-vocabulary-context.md";
// The length of this array sets the number of retries: two delays make three attempts. The text of
// kCorrectionNoSecureConnection names that number, so the two have to change together.
constexpr std::array<std::chrono::milliseconds, 2> kRetryDelays = {std::chrono::milliseconds(250),
                                                                  std::chrono::milliseconds(1000)};

// Keeps the offered terms beside the document because their uses part: the document goes into the
// prompt, while the terms are needed again after the answer has arrived.
struct MemoryReference {
  ParsedFile document;
  std::vector<std::string> offered_terms;
};

// The identifier becomes one directory name below the storage root, so anything that could name
// another level is refused: "a/b" and ".." fail, "a..b" passes.
bool is_meeting_identifier(std::string_view id) {
  return !id.empty() && id != "." && id != ".." && id.find_first_of("/:\\") == std::string_view::npos;
}

void print_missing_template(std::string_view name) {
  // The precision argument bounds the print, since a string_view need not end in a null character.
  std::fprintf(stderr, "[prompt_templates] missing or invalid template: %.*s\n", static_cast<int>(name.size()),
               name.data());
}

// The remembered spellings of the job's memory context as one more reference document.
std::optional<MemoryReference> memory_vocabulary_reference(const memory::MemoryJobContext* context) {
  if (!context) return std::nullopt;
  auto selection = memory::select_memory_vocabulary_for_prompt(*context);
  if (!selection) return std::nullopt;
  auto text = templates::render_prompt_template_vars(kMemoryTemplate, {{"vocabulary_json", selection->json}});
  // A missing template does not stop the job: the content stays empty and the job goes on without
  // remembered spellings.
  if (!text) print_missing_template(kMemoryTemplate);
  std::string content(core::trim(text.value_or("")));
  if (content.empty()) return std::nullopt;
  MemoryReference reference;
  reference.document.source_path = "memory:vocabulary";
  reference.document.file_name = "Remembered vocabulary (spelling hints only)";
  reference.document.extension = "md";
  reference.document.pages.push_back({1, "Known spellings", std::move(content)});
  // Any quality but FilenameOnly gets the document into the prompt section, so remembered
  // spellings alone are enough for correct_with to ask the model.
  reference.document.quality = ParseQuality::FlatText;
  reference.offered_terms = std::move(selection->terms);
  return reference;
}

std::string correction_prompt(const ReferenceSection& section, const std::string& transcript) {
  auto filled = templates::render_prompt_template_vars(kCorrectionPromptTemplate,
                                                       {{"reference_documents_section", section.text},
                                                        {"truncated_notice", section.truncated_notice},
                                                        {"transcript_text", transcript}});
  if (!filled) print_missing_template(kCorrectionPromptTemplate);
  // Without a usable template the model still gets the references and the transcript, joined in a
  // plain layout.
  if (filled && !filled->empty()) return *filled;
  return section.text + "\n" + section.truncated_notice + "\nTranscript:\n" + transcript;
}

// The model's answer; a certificate failure is tried three times in all.
core::Task<core::Result<std::string>> ask_model(const CorrectionJobSeams& seams, std::string prompt) {
  for (std::size_t attempt = 0;; ++attempt) {
    // The prompt is passed as a copy, because a retry has to send the same text again.
    auto turn = co_await seams.exchange(prompt);
    // An error of the exchange itself is not retried; only a failed turn with the certificate text
    // is.
    if (!turn) co_return core::fail(std::string(kCorrectionFailedPrefix) + turn.error().message);
    if (turn->kind == CorrectionTurn::Kind::Completed) co_return std::move(turn->text);
    // The text must match exactly. Any other failure, and a turn that neither completed nor
    // failed, ends the job with the general message, and the turn's own text is not passed on.
    if (turn->kind != CorrectionTurn::Kind::Failed || turn->text != kCertificateVerificationError) {
      co_return core::fail(std::string(kCorrectionIncomplete));
    }
    // This test also guards the index below. Attempt 0 waits 250 ms, attempt 1 waits 1000 ms, and
    // attempt 2 equals the array size and gives up.
    if (attempt == kRetryDelays.size()) co_return core::fail(std::string(kCorrectionNoSecureConnection));
    core::log::warn(kJobTarget, "Retrying transcript correction after a TLS certificate verification error",
                    {{"delay_ms", std::to_string(kRetryDelays[attempt].count())}});
    co_await seams.wait(kRetryDelays[attempt]);
  }
}

// The offered remembered terms that a note brought into the transcript, for the term list.
void record_remembered_terms(memory::MemoryJobContext* context, const std::vector<std::string>& offered,
                             const std::vector<CorrectionNote>& notes, std::string_view transcript) {
  if (!context || !context->collector) return;
  auto candidates = memory::correction_vocabulary_candidates(notes);
  std::vector<std::string> kept;
  for (const auto& term : offered) {
    for (const auto& candidate : candidates) {
      // Case is ignored for ASCII letters only. What gets recorded is the offered spelling, not
      // the candidate's.
      if (core::to_lower_ascii(candidate.entry.term) != core::to_lower_ascii(term)) continue;
      CorrectionNote single;
      single.original = candidate.original;
      single.corrected = candidate.entry.term;
      // Each candidate is tried alone against the transcript, so a term counts only when its own
      // correction changes something there. The break keeps an offered term from being added once
      // per matching candidate.
      if (vocabulary::count_correction_note_changes(transcript, {single}) > 0) {
        kept.push_back(term);
        break;
      }
    }
  }
  // This is recorded even when no term was kept; the digest ties the entry to this set of notes.
  context->collector->record(vocabulary::correction_notes_digest(notes), std::move(kept));
}

// The screenshot terminology within its bound; an error is logged to the folder's journal.
core::Task<core::Result<std::optional<ParsedFile>>> screenshot_references(const CorrectionJobSeams& seams,
                                                                          const std::string& session_id) {
  using namespace boost::asio::experimental::awaitable_operators;
  // The check comes before the path is built, since the identifier is used as a part of it.
  if (!is_meeting_identifier(session_id)) co_return core::fail(std::string(kInvalidMeetingIdentifier));
  auto scoped = storage::scoped_storage_root(seams.root);
  if (!scoped) co_return core::fail(scoped.error().message());
  auto folder = *scoped / session_id / "data" / "visual-context";
  if (!seams.glossary) co_return std::optional<ParsedFile>{};
  // The operator ends with the first side to finish and cancels the other. Index 0 is the
  // glossary, index 1 the elapsed limit. A glossary that returns an error has still finished, so
  // its error is kept rather than replaced by the timeout message.
  auto raced = co_await (seams.glossary(folder) || core::sleep_for(seams.glossary_limit));
  core::Result<std::optional<ParsedFile>> found = raced.index() == 0
                                                      ? std::move(std::get<0>(raced))
                                                      : core::fail(std::string(kScreenshotTerminologyTimedOut));
  // A timeout reaches this point as an error too and is logged like any other glossary failure.
  if (!found) {
    diagnostics::append_diagnostics_event(folder, "glossary_failed",
                                          {{"category", "extraction_or_persistence"},
                                           {"error", found.error().message},
                                           {"action", "fail_correction"}});
  }
  co_return found;
}

// Steps after the references are known; the result event follows whatever this answers.
core::Task<core::Result<std::vector<CorrectionNote>>> correct_with(const CorrectionJobInput& input,
                                                                   const CorrectionJobSeams& seams,
                                                                   std::vector<ParsedFile> documents) {
  auto context = memory::current_memory_job_context();
  // The context is fetched before the work moves to run_blocking, and the closure keeps its own
  // copy of the handle meanwhile.
  auto select = [context] { return memory_vocabulary_reference(context.get()); };
  auto reference = co_await core::Runtime::global().run_blocking(std::move(select));
  // The fallback notes are returned without asking the model, even when their list is empty. One
  // document or one remembered spelling is enough to pass them over.
  if (documents.empty() && !reference && input.fallback_notes) co_return *input.fallback_notes;
  std::vector<std::string> offered;
  if (reference) {
    offered = std::move(reference->offered_terms);
    documents.push_back(std::move(reference->document));
  }
  bool usable = false;
  // Documents known by file name only add nothing to the section, so a list of just those would
  // send the model a bare heading. An empty list ends here as well.
  for (const auto& document : documents) usable = usable || document.quality != ParseQuality::FilenameOnly;
  if (!usable) {
    std::fprintf(stderr, "[correction] skipping: no parseable context files\n");
    co_return core::fail(std::string(kNoParseableContext));
  }
  auto section = build_reference_documents_section(documents);
  auto prompt = correction_prompt(section, input.transcript_text);
  auto answer = co_await ask_model(seams, std::move(prompt));
  if (!answer) co_return core::fail(answer.error().message);
  auto notes = read_correction_answer(*answer);
  // Terms are recorded only after the strict reader has accepted the whole answer, and they are
  // measured against the transcript as it was before any correction.
  if (notes) record_remembered_terms(context.get(), offered, *notes, input.transcript_text);
  co_return notes;
}

}  // namespace

CorrectionExchange agent_correction_exchange(agent::OpencodeAgentService service,
                                             std::optional<std::string> agent_session_id) {
  // The captures live in the callable, not in the coroutine it starts, so the callable must
  // outlive each task it returns. Here the seams held by generate_correction_notes see to that.
  return [service = std::move(service),
          agent_session_id = std::move(agent_session_id)](std::string prompt) -> core::Task<core::Result<CorrectionTurn>> {
    // One named request per branch: GCC 12 mishandles an await inside a conditional expression.
    agent::AgentResult<agent::AgentTaskResult> result;
    if (agent_session_id) {
      auto sent = agent::run_task_in_session(service, *agent_session_id, std::move(prompt));
      result = co_await std::move(sent);
    } else {
      // The folder is declared in the same block as the await, so it stays alive until the task
      // has ended.
      auto folder = agent::TaskFolder::create();
      if (!folder) co_return core::fail(folder.error().message);
      auto sent = agent::run_task(service, *folder, std::move(prompt));
      result = co_await std::move(sent);
    }
    if (!result) co_return core::fail(result.error().message());
    CorrectionTurn turn;
    turn.text = std::move(result->output);
    // A status that is neither of these two leaves the kind at Unfinished, which ask_model reports
    // as an incomplete correction.
    if (result->status == agent::TaskStatus::Completed) turn.kind = CorrectionTurn::Kind::Completed;
    if (result->status == agent::TaskStatus::Failed) turn.kind = CorrectionTurn::Kind::Failed;
    co_return turn;
  };
}

// Both arguments are taken by value so that the coroutine owns them; the helpers it awaits hold
// only references to them.
core::Task<core::Result<std::vector<CorrectionNote>>> generate_correction_notes(CorrectionJobInput input,
                                                                              CorrectionJobSeams seams) {
  // An unset function would throw when called, so the real sleep is put in before the first retry
  // can need it.
  if (!seams.wait) seams.wait = [](std::chrono::milliseconds delay) { return core::sleep_for(delay); };
  auto timer =
      diagnostics::start_processing_timing(input.session_id, "correction_breakdown", std::chrono::steady_clock::now());
  diagnostics::record_processing_stage_started(timer, "reference_selection_and_screenshot_terminology");
  diagnostics::record_processing_event(timer, "reference_source", {{"has_context_files", input.has_context_files}});
  std::vector<ParsedFile> references;
  if (input.has_context_files) {
    // The flag decides, not the list: with it set, the screenshots are not consulted even when no
    // file was parsed.
    references = input.parsed_files;
  } else {
    auto glossary = co_await screenshot_references(seams, input.session_id);
    // A glossary failure ends the job before correct_with, so the fallback notes are not
    // considered and no correction_result event is written.
    if (!glossary) co_return core::fail(glossary.error().message);
    if (*glossary) references.push_back(std::move(**glossary));
  }
  // Counted before the list is moved away, and without the remembered vocabulary, which
  // correct_with adds to its own list.
  const std::size_t reference_count = references.size();
  diagnostics::record_processing_stage_started(timer, "transcript_correction");
  auto notes = co_await correct_with(input, seams, std::move(references));
  // The count stays null on failure, which keeps it apart from a success with 0 notes.
  core::Json details = {{"success", notes.has_value()}, {"count", nullptr}, {"reference_count", reference_count}};
  if (notes) details["count"] = notes->size();
  diagnostics::record_processing_event(timer, "correction_result", std::move(details));
  // Set for a failed correction too: it says that the run came to its end, not that it succeeded.
  timer.reached_end = true;
  co_return notes;
}

}  // namespace quorvil::meeting_vocabulary
