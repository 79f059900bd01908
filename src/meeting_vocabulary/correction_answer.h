// The pure parts of the transcript correction job: the reference documents as one bounded
// prompt section, and the model's answer read into correction notes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary/parsed_file.h"

namespace quorvil::meeting_vocabulary {

inline constexpr std::size_t kReferencePageBudgetBytes = 50000;

inline constexpr std::string_view kNoArrayInAnswer = "Correction response did not contain a JSON array";
inline constexpr std::string_view kAnswerInvalidJson = "Correction response was invalid JSON";
inline constexpr std::string_view kAnswerInvalidEntries = "Correction response contained invalid entries";

struct ReferenceSection {
  std::string text;
  std::string truncated_notice;  // empty when every page fit
  std::size_t truncated_pages = 0;
};

// "Reference documents:" and each usable document's pages, page contents within the budget
// (a page cut in the middle is not counted as truncated).
ReferenceSection build_reference_documents_section(const std::vector<vocabulary::ParsedFile>& documents,
                                                   std::size_t budget = kReferencePageBudgetBytes);

// A note of the answer: "original" and "corrected" strings; nothing otherwise.
std::optional<vocabulary::CorrectionNote> note_from_answer_value(const core::Json& value);

// The notes of an answer, strictly: no array, an array that does not parse, or an element that
// is not a note each fail with their message.
core::Result<std::vector<vocabulary::CorrectionNote>> read_correction_answer(std::string_view answer);

// The notes of an answer, leniently: what cannot be read is left out.
std::vector<vocabulary::CorrectionNote> parse_correction_notes_answer(std::string_view answer);

}  // namespace quorvil::meeting_vocabulary
