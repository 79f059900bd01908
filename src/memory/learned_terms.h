// Which of a meeting's scored terms it contributes to the vocabulary memory, in which order.
#pragma once

#include <string>
#include <vector>

#include "memory/vocabulary_selection.h"

namespace quorvil::memory {

inline constexpr std::size_t kLearnedTermLimit = 10;

// Unicode word characters: letters, digits, marks and connector punctuation such as "_".
bool is_word_character(char32_t c);

// False for a plain terminology term (kind term, not from memory, no aliases) whose lower-cased
// text holds a shorter member of `terminology` as a whole word.
bool keeps_terminology_term(const std::vector<std::string>& terminology, const ScoredTerm& term);

// At most 10 strong terms not used from memory, plus every strong term that was, best score
// first, each spelling (and alias) once.
std::vector<const ScoredTerm*> select_learned_terms(const std::vector<ScoredTerm>& terms);

}  // namespace quorvil::memory
