/*
 * Turns parsed reference documents into one prompt text whose page contents are held to a byte
 * budget, and turns the model's free-form reply back into correction notes. Both reply readers cut
 * out the bracketed span, parse it and convert its elements through note_from_answer_value. They
 * differ in what a bad reply does: the strict reader answers a failure message, the lenient one
 * returns whatever notes it could build.
 */
#include "meeting_vocabulary/correction_answer.h"

#include <fmt/format.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/json_strict.h"

namespace quorvil::meeting_vocabulary {
namespace {

using vocabulary::CorrectionNote;
using vocabulary::NoteVocabularyKind;
using vocabulary::ParseQuality;

// The answer without its code fences: "```json" first, then every other "```".
std::string without_fences(std::string_view answer) {
  std::string text(answer);
  // The longer fence has to go first: removing the bare one first would leave the word "json"
  // behind in the text.
  for (std::string_view fence : {"```json", "```"}) {
    for (std::size_t at; (at = text.find(fence)) != std::string::npos;) text.erase(at, fence.size());
  }
  return text;
}

// From the first "[" to the last "]" after it.
std::optional<std::string> array_text(std::string_view answer) {
  std::string text = without_fences(answer);
  auto open = text.find('[');
  if (open == std::string::npos) return std::nullopt;
  // Prose around the array is dropped: "Here: [{}] done" gives "[{}]". A reply whose only "]"
  // stands before its "[" has no array.
  auto close = text.rfind(']');
  if (close == std::string::npos || close < open) return std::nullopt;
  return text.substr(open, close - open + 1);
}

// The last byte boundary at or below `limit` that starts a character.
std::size_t char_boundary(std::string_view text, std::size_t limit) {
  // This return also keeps text[limit] in range below. In UTF-8 a byte of the form 10xxxxxx
  // continues a character, so for "aé" (3 bytes) a limit of 2 steps back to 1 and leaves the "é"
  // out whole.
  if (limit >= text.size()) return text.size();
  while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
  return limit;
}

std::optional<NoteVocabularyKind> vocabulary_kind(const core::Json& value) {
  auto named = [](const std::string& name) {
    if (name == "name") return NoteVocabularyKind::Name;
    if (name == "term") return NoteVocabularyKind::Term;
    // An unknown name, like a value of the wrong shape below, falls back to Ordinary, so a bad
    // vocabulary field never costs the note.
    return NoteVocabularyKind::Ordinary;
  };
  if (value.is_string()) return named(value.get<std::string>());
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) return named(value.begin().key());
  return NoteVocabularyKind::Ordinary;
}

std::vector<CorrectionNote> notes_of(const core::Json& array) {
  std::vector<CorrectionNote> notes;
  for (const auto& element : array) {
    // Elements that are not notes are skipped here; read_correction_answer notices them by
    // comparing the sizes.
    if (auto note = note_from_answer_value(element)) notes.push_back(std::move(*note));
  }
  return notes;
}

}  // namespace

ReferenceSection build_reference_documents_section(const std::vector<vocabulary::ParsedFile>& documents,
                                                   std::size_t budget) {
  ReferenceSection section;
  section.text = "Reference documents:\n";
  bool exhausted = false;
  for (const auto& document : documents) {
    if (document.quality == ParseQuality::FilenameOnly) continue;
    // Once the budget is spent, a later document gets no heading and all its pages count as
    // truncated. With budget 10, pages of 8 and 5 bytes take 8 and 2; a following document of 3
    // pages then adds 3 to the count.
    if (exhausted || budget == 0) {
      exhausted = true;
      section.truncated_pages += document.pages.size();
      continue;
    }
    section.text += "\n--- " + document.file_name + " ---\n";
    for (const auto& page : document.pages) {
      if (budget == 0) {
        ++section.truncated_pages;
        continue;
      }
      // Headings, titles and line breaks are not charged to the budget, so the section can grow
      // longer than it.
      if (page.title) section.text += fmt::format("Page {}: {}\n", page.page, *page.title);
      if (!page.content.empty()) {
        std::size_t take = char_boundary(page.content, budget);
        section.text.append(page.content, 0, take);
        budget -= take;
        section.text += "\n";
        // A budget left smaller than the next character is used up as well.
        if (take < page.content.size()) budget = 0;
      }
    }
  }
  if (section.truncated_pages > 0) {
    section.truncated_notice = fmt::format("\n({} more pages truncated due to size limit)\n", section.truncated_pages);
    section.text += section.truncated_notice;
    std::fprintf(stderr, "[correction] truncated %zu pages from parsed content (budget %zu)\n", section.truncated_pages,
                 kReferencePageBudgetBytes);
  }
  return section;
}

std::optional<CorrectionNote> note_from_answer_value(const core::Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto original = value.find("original");
  auto corrected = value.find("corrected");
  if (original == value.end() || !original->is_string() || corrected == value.end() || !corrected->is_string()) {
    return std::nullopt;
  }
  CorrectionNote note;
  note.original = original->get<std::string>();
  note.corrected = corrected->get<std::string>();
  // An optional field of the wrong type is ignored, while a bad "original" or "corrected" refuses
  // the note.
  if (auto reason = value.find("reason"); reason != value.end() && reason->is_string()) {
    note.reason = reason->get<std::string>();
  }
  if (auto example = value.find("example_context"); example != value.end() && example->is_string()) {
    note.example_context = example->get<std::string>();
  }
  if (auto kind = value.find("vocabulary"); kind != value.end()) note.vocabulary = vocabulary_kind(*kind);
  return note;
}

core::Result<std::vector<CorrectionNote>> read_correction_answer(std::string_view answer) {
  auto text = array_text(answer);
  if (!text) return core::fail(std::string(kNoArrayInAnswer));
  auto parsed = core::parse_json_unique_keys(*text);
  if (!parsed || !parsed->is_array()) return core::fail(std::string(kAnswerInvalidJson));
  auto notes = notes_of(*parsed);
  // One skipped element fails the whole answer: 3 elements with 2 notes is an error. An empty
  // array passes and gives no notes.
  if (notes.size() < parsed->size()) return core::fail(std::string(kAnswerInvalidEntries));
  return notes;
}

std::vector<CorrectionNote> parse_correction_notes_answer(std::string_view answer) {
  auto text = array_text(answer);
  if (!text) return {};
  auto parsed = core::parse_json_unique_keys(*text);
  if (!parsed || !parsed->is_array()) return {};
  return notes_of(*parsed);
}

}  // namespace quorvil::meeting_vocabulary
