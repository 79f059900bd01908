/*
 * Cuts a summary's Markdown into literal text and decoded references, and refuses the whole
 * summary when one reference is malformed, unknown or out of place. TranscriptSpeakers is built
 * first from the transcript lines and is the list of speakers a tag may name. The parser then
 * walks the text, judging each tag by its surroundings before looking at its content, and collects
 * the tag ranges. After the loop, counts over the whole text and the Markdown prose check use
 * those ranges to catch what a single tag cannot show.
 */
#include "summary/markdown_pieces.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "core/base64url.h"
#include "core/code_points.h"
#include "core/json_tree.h"
#include "core/text.h"
#include "summary/languages.h"
#include "summary/markdown_prose.h"
#include "summary/reference_tags.h"
#include "summary/speaker_labels.h"

namespace quorvil::summary {
namespace {

constexpr std::string_view kUrlMessage = "Speaker references cannot occur in URL, email or escaped text";
constexpr std::string_view kParticipantsPrefix = "<@participants:";

core::Result<std::vector<Piece>> refuse(std::string_view message) { return core::fail(std::string(message)); }

}  // namespace

TranscriptSpeakers::TranscriptSpeakers(const std::vector<storage::TranscriptLine>& lines) {
  const SpeakerIdentity* previous = nullptr;
  for (const auto& line : lines) {
    if (!line.speaker_identity) continue;
    // A speaker's lines mostly follow each other.
    if (previous && *previous == *line.speaker_identity) continue;
    previous = &*line.speaker_identity;
    add(*line.speaker_identity);
  }
}

// The set decides whether an identity is new, so `in_order` holds each one once, by first
// appearance. number() falls back on that position, so adding in another order can change the
// numbers.
void TranscriptSpeakers::add(const SpeakerIdentity& identity) {
  if (!identities.insert(identity).second) return;
  in_order.push_back(identity);
  by_tag.emplace(speaker_reference_tag(identity), identity);
}

// Takes the number from the provider's id where it has one, counted from 1: `speaker_0` gives 1
// and `speaker_4` gives 5. Other ids get their position in `in_order` plus one, and an identity
// not listed there gets 1.
std::uint64_t TranscriptSpeakers::number(const SpeakerIdentity& identity) const {
  constexpr std::string_view kPrefix = "speaker_";
  std::string_view id = identity.provider_speaker_id;
  if (id.starts_with(kPrefix)) {
    std::string_view digits = id.substr(kPrefix.size());
    // from_chars accepts no plus sign, so one is taken off here: `speaker_+3` gives 4.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The whole rest must be digits, and the largest value is left out because adding one would
    // wrap to 0.
    if (!digits.empty() && digits.front() != '+' && ec == std::errc() && end == digits.data() + digits.size() &&
        n < std::numeric_limits<std::uint64_t>::max()) {
      return n + 1;
    }
  }
  const auto at = std::ranges::find(in_order, identity);
  return at == in_order.end() ? 1 : static_cast<std::uint64_t>(at - in_order.begin()) + 1;
}

namespace {

// Byte length of the UTF-8 character that ends at `end` (invalid bytes count one each).
std::size_t char_before(std::string_view text, std::size_t end) {
  // Needs `end` above 0. Steps back over at most three continuation bytes, then decodes the span:
  // the two bytes of an `é` give one character and the answer 2, while a span that decodes to
  // several counts as 1, its last byte.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const auto points = core::utf8_to_code_points(text.substr(start, end - start));
  return points.size() == 1 ? end - start : 1;
}

// Takes the length from the lead byte and falls back to 1 when the text ends too early or the
// bytes do not decode, so a caller that adds the result moves forward without passing the end.
std::size_t char_after(std::string_view text, std::size_t start) {
  const auto lead = static_cast<unsigned char>(text[start]);
  const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  if (start + length > text.size()) return 1;
  const auto points = core::utf8_to_code_points(text.substr(start, length));
  return points.size() == 1 && points[0] != 0xFFFD ? length : 1;
}

bool whitespace_at(std::string_view text, std::size_t start, std::size_t length) {
  const auto points = core::utf8_to_code_points(text.substr(start, length));
  return points.size() == 1 && core::is_unicode_whitespace(points[0]);
}

// The words glued to a tag, read no further than an "@" (which refuses the tag anyway), so
// that the text between two tags is read at most twice.
bool glued_to_url(std::string_view text, std::size_t tag_start, std::size_t tag_end) {
  std::size_t before = tag_start;
  while (before > 0) {
    const std::size_t length = char_before(text, before);
    if (whitespace_at(text, before - length, length)) break;
    before -= length;
    if (text[before] == '@') return true;
  }
  std::size_t after = tag_end;
  while (after < text.size()) {
    const std::size_t length = char_after(text, after);
    if (whitespace_at(text, after, length)) break;
    if (text[after] == '@') return true;
    after += length;
  }
  const std::string_view word_before = text.substr(before, tag_start - before);
  if (word_before.ends_with('\\')) return true;
  // The word `speaker` stands in for the tag, whose own at sign would otherwise match a marker.
  // For a tag right after `and/` the probe is `and/speaker`, which holds a slash, so the tag is
  // refused.
  const std::string probe =
      core::to_lower_ascii(std::string(word_before) + "speaker" + std::string(text.substr(tag_end, after - tag_end)));
  for (std::string_view marker : {"://", "www.", "@", "/", "mailto:"}) {
    if (probe.find(marker) != std::string::npos) return true;
  }
  return false;
}

// The limit of 120 counts code points, not bytes. Control characters, line feeds among them, and
// the characters that delimit a tag are refused, as is white space at either end.
bool valid_fallback(std::string_view wording) {
  if (wording.empty() || core::trim_unicode_whitespace(wording) != wording) return false;
  const auto points = core::utf8_to_code_points(wording);
  if (points.size() > 120) return false;
  return std::ranges::none_of(points, [](char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == U'<' || c == U'>' || c == U'|';
  });
}

bool blank(std::string_view text) { return core::trim_unicode_whitespace(text).empty(); }

// Alone on its line, and the nearest non-blank line above is a participants heading.
bool under_participants_heading(std::string_view text, std::size_t tag_start, std::size_t tag_end) {
  const std::size_t line_start = tag_start == 0 ? 0 : text.rfind('\n', tag_start - 1) + 1;  // npos + 1 == 0
  if (!blank(text.substr(line_start, tag_start - line_start))) return false;
  const std::size_t line_end = std::min(text.find('\n', tag_end), text.size());
  if (!blank(text.substr(tag_end, line_end - tag_end))) return false;
  // Climbs line by line, `end` being the start of the line below. With `## Participants` at 0 to
  // 15 and an empty line after it, the tag's line starts at 17: the first round finds the blank
  // line at 16, the second the heading.
  std::size_t end = line_start;
  while (end > 0) {
    const std::size_t previous_end = end - 1;  // the line feed that ends the line above
    const std::size_t start = previous_end == 0 ? 0 : text.rfind('\n', previous_end - 1) + 1;
    const std::string_view line = text.substr(start, previous_end - start);
    if (!blank(line)) return is_section_heading(line, SectionHeading::Participants);
    end = start;
  }
  return false;
}

core::Result<ParticipantList> decode_participants(std::string_view tag) {
  const std::string_view encoded = tag.substr(kParticipantsPrefix.size(), tag.size() - kParticipantsPrefix.size() - 1);
  auto bytes = QV_TRY(core::base64url_decode_unpadded(encoded));
  auto tree = QV_TRY(core::parse_json_tree(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  return read_participant_list(tree);
}

// Identities must be speakers of the transcript, and a replacement must come back unchanged from
// participant_roster_name. A label without a replacement passes.
bool evidence_holds(const ParticipantList& list, const TranscriptSpeakers& speakers) {
  for (const auto& identity : list.identities) {
    if (!speakers.identities.contains(identity)) return false;
  }
  for (const auto& attendee : list.attendees) {
    if (!validate_speaker_name(attendee)) return false;
  }
  for (const auto& [label, replacement] : list.cleaned_labels) {
    if (replacement && participant_roster_name(*replacement) != *replacement) return false;
  }
  return true;
}

// Counts without overlap. The needle must not be empty, or the search would not advance.
std::size_t count_occurrences(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

}  // namespace

core::Result<std::vector<Piece>> parse_summary_markdown_pieces(std::string_view text,
                                                               const std::vector<storage::TranscriptLine>& lines) {
  return parse_summary_markdown_pieces(text, TranscriptSpeakers(lines));
}

core::Result<std::vector<Piece>> parse_summary_markdown_pieces(std::string_view text,
                                                               const TranscriptSpeakers& speakers) {
  if (text.size() > kMaxSummaryBytes) return refuse("Summary is too large");
  std::vector<Piece> pieces;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  bool participants_seen = false;
  std::size_t scan = 0;
  for (std::size_t start = text.find("<@"); start != std::string_view::npos; start = text.find("<@", scan)) {
    if (pieces.size() > kMaxSummaryPieces) return refuse("Too many speaker references");
    // Added even when empty, so the pieces alternate: n references give 2n + 1 pieces, starting
    // and ending with a literal.
    pieces.emplace_back(LiteralPiece{std::string(text.substr(scan, start - scan))});
    const std::size_t close = text.find('>', start);
    if (close == std::string_view::npos) return refuse("Incomplete speaker reference");
    const std::size_t end = close + 1;
    const std::string_view tag = text.substr(start, end - start);
    if (glued_to_url(text, start, end)) return refuse(kUrlMessage);
    ranges.emplace_back(start, end);
    if (tag.starts_with(kParticipantsPrefix)) {
      if (participants_seen || !under_participants_heading(text, start, end)) {
        return refuse("Participant reference outside the Participants section");
      }
      auto list = decode_participants(tag);
      if (!list) return refuse("Malformed participant reference");
      if (!evidence_holds(*list, speakers)) return refuse("Participant reference contains invalid evidence");
      pieces.emplace_back(ParticipantsPiece{std::move(*list)});
      participants_seen = true;
    } else {
      std::optional<std::string> fallback;
      std::string key(tag);
      // The wording after the bar is cut off and the closing bracket put back, as by_tag holds
      // tags without wording. If the tag's inside is `@k|A guest`, the bar is at 3 and the size is
      // 12, so the wording has 12 - 3 - 2 = 7 bytes.
      if (const auto bar = tag.find('|'); bar != std::string_view::npos) {
        fallback = std::string(tag.substr(bar + 1, tag.size() - bar - 2));
        key = std::string(tag.substr(0, bar)) + ">";
        if (!valid_fallback(*fallback)) return refuse("Invalid unnamed speaker wording");
      }
      const auto found = speakers.by_tag.find(key);
      if (found == speakers.by_tag.end()) return refuse("Unknown speaker reference in generated summary");
      pieces.emplace_back(SpeakerPiece{found->second, speakers.number(found->second), std::move(fallback)});
    }
    scan = end;
  }
  pieces.emplace_back(LiteralPiece{std::string(text.substr(scan))});

  // Counts the bare words as well, so a reference the loop did not take for a tag, such as one
  // whose opening bracket is written as an HTML entity, makes the totals differ. The count of
  // opening marks catches one swallowed by an earlier tag that lacks its own closing bracket.
  const std::size_t references = count_occurrences(text, "@speaker:") + count_occurrences(text, "@participants:");
  if (ranges.size() != references || count_occurrences(text, "<@") != references) {
    return refuse("Escaped or malformed speaker reference");
  }
  if (references == 0) return pieces;
  // Comes last because it needs the complete text and all ranges, which the loop has collected in
  // rising order.
  if (!references_in_plain_prose(text, ranges)) return refuse("Speaker reference outside plain Markdown prose");
  return pieces;
}

}  // namespace quorvil::summary
