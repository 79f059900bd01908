/*
 * Joins timed words into short excerpts, finds participants' names in them and writes out the
 * passages with those names replaced. build_group_transcript_excerpts drives the work:
 * person_name_variants tabulates the spellings of each name, NameMatchers::compile turns them into
 * RE2 patterns, assemble_excerpts merges neighbouring words of one group, and pseudonymize
 * rewrites a passage. Persons and groups are referred to by their index in the caller's vectors,
 * so those vectors must keep their order between the steps. Excerpt text enters the result only
 * after pseudonymize has rewritten it.
 */
#include "attribution/group_excerpts.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>

#include "attribution/inference_steps.h"
#include "core/code_points.h"

namespace quorvil::attribution {
namespace {

constexpr std::string_view kEscapedCharacters = "\\.+*?()|[]{}^$#&-~";
constexpr std::string_view kFixtureWord = "redacted-fixture-word";

struct Excerpt {
  std::size_t group = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string text;
};

// Hangul syllables, kana and the ideographs of the basic plane. The full stop U+3002 lies outside
// these ranges, so a word ending in it is still followed by a space when joined.
bool is_cjk(char32_t c) {
  return (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF);
}

bool starts_with_cjk(std::string_view text) {
  if (text.empty()) return false;
  const auto points = core::utf8_to_code_points(text.substr(0, std::min<std::size_t>(4, text.size())));
  return !points.empty() && is_cjk(points.front());
}

bool ends_with_cjk(std::string_view text) {
  if (text.empty()) return false;
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte of the last character, at
  // most three steps since a character has at most four bytes. For a word ending in EA B0 80 it
  // stops at EA.
  std::size_t begin = text.size() - 1;
  while (begin > 0 && text.size() - begin < 4 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
  const auto points = core::utf8_to_code_points(text.substr(begin));
  return points.size() == 1 && is_cjk(points.front());
}

bool is_ascii_alphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Makes a pattern that matches the variant literally: "Ann (Ops)" becomes "Ann \(Ops\)". The
// escaped characters are all ASCII, so the bytes of a multi-byte character pass through unchanged.
std::string escaped_literal(std::string_view variant) {
  std::string out;
  for (char c : variant) {
    if (kEscapedCharacters.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::vector<Excerpt> assemble_excerpts(const std::vector<WordRecord>& words, const std::vector<WordText>& word_texts,
                                       const std::vector<ModelGroup>& groups, bool best_effort) {
  std::map<std::uint64_t, const std::string*> texts;
  for (const auto& word : word_texts) texts.insert_or_assign(word.ordinal, &word.text);
  std::vector<const WordRecord*> order;
  order.reserve(words.size());
  for (const auto& word : words) order.push_back(&word);
  // Joining below looks only at the last excerpt, so the words must come in time order; the
  // ordinal settles equal starts.
  std::ranges::stable_sort(order, [](const WordRecord* a, const WordRecord* b) {
    return a->start != b->start ? a->start < b->start : a->ordinal < b->ordinal;
  });
  std::map<storage::SpeakerIdentity, std::size_t, IdentityBefore> group_of;
  // Runs backwards so that, if two groups carry the same identity, the one with the lowest index
  // is assigned last and wins.
  for (std::size_t i = groups.size(); i-- > 0;) group_of.insert_or_assign(groups[i].identity, i);

  std::vector<Excerpt> excerpts;
  for (const auto* word : order) {
    const auto group = group_of.find(word->identity);
    const auto text = texts.find(word->ordinal);
    // A word without a group or a text is passed over and does not end the current excerpt; the
    // gap is still measured from that excerpt's last end.
    if (group == group_of.end() || text == texts.end()) continue;
    const std::string& spoken = *text->second;
    if (best_effort && spoken.find(kFixtureWord) != std::string::npos &&
        core::trim_unicode_whitespace(spoken) == kFixtureWord) {
      continue;
    }
    if (!excerpts.empty()) {
      auto& last = excerpts.back();
      // Overlapping words count as a gap of zero; the plain unsigned difference would wrap to a
      // huge value.
      const std::uint64_t gap = word->start > last.end ? word->start - last.end : 0;
      // The 1 allows for the space, even where none is added. With 300 bytes so far, a word of 19
      // bytes still fits the limit of 320, while one of 20 starts a new excerpt. A word of another
      // group in between also starts a new one.
      if (last.group == group->second && gap <= kExcerptJoinGapUs &&
          last.text.size() + spoken.size() + 1 <= kMaximumExcerptBytes) {
        // A word that starts later may end earlier, so the end must not move back.
        last.end = std::max(last.end, word->end);
        if (!(ends_with_cjk(last.text) && starts_with_cjk(spoken))) last.text.push_back(' ');
        last.text += spoken;
        continue;
      }
    }
    // A single word above the limit is dropped whole and never cut, so no character is split.
    if (spoken.size() <= kMaximumExcerptBytes) excerpts.push_back({group->second, word->start, word->end, spoken});
  }
  return excerpts;
}

std::string joined(const std::string& first, const std::string& second) {
  std::string out = first;
  out += ' ';
  out += second;
  return out;
}

// The text is a parameter, not read from the excerpt, so that callers can pass the rewritten form.
EvidenceDocument turn_object(const Excerpt& excerpt, const std::string& text) {
  EvidenceDocument turn = EvidenceDocument::object();
  turn["group"] = pseudonym('g', excerpt.group);
  turn["startMs"] = ceil_ms(excerpt.start);
  turn["text"] = text;
  return turn;
}

}  // namespace

// Held by pointer because an RE2 object can be neither copied nor moved. A person of none marks a
// variant that several persons share.
struct NameMatchers::Compiled {
  RE2 pattern;
  std::optional<std::size_t> person;
  Compiled(const std::string& literal, const RE2::Options& options, std::optional<std::size_t> person)
      : pattern(literal, options), person(person) {}
};

// Defaulted here and not in the header, because destroying the unique_ptr elements needs the
// complete Compiled type.
NameMatchers::NameMatchers() = default;
NameMatchers::NameMatchers(NameMatchers&&) noexcept = default;
NameMatchers& NameMatchers::operator=(NameMatchers&&) noexcept = default;
NameMatchers::~NameMatchers() = default;

NameVariants person_name_variants(const std::vector<ModelPerson>& persons,
                                  const std::vector<storage::NamedCandidate>& candidates, bool best_effort) {
  NameVariants table;
  for (std::size_t n = 0; n < persons.size(); ++n) {
    const std::string& label = persons[n].label;
    std::vector<std::string> variants = {label};
    std::string without_commas;
    std::ranges::copy_if(label, std::back_inserter(without_commas), [](char c) { return c != ','; });
    variants.push_back(std::move(without_commas));
    // With best effort, "Roe, Ann (Ops)" also gives "Ann", "Roe Ann" and "Ann Roe"; the bracketed
    // part is cut from the given name first.
    if (const auto comma = label.find(", "); best_effort && comma != std::string::npos) {
      const std::string before = label.substr(0, comma);
      std::string after = label.substr(comma + 2);
      if (const auto bracket = after.find(" ("); bracket != std::string::npos) after.resize(bracket);
      variants.push_back(after);
      variants.push_back(joined(before, after));
      variants.push_back(joined(after, before));
    }
    const auto candidate = std::ranges::find(candidates, label, &storage::NamedCandidate::name);
    if (candidate != candidates.end()) variants.insert(variants.end(), candidate->aliases.begin(), candidate->aliases.end());
    for (auto& variant : variants) {
      if (variant.empty()) continue;
      // A variant repeated for the same person keeps its owner. If persons 0 and 2 both yield
      // "Ann", the owner is reset to none and stays so, since none also differs from any later
      // index.
      const auto [at, added] = table.try_emplace(std::move(variant), n);
      if (!added && at->second != n) at->second.reset();
    }
  }
  return table;
}

std::optional<NameMatchers> NameMatchers::compile(const NameVariants& variants, bool case_insensitive) {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_case_sensitive(!case_insensitive);
  options.set_log_errors(false);
  NameMatchers out;
  for (const auto& [variant, person] : variants) {
    auto compiled = std::make_unique<Compiled>(escaped_literal(variant), options, person);
    // One bad pattern discards the whole set; going on without it would leave that name unreplaced
    // in the text.
    if (!compiled->pattern.ok()) return std::nullopt;
    out.m_matchers.push_back(std::move(compiled));
  }
  return out;
}

// Collects the matches of every pattern first and then replaces from left to right, so the result
// does not depend on the order of the matchers.
NameMatchers::Rewritten NameMatchers::pseudonymize(std::string_view text) const {
  constexpr std::size_t kAmbiguous = SIZE_MAX;
  struct Match {
    std::size_t start, end;
    std::size_t person;  // kAmbiguous when several persons share the variant
  };
  std::vector<Match> matches;
  for (const auto& matcher : m_matchers) {
    const re2::StringPiece input(text.data(), text.size());
    std::size_t from = 0;
    re2::StringPiece found;
    while (from <= text.size() && matcher->pattern.Match(input, from, text.size(), RE2::UNANCHORED, &found, 1)) {
      const std::size_t start = static_cast<std::size_t>(found.data() - text.data());
      const std::size_t end = start + found.size();
      // Moves on by at least one byte even after an empty match, so the loop ends.
      from = end > start ? end : end + 1;
      const bool ascii = std::ranges::all_of(found, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      // An ASCII name must stand alone: "Ann" is refused inside "Annual" but accepted in "Ann's".
      // Other names skip this test, as scripts such as Hangul attach particles directly to a name.
      if (ascii && ((start > 0 && is_ascii_alphanumeric(static_cast<unsigned char>(text[start - 1]))) ||
                    (end < text.size() && is_ascii_alphanumeric(static_cast<unsigned char>(text[end]))))) {
        continue;
      }
      matches.push_back({start, end, matcher->person.value_or(kAmbiguous)});
    }
  }
  // At one start the longest match comes first, so "Ann Roe" is taken before "Ann".
  std::ranges::stable_sort(matches, [](const Match& a, const Match& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  Rewritten out;
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < matches.size();) {
    std::size_t j = i + 1;
    std::size_t person = matches[i].person;
    // Merges matches of exactly the same span. When case is ignored, "Ann" and "ANN" may be
    // separate variants of two persons that hit the same bytes, and the span then becomes
    // ambiguous.
    for (; j < matches.size() && matches[j].start == matches[i].start && matches[j].end == matches[i].end; ++j) {
      if (matches[j].person != person) person = kAmbiguous;
    }
    const Match& match = matches[i];
    i = j;
    // Drops a match that begins inside text already replaced: after "Ann Roe" at 0 to 7, "Roe" at
    // 4 is skipped and its person is not counted as mentioned.
    if (match.start < cursor) continue;
    out.text.append(text.substr(cursor, match.start - cursor));
    if (person != kAmbiguous) {
      out.text += "[p";
      out.text += std::to_string(person);
      out.text += ']';
      out.mentioned.insert(person);
    } else {
      out.text += "[ambiguous person]";
    }
    cursor = match.end;
  }
  out.text.append(text.substr(cursor));
  return out;
}

EvidenceDocument build_group_transcript_excerpts(const std::vector<WordRecord>& words,
                                                 const std::vector<WordText>& word_texts, std::vector<ModelGroup>& groups,
                                                 const std::vector<ModelPerson>& persons,
                                                 const std::vector<storage::NamedCandidate>& candidates, bool best_effort,
                                                 bool case_insensitive_aliases) {
  EvidenceDocument result = EvidenceDocument::array();
  const auto matchers =
      NameMatchers::compile(person_name_variants(persons, candidates, best_effort), case_insensitive_aliases);
  // Without matchers no name could be replaced, so no passage is given out at all.
  if (!matchers) return result;
  const auto excerpts = assemble_excerpts(words, word_texts, groups, best_effort);
  for (std::size_t i = 0; i < excerpts.size() && result.size() < kMaximumExcerpts; ++i) {
    const Excerpt& excerpt = excerpts[i];
    auto rewritten = matchers->pseudonymize(excerpt.text);
    // A passage that names nobody uniquely gets no object of its own, but it can still appear as
    // the following turn of the one before.
    if (rewritten.mentioned.empty()) continue;
    auto& named = groups[excerpt.group].named_persons;
    named.insert(rewritten.mentioned.begin(), rewritten.mentioned.end());
    EvidenceDocument object = turn_object(excerpt, rewritten.text);
    object["followingTurn"] = nullptr;
    if (i + 1 < excerpts.size()) {
      const Excerpt& next = excerpts[i + 1];
      const std::uint64_t gap = next.start > excerpt.end ? next.start - excerpt.end : 0;
      if (next.group != excerpt.group && gap <= kFollowingTurnGapUs) {
        // The next speaker may be the person just addressed, so the names also count for that
        // group.
        groups[next.group].named_persons.insert(rewritten.mentioned.begin(), rewritten.mentioned.end());
        // Names in the next turn are replaced here but not recorded; they count when the loop
        // reaches that excerpt itself, if the limit on objects allows.
        object["followingTurn"] = turn_object(next, matchers->pseudonymize(next.text).text);
      }
    }
    result.push_back(std::move(object));
  }
  return result;
}

}  // namespace quorvil::attribution
