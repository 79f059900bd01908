/*
 * Reduces bullets and utterance references to plain forms that can be compared. is_none_bullet
 * drops the list marker, then the Markdown, then the letter case, and looks the result up among
 * keys made the same way from the built-in languages. The patterns and keys are built on first use
 * and then kept.
 */
#include "summary/bullet_text.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/text.h"
#include "core/unicode_case.h"
#include "summary/languages.h"
#include "summary/passage_text.h"

namespace quorvil::summary {
namespace {

// Nesting can need another pass: "**a *b* c**" first becomes "*a b c*", as the bold pattern cannot
// span inner asterisks, and the second pass gives "a b c".
constexpr int kInlineMarkdownPasses = 3;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

const std::vector<std::unique_ptr<RE2>>& inline_markdown_patterns() {
  static const auto patterns = [] {
    static constexpr std::array<std::string_view, 6> kPatterns = {
        R"(\[([^\]]+)\]\([^)]*\))", R"(\*\*([^*]+)\*\*)", R"(__([^_]+)__)",
        R"(\*([^*]+)\*)",           R"(_([^_]+)_)",       R"(`([^`]+)`)",
    };
    std::vector<std::unique_ptr<RE2>> built;
    for (const auto pattern : kPatterns) {
      auto regex = std::make_unique<RE2>(pattern, RE2::Quiet);
      if (!regex->ok()) {
        // The patterns are constants: a failure is a defect of the build.
        std::fputs("inline Markdown regex\n", stderr);
        std::abort();
      }
      built.push_back(std::move(regex));
    }
    return built;
  }();
  return patterns;
}

// Both sides of the comparison go through here, so a change to the folding keeps them in step.
std::string none_bullet_key(std::string_view text) {
  const std::string_view rest = strip_list_marker(text).value_or(text);
  return core::to_lower_unicode(strip_inline_markdown(rest));
}

}  // namespace

std::optional<std::string> normalize_utterance_token(std::string_view reference) {
  std::string_view text = trim_whitespace(reference);
  // The length test also keeps front() and back() off an empty text. Trimming again inside the
  // brackets accepts "[ u12 ]".
  if (text.size() > 1 && text.front() == '[' && text.back() == ']') text = trim_whitespace(text.substr(1, text.size() - 2));
  if (text.size() < 2 || (text.front() != 'U' && text.front() != 'u')) return std::nullopt;
  for (const char c : text.substr(1)) {
    if (!is_ascii_digit(c)) return std::nullopt;
  }
  std::string token(text);
  token.front() = 'U';
  return token;
}

std::optional<std::string_view> strip_list_marker(std::string_view line) {
  // Trimming comes first, so a line holding just "- " becomes "-" and has no marker.
  const std::string_view text = trim_whitespace(line);
  if (text.starts_with("- ") || text.starts_with("* ")) return text.substr(2);
  std::size_t digits = 0;
  while (digits < text.size() && is_ascii_digit(text[digits])) ++digits;
  if (digits > 0 && text.substr(digits).starts_with(". ")) return text.substr(digits + 2);
  return std::nullopt;
}

std::string strip_inline_markdown(std::string_view text) {
  std::string out = fold_whitespace(text);
  for (int pass = 0; pass < kInlineMarkdownPasses; ++pass) {
    bool changed = false;
    for (const auto& pattern : inline_markdown_patterns()) {
      if (RE2::GlobalReplace(&out, *pattern, R"(\1)") > 0) changed = true;
    }
    if (!changed) break;
    // Removing marks can bare spaces at the edges, as in "** a **", so the text is folded again.
    out = fold_whitespace(out);
  }
  return out;
}

bool is_none_bullet(std::string_view text) {
  static const auto none_bullets = [] {
    std::vector<std::string> keys;
    for (const auto& language : built_in_languages()) keys.push_back(none_bullet_key(language.headings.none_bullet));
    return keys;
  }();
  const std::string key = none_bullet_key(text);
  return std::find(none_bullets.begin(), none_bullets.end(), key) != none_bullets.end();
}

}  // namespace quorvil::summary
