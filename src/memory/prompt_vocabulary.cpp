/*
 * Filters a job's memory entries against a fresh load of the memory, then packs them into JSON
 * under a character budget. Terms go in first, in order, followed by contexts for the terms that
 * got in. Each trial addition is measured by serializing the whole vocabulary again and is taken
 * back when the result is too long. Lengths are counted in code points, not bytes.
 */
#include "memory/prompt_vocabulary.h"

#include <nlohmann/json.hpp>

#include "core/code_points.h"
#include "core/json.h"
#include "memory/memory_store.h"
#include "memory/vocabulary_file.h"
#include "memory/vocabulary_words.h"
#include "storage/account_scope.h"

namespace quorvil::memory {
namespace {

constexpr std::size_t kExampleCharacters = 360;
constexpr std::size_t kTitleCharacters = 160;
constexpr std::size_t kMeaningCharacters = 240;

// Cutting between code points keeps the result valid UTF-8, which a cut at a byte offset could
// break.
std::string first_characters(std::string_view text, std::size_t count) {
  auto points = core::utf8_to_code_points(text);
  if (points.size() <= count) return std::string(text);
  return core::code_points_to_utf8(std::u32string_view(points).substr(0, count));
}

std::size_t characters(std::string_view text) { return core::utf8_to_code_points(text).size(); }

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The generic-term test is the last resort: it applies to entries that have no example, come from
// none of the three listed sources and are not names.
bool worth_showing(const MemoryEntry& entry) {
  if (entry.provenance && entry.provenance->example_context) return true;
  if (entry.source == MemorySource::Manual || entry.source == MemorySource::Speaker ||
      entry.source == MemorySource::UserEdit) {
    return true;
  }
  return entry.kind == MemoryEntryKind::Name || !is_generic_term(entry.term);
}

std::vector<std::string> alias_terms(const MemoryEntry& entry) {
  std::vector<std::string> out;
  if (entry.provenance)
    for (const auto& alias : entry.provenance->aliases) out.push_back(alias.term);
  return out;
}

// Aliases must match in spelling and order. A changed example or meaning does not disqualify an
// entry, and the job's own copy is the one that is sent.
bool still_stored(const MemoryEntry& entry, const std::vector<MemoryEntry>& stored) {
  const auto aliases = alias_terms(entry);
  for (const auto& candidate : stored) {
    if (candidate.term == entry.term && candidate.kind == entry.kind && alias_terms(candidate) == aliases) return true;
  }
  return false;
}

// Requires `entry.provenance`, which the caller checks. An entry with nothing beyond its term
// yields none, as the term is already in the `terms` list.
std::optional<PromptVocabularyContext> context_of(const MemoryEntry& entry) {
  const auto& provenance = *entry.provenance;
  PromptVocabularyContext context{entry.term, alias_terms(entry), std::nullopt, std::nullopt, std::nullopt};
  if (provenance.example_context) context.example = first_characters(*provenance.example_context, kExampleCharacters);
  if (provenance.meaning) {
    // An overlong meaning is left out entirely, whereas examples and titles are cut to length.
    auto meaning = normalize_vocabulary_term(*provenance.meaning);
    if (meaning && !meaning->empty()) context.meaning = std::move(meaning);
  }
  if (provenance.added.meeting_title)
    context.meeting_title = first_characters(*provenance.added.meeting_title, kTitleCharacters);
  if (context.aliases.empty() && !context.example && !context.meaning && !context.meeting_title) return std::nullopt;
  return context;
}

// Field names, quotes and escapes count towards the limit too, as the finished JSON is measured.
bool fits(const PromptVocabulary& vocabulary) {
  return characters(serialize_prompt_vocabulary(vocabulary)) <= kPromptVocabularyCharacters;
}

}  // namespace

std::string serialize_prompt_vocabulary(const PromptVocabulary& vocabulary) {
  core::Json contexts = core::Json::array();
  for (const auto& context : vocabulary.contexts) {
    core::Json item = core::Json::object();
    item["term"] = context.term;
    if (!context.aliases.empty()) item["aliases"] = context.aliases;
    if (context.example) item["example"] = *context.example;
    if (context.meaning) item["meaning"] = *context.meaning;
    if (context.meeting_title) item["meeting_title"] = *context.meeting_title;
    contexts.push_back(std::move(item));
  }
  core::Json out = core::Json::object();
  out["terms"] = vocabulary.terms;
  out["contexts"] = std::move(contexts);
  return out.dump();
}

std::optional<std::string> normalize_vocabulary_term(std::string_view text) {
  std::u32string out;
  bool pending_space = false;
  for (char32_t c : core::utf8_to_code_points(text)) {
    // Tested before is_control, so a line feed becomes a space instead of rejecting the text. A
    // space is written only once another character follows: "  a \n b " gives "a b".
    if (core::is_unicode_whitespace(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (is_control(c)) return std::nullopt;
    if (pending_space) out.push_back(U' ');
    pending_space = false;
    out.push_back(c);
  }
  // Measured after collapsing: 240 characters pass, 241 give none. Text of white space alone gives
  // an empty string, not none.
  if (out.size() > kMeaningCharacters) return std::nullopt;
  return core::code_points_to_utf8(out);
}

std::vector<MemoryEntry> current_prompt_memory_entries(const MemoryJobContext& context) {
  if (!context.account) return {};
  // The account guard is taken before the memory lock and both last until the return, so the
  // account check still holds during the load, which may itself write the state.
  storage::ActiveAccountReadGuard account;
  if (!account.scope() || *account.scope() != *context.account) return {};
  std::lock_guard lock(memory_lock());
  auto loaded = load_memory(context.memory_folder.value_or(memory_dir(*context.account)));
  // A failed load counts as an empty memory, so the request goes out without hints instead of
  // failing.
  if (!loaded || !loaded->state.enabled) return {};
  std::vector<MemoryEntry> out;
  for (const auto& entry : context.entries) {
    if (worth_showing(entry) && still_stored(entry, loaded->entries)) out.push_back(entry);
  }
  return out;
}

std::optional<PromptVocabularySelection> select_memory_vocabulary_for_prompt(const MemoryJobContext& context) {
  const auto entries = current_prompt_memory_entries(context);
  if (entries.empty()) return std::nullopt;
  PromptVocabulary vocabulary;
  for (std::size_t i = 0; i < entries.size() && i < kPromptVocabularyTerms; ++i) {
    vocabulary.terms.push_back(entries[i].term);
    // The first term that does not fit ends the list, even if a later, shorter one would fit.
    if (!fits(vocabulary)) {
      vocabulary.terms.pop_back();
      break;
    }
  }
  if (vocabulary.terms.empty()) return std::nullopt;
  for (const auto& entry : entries) {
    if (!entry.provenance || std::ranges::find(vocabulary.terms, entry.term) == vocabulary.terms.end()) continue;
    auto item = context_of(entry);
    if (!item) continue;
    vocabulary.contexts.push_back(std::move(*item));
    // Here the loop goes on: at 3900 characters a context of 300 is taken back, while a later one
    // of 60 can still get in.
    if (!fits(vocabulary)) vocabulary.contexts.pop_back();
  }
  return PromptVocabularySelection{serialize_prompt_vocabulary(vocabulary), vocabulary.terms};
}

}  // namespace quorvil::memory
