/*
 * Splits a model answer into title, summary and task plan, and offers the checks and clean-ups
 * applied to those parts. The tagged sections are preferred, with fallbacks for an answer that
 * lacks them. Parsed items still carry the model's utterance tokens; resolve_todo_utterances turns
 * them into line ids in a separate step that needs the index of the prompt that was sent.
 */
#include "workstream/unified_reply.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/code_points.h"
#include "core/text.h"
#include "summary/bullet_text.h"
#include "summary/citations_block.h"
#include "summary/markdown_pieces.h"
#include "summary/passage_text.h"
#include "summary/reference_tags.h"
#include "workstream/action_items_section.h"
#include "workstream/markdown_lines.h"
#include "workstream/plan_corrections.h"
#include "workstream/tagged_sections.h"

namespace quorvil::workstream {
namespace {

constexpr std::string_view kTodosOpen = "<todos>";

bool is_title_quote(char32_t c) { return c == U'"' || c == U'\'' || c == U'`'; }

bool is_title_end_punctuation(char32_t c) {
  return c == U'!' || c == U'.' || c == U':' || c == U'?' || c == U'\uFF01' || c == U'\uFF1A' || c == U'\uFF1F' ||
         c == U'\u3002';
}

enum class TextEnd { Front, Back };

// Returns a narrower view of the same text, so the code points behind it must stay alive.
std::u32string_view trim_points(std::u32string_view text, bool (*drop)(char32_t), TextEnd end) {
  const bool front = end == TextEnd::Front;
  while (!text.empty() && drop(front ? text.front() : text.back())) {
    front ? text.remove_prefix(1) : text.remove_suffix(1);
  }
  return text;
}

bool is_space_or_quote(char32_t c) { return core::is_unicode_whitespace(c) || is_title_quote(c); }

// A title counts as generic when it is one of the words or starts with one followed by a space:
// "Meeting" and "Meeting with Ana" are generic, "Meetings recap" is not.
bool is_generic_title(std::string_view title) {
  const std::string lowered = core::to_lower_ascii(title);
  for (const std::string_view word : {"meeting", "session", "discussion"}) {
    if (lowered == word || (lowered.starts_with(word) && std::string_view(lowered).substr(word.size()).starts_with(' '))) {
      return true;
    }
  }
  return false;
}

// Reads from the action items heading to the end of the answer, or the whole answer when the
// heading is not found.
std::optional<LlmTodoPlan> plan_without_todos_section(std::string_view working, const summary::Language& language) {
  const auto heading = working.find(language.headings.action_items);
  return parse_llm_todo_plan(heading == std::string_view::npos ? working : working.substr(heading));
}

// Malformed and unknown tokens are dropped without an error, so the result can be empty. Order is
// kept, and a line named twice appears twice.
std::vector<std::string> resolved_line_ids(const std::vector<std::string>& tokens,
                                           const summary::CitationTranscript& index) {
  std::vector<std::string> ids;
  for (const auto& token : tokens) {
    const auto normalized = summary::normalize_utterance_token(token);
    if (!normalized) continue;
    const auto id = index.id_by_token.find(*normalized);
    if (id == index.id_by_token.end()) continue;
    // An id may name a passage, which is mapped to the line it belongs to, or a line directly.
    if (const auto passage = index.passage_by_id.find(id->second); passage != index.passage_by_id.end()) {
      ids.push_back(passage->second.line_id);
    } else if (index.line_text_by_id.contains(id->second)) {
      ids.push_back(id->second);
    }
  }
  return ids;
}

}  // namespace

std::optional<std::string> clean_unified_title(std::string_view section) {
  std::string joined;
  for (const std::string_view line : markdown_lines(section)) {
    const std::string_view trimmed = summary::trim_whitespace(line);
    if (trimmed.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += trimmed;
  }
  const std::u32string points = core::utf8_to_code_points(joined);
  std::u32string_view title =
      trim_points(trim_points(points, is_space_or_quote, TextEnd::Front), is_space_or_quote, TextEnd::Back);
  // Runs after the quotes are gone, so that punctuation inside them is reached: "Budget review:"
  // in quotes first loses the quotes, then the colon. The next trim removes a space that stood
  // before the punctuation.
  title = trim_points(title, is_title_end_punctuation, TextEnd::Back);
  title = trim_points(trim_points(title, core::is_unicode_whitespace, TextEnd::Front), core::is_unicode_whitespace,
                      TextEnd::Back);
  if (title.empty()) return std::nullopt;
  const std::string text = core::code_points_to_utf8(title);
  if (is_generic_title(text)) return std::nullopt;
  // The cut counts code points, so it cannot split a multi-byte character. It comes after the
  // generic check, which sees the whole title.
  return core::code_points_to_utf8(title.substr(0, kMaxTitleCharacters));
}

core::Result<ParsedUnifiedResponse> parse_unified_response(std::string_view answer, const summary::Language& language,
                                                           const std::vector<std::string>& context_paths,
                                                           const std::vector<vocabulary::CorrectionNote>& notes,
                                                           bool action_items) {
  // Removed before any section is read, because the fallbacks below take untagged text and would
  // otherwise carry these blocks along.
  const std::string working = strip_vocabulary_scores_blocks(strip_output_locale_blocks(answer));
  ParsedUnifiedResponse parsed;
  if (const auto title = extract_tagged_section(working, "title")) parsed.title = clean_unified_title(*title);

  if (const auto section = extract_tagged_section(working, "summary")) {
    parsed.summary = summary::trim_whitespace(*section);
  } else {
    const std::string_view text = working;
    // Without a summary section, everything before the to-dos tag is the summary, or the whole
    // text when that tag is missing too.
    parsed.summary = summary::trim_whitespace(text.substr(0, text.find(kTodosOpen)));
  }

  std::optional<LlmTodoPlan> plan;
  if (const auto todos = extract_tagged_section(working, "todos")) {
    plan = parse_llm_todo_plan(*todos);
    // A to-dos section that is present but unreadable is an error; the search outside the section
    // is only for answers without one.
    if (!plan) return core::fail(std::string(kUnparsableTodosBlock));
  } else {
    plan = plan_without_todos_section(working, language);
    if (!plan) return core::fail(std::string(kNoTaskPlan));
  }
  apply_corrections_to_plan(*plan, context_paths, notes);

  if (action_items) {
    parsed.summary =
        insert_action_items_section(parsed.summary, render_action_items_section(*plan, language.headings));
  } else {
    parsed.summary = drop_action_items_placeholder(parsed.summary);
  }
  // Done after the action items were inserted, so tokens and citations in the rendered section are
  // stripped as well.
  parsed.summary = summary::strip_utterance_tokens(summary::strip_citations_block(parsed.summary));

  PlannedTodos planned = plan_entries_to_todo_items(flatten_todo_plan(*plan));
  parsed.todos = std::move(planned.items);
  parsed.human_only = std::move(planned.human_only);
  // The plan is moved last, since the rendered section and the flattened items are both made from
  // it.
  parsed.plan = std::move(*plan);
  return parsed;
}

std::string drop_action_items_placeholder(std::string_view summary) {
  return drop_action_items_placeholder_lines(remove_action_items_sections(summary));
}

// A line that is just the placeholder disappears with its line break; inside other text only the
// placeholder itself is cut out.
std::string drop_participants_placeholder(std::string_view summary) {
  std::string out;
  out.reserve(summary.size());
  std::size_t start = 0;
  while (start < summary.size()) {
    std::size_t end = summary.find('\n', start);
    // The line keeps its line break, so the text that remains is copied unchanged. A last line
    // without one ends at the end of the summary.
    end = end == std::string_view::npos ? summary.size() : end + 1;
    const std::string_view line = summary.substr(start, end - start);
    start = end;
    if (is_placeholder_line(line, kParticipantsPlaceholder)) continue;
    for (std::size_t at = 0; at < line.size();) {
      const auto found = line.find(kParticipantsPlaceholder, at);
      out.append(line.substr(at, found == std::string_view::npos ? std::string_view::npos : found - at));
      if (found == std::string_view::npos) break;
      at = found + kParticipantsPlaceholder.size();
    }
  }
  return out;
}

core::Status validate_summary_references(std::string_view summary, const std::vector<storage::TranscriptLine>& lines) {
  // Only whether the parse succeeds matters here; the pieces are discarded.
  auto pieces = summary::parse_summary_markdown_pieces(summary, lines);
  if (!pieces) return std::unexpected(std::move(pieces).error());
  return core::ok();
}

core::Status check_reference_markup(const std::vector<todos::IpcTodoItem>& todos,
                                    const std::vector<LlmTodoEntry>& human_only, const std::optional<std::string>& title) {
  std::string todos_json;
  try {
    // Searching the serialized lists covers every field written to them at once. Serializing can
    // throw, for instance on invalid UTF-8, and that becomes a failed status.
    todos_json = todos::todo_items_to_json(todos).dump();
  } catch (const core::Json::exception& e) {
    return core::fail(e.what());
  }
  const std::string human_json = QV_TRY(serialize_llm_todo_entries(human_only));
  if (summary::contains_reference_markup(todos_json) || summary::contains_reference_markup(human_json) ||
      (title && summary::contains_reference_markup(*title))) {
    return core::fail(std::string(kReferencesOutsideProse));
  }
  return core::ok();
}

// Run this once per list: it replaces tokens with line ids, and a second run would look those ids
// up as tokens. An item whose tokens all fail to resolve stays, with no lines.
void resolve_todo_utterances(std::vector<todos::IpcTodoItem>& todos, std::vector<LlmTodoEntry>& human_only,
                             const summary::CitationTranscript& index) {
  for (auto& item : todos) item.utterances = resolved_line_ids(item.utterances, index);
  for (auto& entry : human_only) entry.utterances = resolved_line_ids(entry.utterances, index);
}

}  // namespace quorvil::workstream
