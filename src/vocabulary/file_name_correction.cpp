/*
 * Builds misheard variants of the words in file names and puts the right spelling back into a
 * text. file_name_keyterms cuts the names into words, spelling_pairs derives a variant from a word
 * through replace_first_word_keeping_case, and correct_file_name_spellings runs the pairs over the
 * text one after the other. Correction notes are applied after that, on the already corrected
 * text.
 */
#include "vocabulary/file_name_correction.h"

#include <unordered_set>
#include <utility>

#include "core/code_points.h"
#include "core/text.h"
#include "vocabulary/correction_text.h"

namespace quorvil::vocabulary {
namespace {

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Both slash kinds separate folders, whatever the platform. "archive.tar.gz" gives "archive.tar",
// and a name such as ".env" stays whole because its dot comes first.
std::string_view file_stem(std::string_view path) {
  const auto separator = path.find_last_of("/\\");
  std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return name;
}

// (variant, word) pairs in word order, each variant once ignoring ASCII case.
std::vector<std::pair<std::string, std::string>> spelling_pairs(const std::vector<std::string>& words) {
  static constexpr std::pair<std::string_view, std::string_view> kSwaps[] = {{"claw", "cloud"}, {"cloud", "claw"}};
  std::vector<std::pair<std::string, std::string>> pairs;
  std::unordered_set<std::string> seen;
  for (const auto& word : words) {
    for (const auto& [pattern, replacement] : kSwaps) {
      // The pattern may sit inside the word: "OpenClaw" gives the variant "OpenCloud", and the
      // pair later turns "OpenCloud" in a text back into "OpenClaw".
      auto variant = replace_first_word_keeping_case(word, pattern, replacement);
      if (!variant) continue;
      std::string key = core::to_lower_ascii(*variant);
      // The text search ignores ASCII case, so "Claw" and "CLAW" would compete for the same
      // variant "cloud"; the earlier word keeps it.
      if (key == core::to_lower_ascii(word) || !seen.insert(key).second) continue;
      pairs.emplace_back(std::move(*variant), word);
    }
  }
  return pairs;
}

}  // namespace

std::vector<std::string> file_name_keyterms(const std::vector<std::string>& paths) {
  std::vector<std::string> words;
  std::unordered_set<std::string> seen;
  for (const auto& path : paths) {
    std::string word;
    auto flush = [&] {
      // Duplicates are compared with their case, so "Plan" and "plan" are both kept.
      if (!word.empty() && seen.insert(word).second) words.push_back(word);
      word.clear();
    };
    for (const char32_t c : core::utf8_to_code_points(file_stem(path))) {
      if (core::is_unicode_alphanumeric(c)) {
        core::append_utf8(word, c);
      } else {
        flush();
      }
    }
    // The last word has no separator after it and would be lost without this call: "Q3_report-v2"
    // gives "Q3", "report" and "v2".
    flush();
  }
  return words;
}

std::optional<std::string> replace_first_word_keeping_case(std::string_view text, std::string_view word,
                                                           std::string_view replacement) {
  // An empty word would be found at position 0, and match.front() below needs at least one
  // character.
  if (word.empty()) return std::nullopt;
  // Lowering ASCII letters leaves the byte count alone, so the position found in the lowered copy
  // is valid in the original text.
  const auto at = core::to_lower_ascii(text).find(core::to_lower_ascii(word));
  if (at == std::string::npos) return std::nullopt;
  const std::string_view match = text.substr(at, word.size());
  std::string spelled = core::to_lower_ascii(replacement);
  bool all_upper = true;
  for (const char c : match) all_upper = all_upper && is_ascii_upper(c);
  // For "claw" to "cloud": "CLAW" becomes "CLOUD" and "Claw" becomes "Cloud", while "cLAW" fits
  // neither case and becomes "cloud".
  if (all_upper) {
    for (auto& c : spelled) c = upper_ascii(c);
  } else if (is_ascii_upper(match.front()) && !spelled.empty()) {
    spelled.front() = upper_ascii(spelled.front());
  }
  std::string out(text.substr(0, at));
  out += spelled;
  out += text.substr(at + word.size());
  return out;
}

std::string correct_file_name_spellings(std::string_view text, const std::vector<std::string>& paths) {
  std::string out(text);
  for (const auto& [variant, word] : spelling_pairs(file_name_keyterms(paths))) {
    // A pair works on the result of the pairs before it, so their order, that of the words in the
    // file names, can affect the outcome.
    out = apply_spelling_pair(out, variant, word);
  }
  return out;
}

std::string correct_with_file_names_and_notes(std::string_view text, const std::vector<std::string>& paths,
                                     const std::vector<CorrectionNote>& notes) {
  const std::string spelled = paths.empty() ? std::string(text) : correct_file_name_spellings(text, paths);
  // The notes come last so that they match against the corrected spellings and have the final say.
  return apply_correction_notes_to_text(spelled, notes);
}

}  // namespace quorvil::vocabulary
