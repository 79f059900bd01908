// Which remembered names and terms a model request about a meeting receives as spelling hints,
// and in which form: the entries of the job's memory context that the memory still holds and
// that are worth showing, packed into at most 4000 characters of compact JSON (at most 100
// terms), with the examples, meanings and meeting titles that still fit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/account_memory.h"
#include "memory/memory_entry.h"

namespace quorvil::memory {

inline constexpr std::size_t kPromptVocabularyCharacters = 4000;
inline constexpr std::size_t kPromptVocabularyTerms = 100;

struct PromptVocabularyContext {
  std::string term;
  std::vector<std::string> aliases;
  std::optional<std::string> example;
  std::optional<std::string> meaning;
  std::optional<std::string> meeting_title;
};

struct PromptVocabulary {
  std::vector<std::string> terms;
  std::vector<PromptVocabularyContext> contexts;
};

struct PromptVocabularySelection {
  std::string json;
  std::vector<std::string> terms;  // the spellings the request was shown
};

// {"terms":[...],"contexts":[{"term","aliases","example","meaning","meeting_title"}]}, compact;
// absent fields (and empty aliases) left out.
std::string serialize_prompt_vocabulary(const PromptVocabulary& vocabulary);
// White space runs collapsed, ends trimmed; none above 240 characters or with a control character.
std::optional<std::string> normalize_vocabulary_term(std::string_view text);

// The context's entries that the account's memory (still signed in, still switched on) holds
// unchanged and that are worth showing; empty on every obstacle. Takes the account and memory
// locks.
std::vector<MemoryEntry> current_prompt_memory_entries(const MemoryJobContext& context);
// None when nothing can be shown.
std::optional<PromptVocabularySelection> select_memory_vocabulary_for_prompt(const MemoryJobContext& context);

}  // namespace quorvil::memory
