/*
 * Turns a meeting's transcript, attached files, notes and current items into one prompt, passes it
 * through an exchange and reads the answer as two fresh lists. The transcript index built with the
 * prompt is kept until the answer has been read, because the utterance tokens in the plan are
 * looked up in it, and is then handed on with the result. Prompt building, note loading and answer
 * reading run on the blocking pool, while the coroutine awaits each step and owns what they refer
 * to. Matching against the old items comes last, once descriptions, files and lines have their
 * final form.
 */
#include "workstream/todos_recorrection_job.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "agent/event_log.h"
#include "core/text.h"
#include "memory/account_memory.h"
#include "summary/transcript_language.h"
#include "workstream/context_section.h"
#include "workstream/language_instruction.h"
#include "workstream/memory_context_block.h"
#include "workstream/plan_corrections.h"
#include "workstream/prompt_template_use.h"
#include "workstream/unified_reply.h"

namespace quorvil::workstream {
namespace {

using todos::IpcTodoItem;

void append_numbered(std::string& lines, std::size_t& number, std::string_view label,
                     const std::vector<std::string>& files) {
  if (files.empty()) {
    lines += fmt::format("{}. {}\n", ++number, label);
    return;
  }
  for (const auto& file : files) lines += fmt::format("{}. {} [file: {}]\n", ++number, label, file);
}

std::string todo_lines(const std::vector<IpcTodoItem>& items) {
  std::string lines;
  std::size_t number = 0;
  for (const auto& item : items) {
    const auto files = item.target_files.value_or(std::vector<std::string>{});
    // The group key is shown only when there is no file and the item is marked as needing one;
    // without a key the item falls through to a plain numbered line.
    if (files.empty() && item.attribution == todos::TodoAttribution::NeedsFile && item.group_key) {
      lines += fmt::format("{}. {} [needs file: {}]\n", ++number, item.description, *item.group_key);
      continue;
    }
    append_numbered(lines, number, item.description, files);
  }
  return lines;
}

// Blank notes count as absent. The result is a view, so the notes passed in must outlive it.
std::optional<std::string_view> present_notes(const std::optional<std::string>& notes) {
  if (!notes) return std::nullopt;
  const auto trimmed = core::trim(*notes);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::string human_only_lines(const std::vector<LlmTodoEntry>& items) {
  std::string lines;
  std::size_t number = 0;
  for (const auto& item : items) {
    const auto notes = present_notes(item.notes);
    const std::string label = notes ? fmt::format("{} - {}", item.description, *notes) : item.description;
    append_numbered(lines, number, label, item.target_files);
  }
  return lines;
}

// When the template cannot be rendered, its text is replaced by an empty string and just the two
// line breaks are added.
void append_section(std::string& section, std::string_view template_name, std::string lines) {
  section += "\n";
  section += render_workstream_prompt(template_name, {{"items", std::move(lines)}}).value_or("");
  section += "\n";
}

// Lowering ASCII letters never changes the length, so different sizes can be rejected first. Other
// letters must match exactly: "É" and "é" differ.
bool same_text_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && core::to_lower_ascii(a) == core::to_lower_ascii(b);
}

// Two missing or blank notes are equal; one missing and one present are not.
bool same_notes(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  const auto first = present_notes(a);
  const auto second = present_notes(b);
  if (!first || !second) return !first && !second;
  return same_text_ignoring_ascii_case(*first, *second);
}

// The first old item not used yet that `matches` accepts; it is used up.
template <class Old, class Matches>
const Old* take_match(const std::vector<Old>& old_items, std::vector<bool>& used, Matches matches) {
  for (std::size_t i = 0; i < old_items.size(); ++i) {
    // Skipping used items pairs duplicates one to one: with two equal old items, the first two
    // equal new ones each get their own and a third gets null. `used` must be as long as
    // `old_items`.
    if (used[i] || !matches(old_items[i])) continue;
    used[i] = true;
    return &old_items[i];
  }
  return nullptr;
}

// An explicit locale wins over whatever the transcript is written in. Detected Chinese answers no
// language, which is the same choice build_unified_prompt makes.
std::optional<std::string> meeting_language(const TodosRecorrectionInputs& inputs,
                                            const summary::CitationTranscript& index) {
  if (inputs.summary_locale) return inputs.summary_locale;
  auto detected = summary::detect_transcript_language(index.text);
  if (detected == "Chinese") return std::nullopt;
  return detected;
}

void log_stage(const std::optional<host::AppHandle>& app, std::string_view session_id, std::string_view stage,
               std::string_view text) {
  if (app) agent::append_opencode_event_log(*app, session_id, stage, text);
}

}  // namespace

// Each section numbers its lines from 1, and an empty list adds no section, so with no items at
// all the result is empty.
std::string render_existing_items_section(const std::vector<IpcTodoItem>& todos,
                                          const std::vector<LlmTodoEntry>& human_only) {
  std::string section;
  if (!todos.empty()) append_section(section, kExistingTodosSectionName, todo_lines(todos));
  if (!human_only.empty()) append_section(section, kExistingHumanOnlySectionName, human_only_lines(human_only));
  return section;
}

TodosRecorrectionPrompt build_todos_recorrection_prompt(const TodosRecorrectionInputs& inputs,
                                                        std::string_view memory_block) {
  TodosRecorrectionPrompt prompt;
  // Built before the rest because both the language detection and the transcript in the prompt
  // read its text.
  prompt.index = summary::build_citation_transcript(inputs.lines);
  const auto language = meeting_language(inputs, prompt.index);
  // The unified prompt asks for the response locale and its reader strips those blocks. Here it is
  // not asked for, and the answer goes to the plan parser as it stands.
  const auto instruction = build_language_instruction(language, ResponseLocale::NotAsked);
  auto context = build_parsed_context_section(
      inputs.parsed_files, unparsed_context_paths(inputs.context_paths, inputs.parsed_files), memory_block);
  if (!inputs.correction_notes_text.empty()) context += "\n" + inputs.correction_notes_text;
  const auto existing = render_existing_items_section(inputs.todos, inputs.human_only);
  prompt.text = render_workstream_prompt(kTodosRecorrectPromptName,
                                         {{"lang_instruction", instruction},
                                          {"existing_todos_to_preserve_section", existing},
                                          {"parsed_context_section_and_optional_correction_notes", context},
                                          {"transcript_text", prompt.index.text}})
                    .value_or("");
  // A failed rendering and an empty one both arrive here as empty text.
  if (prompt.text.empty()) {
    prompt.text = fmt::format("{}\n{}\n{}\n\nTranscript:\n{}", instruction, existing, context, prompt.index.text);
  }
  return prompt;
}

bool same_target_files(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  if (a.size() != b.size()) return false;
  // Copies are sorted because the callers' order must stay. Comparing them sorted also counts
  // repeats: {a, a, b} and {a, b, b} have the same size but differ.
  auto first = a;
  auto second = b;
  std::ranges::sort(first);
  std::ranges::sort(second);
  return first == second;
}

// Call this after the new items' tokens were resolved: the old utterances are line ids already and
// must not be looked up as tokens. For example, "send Report" on a.md takes over from an old "Send
// report" on a.md, but the same text on b.md starts fresh.
void carry_over_recorrected_items(RecorrectedTodos& recorrected, const std::vector<IpcTodoItem>& old_todos,
                                  const std::vector<LlmTodoEntry>& old_human_only) {
  std::vector<bool> used(old_todos.size(), false);
  for (auto& item : recorrected.todos) {
    const auto files = item.target_files.value_or(std::vector<std::string>{});
    const auto* old = take_match(old_todos, used, [&](const IpcTodoItem& candidate) {
      return same_text_ignoring_ascii_case(item.description, candidate.description) &&
             same_target_files(files, candidate.target_files.value_or(std::vector<std::string>{}));
    });
    if (!old) continue;
    // An old item without lines leaves the ones just resolved from the answer in place.
    if (!old->utterances.empty()) item.utterances = old->utterances;
    // A to-do that ran keeps its result, so that "Run all" does not apply its edit twice; one
    // still executing has no result yet and starts again as the plan has it.
    if (old->status == todos::TodoStatus::Executing) continue;
    item.status = old->status;
    item.error = old->error;
    item.response = old->response;
    item.completed_at = old->completed_at;
  }
  // The two lists are matched separately, so an item that moved from one to the other keeps
  // nothing of its old self.
  std::vector<bool> used_human(old_human_only.size(), false);
  for (auto& item : recorrected.human_only) {
    const auto* old = take_match(old_human_only, used_human, [&](const LlmTodoEntry& candidate) {
      return same_text_ignoring_ascii_case(item.description, candidate.description) &&
             same_target_files(item.target_files, candidate.target_files) && same_notes(item.notes, candidate.notes);
    });
    if (old && !old->utterances.empty()) item.utterances = old->utterances;
  }
}

core::Result<RecorrectedTodos> recorrected_todos_from_answer(std::string_view answer,
                                                             const TodosRecorrectionInputs& inputs,
                                                             const summary::CitationTranscript& index,
                                                             std::vector<vocabulary::CorrectionNote> notes) {
  if (core::trim(answer).empty()) return core::fail(std::string(kEmptyTodosRegenAnswer));
  auto plan = parse_llm_todo_plan(answer);
  if (!plan) return core::fail(std::string(kNoTodosRegenPlan));
  // Corrections go in before the plan is flattened, so the carry-over compares corrected entries
  // with the old items.
  apply_corrections_to_plan(*plan, inputs.context_paths, notes);
  auto planned = plan_entries_to_todo_items(flatten_todo_plan(*plan));
  // The notes are moved only now, after their last use. `index` stays null here and is set by
  // run_todos_recorrection_job.
  RecorrectedTodos recorrected{std::move(planned.items), std::move(planned.human_only), std::move(notes)};
  resolve_todo_utterances(recorrected.todos, recorrected.human_only, index);
  carry_over_recorrected_items(recorrected, inputs.todos, inputs.human_only);
  return recorrected;
}

core::Task<core::Result<RecorrectedTodos>> run_todos_recorrection_job(storage::StorageRoot root,
                                                                      TodosRecorrectionInputs inputs,
                                                                      BeginTodosRecorrection begin_job,
                                                                      std::optional<host::AppHandle> app) {
  static constexpr std::array<std::string_view, 3> kRequired = {kTodosRecorrectPromptName, "meeting-language-policy.md",
                                                                "meeting-language-auto-policy.md"};
  // Checked first, so a missing template ends the job before a model job is begun.
  if (auto required = check_required_prompt_templates(kRequired); !required) co_return std::unexpected(required.error());
  auto& runtime = core::Runtime::global();
  // Taken in the running task, whose memory scope it belongs to, before the work moves to the
  // blocking pool; the closure holds its own copy.
  auto memory_context = memory::current_memory_job_context();
  auto build = [&inputs, memory_context] {
    return build_todos_recorrection_prompt(inputs, build_memory_vocabulary_context(memory_context.get()).text);
  };
  auto prompt = co_await runtime.run_blocking(std::move(build));
  log_stage(app, inputs.session_id, "recorrect-todos-prompt", prompt.text);

  auto started = co_await begin_job();
  auto exchange = QV_CO_TRY(std::move(started));
  auto reply = co_await exchange(prompt.text);
  // An exchange can return a reply that is itself marked as failed, with the reason as its text.
  // It is turned into an error so that both kinds of failure are logged and prefixed alike.
  if (reply && reply->failed) reply = core::fail(std::string(core::trim(reply->text)));
  if (!reply) {
    log_stage(app, inputs.session_id, "recorrect-todos-error", reply.error().message);
    co_return core::fail("Todos regen LLM failed: " + reply.error().message);
  }
  log_stage(app, inputs.session_id, "recorrect-todos-response", reply->text);
  if (core::trim(reply->text).empty()) co_return core::fail(std::string(kEmptyTodosRegenAnswer));

  // Loaded after the answer, so the plan is corrected with the notes stored by then, while the
  // prompt used the text copied into the inputs.
  auto load_notes = [&root, &inputs] { return vocabulary::load_merged_correction_notes(root, inputs.session_id); };
  auto notes = co_await runtime.run_blocking(std::move(load_notes));
  auto read = [&] {
    return recorrected_todos_from_answer(reply->text, inputs, prompt.index,
                                         notes ? std::move(*notes) : std::vector<vocabulary::CorrectionNote>{});
  };
  auto recorrected = co_await runtime.run_blocking(std::move(read));
  // Moved only after the answer was read, since the reading uses `prompt.index` by reference.
  if (recorrected) recorrected->index = std::make_shared<const summary::CitationTranscript>(std::move(prompt.index));
  co_return recorrected;
}

}  // namespace quorvil::workstream
