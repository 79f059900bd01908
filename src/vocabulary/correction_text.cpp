/*
 * Replaces noted spellings in a text during one scan from left to right, so a replacement is not
 * itself searched for further matches. Notes become trimmed pairs, the pairs are indexed by first
 * byte, and the scan yields both the new text and a count of changes, from which the public
 * functions take what they need. Positions inside the scan are byte offsets into UTF-8, and letter
 * case is ignored for ASCII letters only. A caller that wants just a part of the text has its two
 * ends carried along through the replacements.
 */
#include "vocabulary/correction_text.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/code_points.h"
#include "core/text.h"

namespace quorvil::vocabulary {
namespace {

struct Pair {
  std::string original;
  std::string corrected;
};

std::string trimmed(std::string_view text) {
  auto points = core::utf8_to_code_points(text);
  return core::code_points_to_utf8(core::trim_unicode_whitespace(points));
}

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A UTF-8 continuation byte has the bits 10 at the top, so an offset pointing at one lies inside a
// character. The end of the text counts as a boundary.
bool is_boundary(std::string_view text, std::size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ascii_fold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = fold(c);
  return out;
}

// Only the neighbours outside the match are tested, so an original may itself hold spaces or
// punctuation. "cat" is refused in "cats" but accepted in "cat-flap".
bool whole_word_at(std::string_view text, std::size_t start, std::size_t end) {
  if (start > 0 && is_word_byte(text[start - 1])) return false;
  return end >= text.size() || !is_word_byte(text[end]);
}

// Where the corrected text already stands around the match at `at`, if it does.
std::optional<std::size_t> find_surrounding_correction(std::string_view text, std::size_t at, std::size_t match_length,
                                                       std::string_view corrected) {
  // A corrected text shorter than the match cannot contain it.
  if (corrected.size() < match_length) return std::nullopt;
  std::string c = lower_ascii(corrected);
  std::string m = lower_ascii(text.substr(at, match_length));
  std::size_t from = 0;
  while (from <= c.size()) {
    std::size_t e = c.find(m, from);
    if (e == std::string::npos) break;
    if (e <= at) {
      // Lines the corrected text up so that its copy of the match falls on the match. For "Lee" to
      // "Ann Lee" in "Ann Lee", the match is at 4 and its place in the corrected text is also 4,
      // so the start is 0 and the end 7. Without this the result would be "Ann Ann Lee".
      std::size_t start = at - e;
      std::size_t end = start + corrected.size();
      if (end <= text.size() && is_boundary(text, start) && is_boundary(text, end) &&
          equal_ascii_fold(text.substr(start, corrected.size()), corrected) && whole_word_at(text, start, end)) {
        return start;
      }
    }
    from = e + std::max<std::size_t>(m.size(), 1);
  }
  return std::nullopt;
}

std::size_t character_length(std::string_view text, std::size_t at) {
  std::size_t next = at + 1;
  while (next < text.size() && !is_boundary(text, next)) ++next;
  return next - at;
}

struct ScanResult {
  std::string text;
  std::size_t changes = 0;
};

// Byte offsets of the input carried to the output: the last replacement that starts at or
// before an offset decides where it lands.
struct CarriedRange {
  std::size_t start;
  std::size_t end;
  std::size_t out_start;
  std::size_t out_end;
};

// The text from `from` to `to` was replaced by `length` bytes written at output position `at`.
void carry_through(CarriedRange* range, std::size_t from, std::size_t to, std::size_t at, std::size_t length) {
  if (range == nullptr) return;
  // An end that falls inside the replaced text moves outwards, so the range takes in the whole
  // replacement. Later offsets shift by the difference in length: when bytes 4 to 7 become 7 bytes
  // at output position 4, offset 10 moves to 14.
  auto moved = [&](std::size_t offset, bool is_end) {
    if (offset == from) return at;
    if (offset < to) return is_end ? at + length : at;
    return offset - to + at + length;
  };
  // An end that lies before the replacement keeps the place that earlier replacements gave it.
  if (from <= range->start) range->out_start = moved(range->start, false);
  if (from <= range->end) range->out_end = moved(range->end, true);
}

// The pairs by the folded first byte of their original, in their sorted order: at a position
// only the pairs that can start there are tried. Made once for all the texts a call scans.
struct PairIndex {
  explicit PairIndex(std::vector<Pair> sorted) : pairs(std::move(sorted)) {
    // Reads the first byte, so no original may be empty; the callers drop empty ones beforehand.
    // Positions are added in ascending order, which keeps the sorted order within each list.
    for (std::size_t i = 0; i < pairs.size(); ++i) starting[static_cast<unsigned char>(fold(pairs[i].original[0]))].push_back(i);
  }
  std::vector<Pair> pairs;
  std::array<std::vector<std::size_t>, 256> starting;
};

// One scan over the text in which the first pair that matches whole-word at a position wins;
// counts the places where the output differs from the text.
ScanResult apply_pairs(std::string_view text, const PairIndex& index, CarriedRange* carried = nullptr) {
  const auto& [pairs, starting] = index;
  std::string out;
  std::size_t changes = 0;
  out.reserve(text.size());
  static const std::vector<std::size_t> kNone;
  std::size_t at = 0;
  while (at < text.size()) {
    bool matched = false;
    // Looks at the input and not at the output, so an earlier replacement does not affect where a
    // word starts.
    const bool word_start = at == 0 || !is_word_byte(text[at - 1]);
    for (std::size_t index : word_start ? starting[static_cast<unsigned char>(fold(text[at]))] : kNone) {
      const auto& [original, corrected] = pairs[index];
      std::size_t end = at + original.size();
      if (end > text.size() || !is_boundary(text, end)) continue;
      if (!equal_ascii_fold(text.substr(at, original.size()), original)) continue;
      if (!whole_word_at(text, at, end)) continue;
      matched = true;
      std::string_view found = text.substr(at, original.size());
      auto surrounding = find_surrounding_correction(text, at, original.size(), corrected);
      if (!surrounding) {
        if (found != corrected) {
          ++changes;
          carry_through(carried, at, end, out.size(), corrected.size());
        }
        out += corrected;
        at = end;
      } else if (text.substr(*surrounding, corrected.size()) == corrected) {
        // The corrected text already stands here exactly, so the match is copied and no change is
        // counted.
        out += found;
        at = end;
      } else {
        // The corrected text stands here in another letter case, and the part before the match has
        // already been output. For "Lee" to "Ann Lee" in "ann Lee", the "ann " is taken off the
        // output, "Ann Lee" is written, and the scan goes on at 7 with one change. A pair that
        // differs only in case, such as "john" to "John", also comes this way, with nothing to
        // take off.
        std::string_view before = text.substr(*surrounding, at - *surrounding);
        // If an earlier replacement altered those bytes, the output no longer ends with them.
        // Cutting it would then destroy that replacement, so the match is copied as found.
        if (out.size() >= before.size() && std::string_view(out).substr(out.size() - before.size()) == before) {
          out.resize(out.size() - before.size());
          carry_through(carried, *surrounding, *surrounding + corrected.size(), out.size(), corrected.size());
          out += corrected;
          ++changes;
          at = *surrounding + corrected.size();
        } else {
          out += found;
          at = end;
        }
      }
      break;
    }
    if (!matched) {
      std::size_t length = character_length(text, at);
      // Copying a whole character keeps the scan position on a character boundary.
      out += text.substr(at, length);
      at += length;
    }
  }
  return {std::move(out), changes};
}

// The notes' pairs, trimmed, without empty sides, longest original first (stable).
std::vector<Pair> replacement_pairs(const std::vector<CorrectionNote>& notes) {
  std::vector<Pair> pairs;
  for (const auto& note : notes) {
    Pair pair{trimmed(note.original), trimmed(note.corrected)};
    if (pair.original.empty() || pair.corrected.empty()) continue;
    pairs.push_back(std::move(pair));
  }
  // The longest original in bytes must come first because the scan takes the first match: "New
  // York City" has to be tried before "New York". Equal lengths keep the order of the notes, so in
  // a merged list the user's note goes before the model's.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const Pair& a, const Pair& b) { return a.original.size() > b.original.size(); });
  return pairs;
}

}  // namespace

std::string apply_correction_notes_to_text(std::string_view text, const std::vector<CorrectionNote>& notes) {
  auto pairs = replacement_pairs(notes);
  if (pairs.empty()) return std::string(text);
  return apply_pairs(text, PairIndex(std::move(pairs))).text;
}

std::vector<std::string> apply_correction_notes_to_texts(std::span<const std::string_view> texts,
                                                         const std::vector<CorrectionNote>& notes) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  auto pairs = replacement_pairs(notes);
  if (pairs.empty()) {
    for (const auto text : texts) out.emplace_back(text);
    return out;
  }
  const PairIndex index(std::move(pairs));
  for (const auto text : texts) out.push_back(apply_pairs(text, index).text);
  return out;
}

std::size_t count_correction_note_changes(std::string_view text, const std::vector<CorrectionNote>& notes) {
  auto pairs = replacement_pairs(notes);
  if (pairs.empty()) return 0;
  return apply_pairs(text, PairIndex(std::move(pairs))).changes;
}

std::size_t count_correction_note_changes(std::span<const std::string_view> texts, const std::vector<CorrectionNote>& notes) {
  auto pairs = replacement_pairs(notes);
  if (pairs.empty()) return 0;
  const PairIndex index(std::move(pairs));
  std::size_t changes = 0;
  for (const auto text : texts) changes += apply_pairs(text, index).changes;
  return changes;
}

std::optional<std::string> correct_text_range(std::string_view text, std::size_t start, std::size_t end,
                                              const std::vector<CorrectionNote>& notes) {
  // The offsets given count UTF-16 units and the scan works in bytes. An offset that cannot be
  // converted, or an empty or reversed range, gives no result.
  auto byte_start = core::utf16_offset_to_byte(text, start);
  auto byte_end = core::utf16_offset_to_byte(text, end);
  if (!byte_start || !byte_end || *byte_start >= *byte_end) return std::nullopt;
  auto pairs = replacement_pairs(notes);
  if (pairs.empty()) return std::string(text.substr(*byte_start, *byte_end - *byte_start));
  CarriedRange range{*byte_start, *byte_end, *byte_start, *byte_end};
  // The whole text is scanned, so that words crossing the ends of the range are judged in their
  // context. In "Lee spoke" with the range 0 to 3, "Lee" to "Ann Lee" moves the end from 3 to 7,
  // and the result is "Ann Lee".
  auto corrected = apply_pairs(text, PairIndex(std::move(pairs)), &range).text;
  // The carried ends are checked before slicing, so that the result is neither out of bounds nor
  // cut inside a character.
  if (range.out_end < range.out_start || range.out_end > corrected.size() || !is_boundary(corrected, range.out_start) ||
      !is_boundary(corrected, range.out_end)) {
    return std::nullopt;
  }
  return corrected.substr(range.out_start, range.out_end - range.out_start);
}

std::string apply_spelling_pair(std::string_view text, std::string_view variant, std::string_view word) {
  // The index needs a first byte, so an empty variant must return here. Unlike the spellings in
  // notes, these two are used untrimmed.
  if (variant.empty() || word.empty()) return std::string(text);
  return apply_pairs(text, PairIndex({Pair{std::string(variant), std::string(word)}})).text;
}

}  // namespace quorvil::vocabulary
