/*
 * Resolves the references given for bullets against a transcript index and merges two sources of
 * citations into one list. Action items are bound first from the plan, and their normalized
 * bullets then filter the summary's own citations, which come from the reply or from what was
 * stored earlier. Correction notes are applied after binding, so references are resolved exactly
 * as they were given.
 */
#include "workstream/citation_binding.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "summary/bullet_text.h"
#include "summary/markdown_prose.h"
#include "summary/passage_text.h"
#include "summary/summary_corrections.h"
#include "workstream/markdown_lines.h"
#include "workstream/plan_order.h"
#include "workstream/todo_entries.h"

namespace quorvil::workstream {
namespace {

constexpr std::size_t kReferencesPerItem = 3;

// Only the bullet and the quotes are rewritten. The line ids stay untouched, since they must go on
// naming the same transcript lines.
void correct_citation(summary::SummaryCitationItem& item, const std::vector<vocabulary::CorrectionNote>& notes) {
  summary::apply_correction_notes_outside_references(item.bullet_text, notes);
  for (auto& quote : item.quotes) summary::apply_correction_notes_outside_references(quote, notes);
}

std::vector<summary::SummaryCitationItem> corrected(std::vector<summary::SummaryCitationItem> items,
                                                    const std::vector<vocabulary::CorrectionNote>& notes) {
  for (auto& item : items) correct_citation(item, notes);
  return items;
}

std::vector<summary::SummaryCitationItem> summary_citations_of(
    const std::optional<std::string>& reply_text, const std::vector<vocabulary::CorrectionNote>& notes,
    const summary::CitationTranscript& index, const std::optional<std::vector<summary::SummaryCitationItem>>& stored) {
  std::vector<summary::SummaryCitationItem> kept;
  // A citations block that parses is final: even if none of its items can be bound, the stored
  // citations are not used in its place. Stored ones serve only a reply without such a block, and
  // they are not run through the notes again.
  if (reply_text) {
    if (auto block = summary::parse_citations_block(*reply_text)) {
      return corrected(bind_raw_citations(block->items, index), notes);
    }
    if (!stored) return kept;
    const std::string summary_text = summary::strip_citations_block(*reply_text);
    std::copy_if(stored->begin(), stored->end(), std::back_inserter(kept),
                 [&](const summary::SummaryCitationItem& item) { return bullet_in_summary(summary_text, item.bullet_text); });
    return kept;
  }
  if (!stored) return kept;
  // Stored action items are left out because the caller rebuilds those from the plan.
  std::copy_if(stored->begin(), stored->end(), std::back_inserter(kept),
               [](const summary::SummaryCitationItem& item) { return !item.action_item; });
  return kept;
}

}  // namespace

std::optional<summary::RawCitationItem> todo_raw_citation(const LlmTodoEntry& entry,
                                                          const std::optional<std::string>& group_key) {
  if (entry.utterances.empty()) return std::nullopt;
  summary::RawCitationItem item;
  item.bullet = todo_bullet_text(entry, assignee_display_name(entry));
  if (group_key) {
    item.bullet += " (";
    item.bullet += *group_key;
    item.bullet += ")";
  }
  item.utterances = entry.utterances;
  return item;
}

std::vector<summary::SummaryCitationItem> bind_raw_citations(const std::vector<summary::RawCitationItem>& items,
                                                             const summary::CitationTranscript& index) {
  std::vector<summary::SummaryCitationItem> out;
  for (const auto& raw : items) {
    if (summary::is_blank(raw.bullet)) continue;
    summary::SummaryCitationItem item;
    item.bullet_text = raw.bullet;
    std::vector<summary::CitationPassage> passages;
    std::vector<std::string> resolved_seen;
    bool only_passages = true;
    // The limit counts references tried, not references kept. With five utterances of which the
    // first three cannot be resolved, the fourth and fifth are not looked at and the item is
    // dropped.
    const std::size_t considered = std::min(raw.utterances.size(), kReferencesPerItem);
    for (std::size_t i = 0; i < considered; ++i) {
      auto resolved = summary::resolve_citation_reference(index, raw.utterances[i]);
      // Compared after resolving, so two different tokens that lead to the same target count once.
      if (!resolved || std::find(resolved_seen.begin(), resolved_seen.end(), *resolved) != resolved_seen.end()) continue;
      resolved_seen.push_back(*resolved);
      // A passage is preferred, and the whole line is the fallback. Either way an id and a quote
      // are added together, so both lists keep the same length and order.
      if (auto passage = summary::resolve_citation_passage(index, *resolved)) {
        item.line_ids.push_back(passage->line_id);
        item.quotes.push_back(passage->quote);
        passages.push_back(std::move(*passage));
        continue;
      }
      const auto line = index.line_text_by_id.find(*resolved);
      if (line == index.line_text_by_id.end()) continue;
      item.line_ids.push_back(*resolved);
      item.quotes.push_back(line->second);
      // One whole-line reference is enough to drop the passages: two passages and one line give
      // three ids and three quotes, but no passage list. When the list is set, it therefore
      // matches the ids one to one.
      only_passages = false;
    }
    if (item.line_ids.empty()) continue;
    if (only_passages) item.passages = std::move(passages);
    out.push_back(std::move(item));
  }
  return out;
}

bool bullet_in_summary(std::string_view summary_text, std::string_view bullet) {
  const std::string key = summary::citation_bullet_key(bullet);
  // A table row carries no list marker, so it is compared with the table rows instead. In the
  // other branch a line without a marker cannot match, even when its text is the same.
  if (key.starts_with('|') && key.ends_with('|')) {
    const auto rows = summary::markdown_table_body_rows(summary_text);
    return std::any_of(rows.begin(), rows.end(), [&](std::string_view row) { return summary::citation_bullet_key(row) == key; });
  }
  const auto lines = markdown_lines(summary_text);
  return std::any_of(lines.begin(), lines.end(), [&](std::string_view line) {
    const auto rest = summary::strip_list_marker(line);
    return rest && summary::citation_bullet_key(*rest) == key;
  });
}

std::vector<summary::SummaryCitationItem> bind_summary_citations(
    const std::vector<storage::TranscriptLine>& lines, const std::optional<std::string>& reply_text,
    const LlmTodoPlan& plan, const std::vector<vocabulary::CorrectionNote>& notes,
    const std::optional<std::vector<summary::SummaryCitationItem>>& stored) {
  return bind_summary_citations(summary::build_citation_transcript(lines), reply_text, plan, notes, stored);
}

std::vector<summary::SummaryCitationItem> bind_summary_citations(
    const summary::CitationTranscript& index, const std::optional<std::string>& reply_text, const LlmTodoPlan& plan,
    const std::vector<vocabulary::CorrectionNote>& notes,
    const std::optional<std::vector<summary::SummaryCitationItem>>& stored) {
  std::vector<summary::RawCitationItem> action_raw;
  // The order of this walk becomes the order of the action items at the head of the result.
  for (const auto& keyed : entries_in_section_order(plan)) {
    if (auto raw = todo_raw_citation(keyed.entry, keyed.group_key)) action_raw.push_back(std::move(*raw));
  }
  std::vector<summary::SummaryCitationItem> result = corrected(bind_raw_citations(action_raw, index), notes);
  for (auto& item : result) item.action_item = true;
  std::unordered_set<std::string> action_keys;
  // Keys come from the corrected bullets, because a reply's block items have been through the same
  // notes and would otherwise fail to match. An action item whose references did not resolve has
  // no key here, so it does not keep out a summary citation with the same text.
  for (const auto& item : result) action_keys.insert(summary::citation_bullet_key(item.bullet_text));
  for (auto& item : summary_citations_of(reply_text, notes, index, stored)) {
    if (summary::is_new_citation_bullet_among(action_keys, item.bullet_text)) result.push_back(std::move(item));
  }
  return result;
}

}  // namespace quorvil::workstream
