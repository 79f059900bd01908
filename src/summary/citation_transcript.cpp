/*
 * Turns transcript lines into the text a model reads and into the tables that lead its citations
 * back. build_citation_transcript splits the lines into passages, fills the id tables, works out
 * by arithmetic how many early passages to drop, and only then renders the rest. The id tables
 * therefore also know passages that were not shown, while the token tables hold just the shown
 * ones. The resolve functions read the finished tables, and the bullet functions compare through
 * one shared key.
 */
#include "summary/citation_transcript.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/unicode_case.h"
#include "summary/bullet_text.h"
#include "summary/passage_text.h"
#include "summary/transcript_passages.h"

namespace quorvil::summary {
namespace {

// One passage as it is rendered: the passage's id, its line's speaker and its trimmed text.
struct PassageLine {
  std::string id;
  const storage::TranscriptLine* line = nullptr;
  std::string_view text;

  // The rendered length without the token's own characters.
  std::size_t length_without_token() const {
    // Three for the brackets and space around the token, three more for those around a speaker:
    // Alice saying "Hi" gives 3 + 8 + 2 = 13. line_prefix must keep this shape, or the budget
    // arithmetic drifts from the rendered text.
    return 3 + (line->speaker ? line->speaker->size() + 3 : 0) + text.size();
  }
};

// The summed token lengths of U001 .. U<count>.
std::size_t token_lengths_up_to(std::size_t count) {
  std::size_t total = 0;
  std::size_t first_of_width = 1;
  // Each round takes the numbers of one digit width, plus one character for the "U". For 1000 the
  // first adds 999 * 4 and the second 1 * 5, 4001 in all; zero adds nothing.
  for (std::size_t width = 3, next = 1000; first_of_width <= count; ++width, next *= 10) {
    const std::size_t last = std::min(count, next - 1);
    total += (last - first_of_width + 1) * (width + 1);
    first_of_width = last + 1;
  }
  return total;
}

std::string line_prefix(std::size_t number, const std::optional<std::string>& speaker) {
  if (speaker) return fmt::format("[{}] [{}] ", utterance_token(number), *speaker);
  return fmt::format("[{}] ", utterance_token(number));
}

// The last line of `text` (a final "\n" or "\r\n" not counted), without its "\r".
std::string_view last_text_line(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (const auto newline = text.rfind('\n'); newline != std::string_view::npos) text.remove_prefix(newline + 1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  return text;
}

// Moves `at` forward to the start of a character.
std::size_t next_boundary(std::string_view text, std::size_t at) {
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

// A single passage line too long for the budget: the marker, its prefix and the end of its
// text. Answers the text shown under U001.
std::string render_cut_line(const PassageLine& line, std::string& out) {
  const std::string prefix = line_prefix(1, line.line->speaker);
  out = kTranscriptTruncatedMarker;
  out += prefix;
  const std::size_t reserved = kTranscriptTruncatedMarker.size() + prefix.size();
  if (reserved < kCitationTranscriptBudget) {
    const std::size_t room = kCitationTranscriptBudget - reserved;
    // Cutting inside a character would leave broken UTF-8, so the start moves forward: the text
    // may come out a little shorter than the room, never longer.
    const std::size_t from = line.text.size() > room ? next_boundary(line.text, line.text.size() - room) : 0;
    out.append(line.text.substr(from));
  }
  // Cuts something only when marker and prefix alone overfill the budget, as with a huge speaker
  // name; the front goes, marker first, and the shown text is empty.
  if (out.size() > kCitationTranscriptBudget) out.erase(0, next_boundary(out, out.size() - kCitationTranscriptBudget));
  const std::string_view last = last_text_line(out);
  return last.starts_with(prefix) ? std::string(last.substr(prefix.size())) : std::string();
}

// The text shown for a cut passage (always an end of its quote) becomes a passage of its own;
// an empty one loses its token.
void correct_cut_passage(CitationTranscript& transcript, const std::string& token, std::string_view line_text) {
  const auto id = transcript.id_by_token.find(token);
  const auto passage = transcript.passage_by_id.find(id->second);
  if (passage == transcript.passage_by_id.end()) return;
  const std::string shown = transcript.text_by_token.at(token);
  // The empty text has to be handled first: every quote ends with it, so the test below would let
  // it through and create a passage without a quote.
  if (shown.empty()) {
    transcript.id_by_token.erase(id);
    transcript.text_by_token.erase(token);
    return;
  }
  if (shown == passage->second.quote || !passage->second.quote.ends_with(shown)) return;
  CitationPassage cut = passage->second;
  // Only the start moves, since the shown text is the end of the quote. With a start of 10, "Hello
  // world" cut to "world" loses six UTF-16 units and starts at 16.
  cut.start_utf16 += utf16_len(std::string_view(cut.quote).substr(0, cut.quote.size() - shown.size()));
  cut.quote = shown;
  std::string cut_id = passage_id(cut, line_text);
  // The uncut passage stays in the tables under its own id; just the token is pointed at the new
  // one.
  transcript.text_by_id.insert_or_assign(cut_id, shown);
  transcript.passage_by_id.insert_or_assign(cut_id, std::move(cut));
  id->second = std::move(cut_id);
}

}  // namespace

// token_lengths_up_to counts on this padding, so the two change together.
std::string utterance_token(std::size_t number) { return fmt::format("U{:03}", number); }

CitationTranscript build_citation_transcript(const std::vector<storage::TranscriptLine>& lines) {
  CitationTranscript transcript;
  std::vector<PassageLine> passage_lines;
  passage_lines.reserve(lines.size());
  transcript.text_by_id.reserve(lines.size() * 2);
  transcript.passage_by_id.reserve(lines.size());
  transcript.line_text_by_id.reserve(lines.size());
  for (const auto& line : lines) {
    for (auto& passage : split_line_into_passages(line)) {
      std::string id = passage_id(passage, line.text);
      transcript.text_by_id.insert_or_assign(id, passage.quote);
      transcript.passage_by_id.insert_or_assign(id, std::move(passage));
      passage_lines.push_back(PassageLine{std::move(id), &line, {}});
    }
  }
  // Map nodes never move; a later passage with the same id has replaced the earlier's text.
  for (auto& passage_line : passage_lines) passage_line.text = transcript.passage_by_id.at(passage_line.id).quote;

  const std::size_t count = passage_lines.size();
  // rest[i]: the length of passage lines i.. rendered without their tokens, one line break each.
  std::vector<std::size_t> rest(count + 1, 0);
  // Built from the back, so each sum reuses the one after it and a tail's length is a single
  // look-up in the search below.
  for (std::size_t i = count; i-- > 0;) rest[i] = rest[i + 1] + passage_lines[i].length_without_token() + 1;
  const auto rendered_length = [&](std::size_t dropped) {
    const std::size_t marker = dropped > 0 ? kTranscriptTruncatedMarker.size() : 0;
    // The last line has no line break, hence the minus one; `dropped` must stay below `count`, or
    // zero minus one would wrap. "[U001] Hi" and "[U002] Yes" give rest[0] = 13, so 12 + 8 = 20.
    return marker + rest[dropped] - 1 + token_lengths_up_to(count - dropped);
  };
  std::size_t dropped = 0;
  if (count > 1 && rendered_length(0) > kCitationTranscriptBudget) {
    // The fewest dropped lines whose tail fits; the last line alone when none does.
    std::size_t low = 1;
    // Halving works because from one dropped line on the marker is always counted and each further
    // drop shortens the text. Zero has just failed, and the last line is never dropped.
    std::size_t high = count - 1;
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (rendered_length(middle) <= kCitationTranscriptBudget) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    dropped = low;
  }

  std::string& text = transcript.text;
  const PassageLine* cut_line = nullptr;
  if (count > 0 && rendered_length(dropped) > kCitationTranscriptBudget) {
    cut_line = &passage_lines.back();
    const std::string token = utterance_token(1);
    transcript.id_by_token.emplace(token, cut_line->id);
    transcript.text_by_token.emplace(token, render_cut_line(*cut_line, text));
  } else if (count > 0) {
    text.reserve(rendered_length(dropped));
    if (dropped > 0) text = kTranscriptTruncatedMarker;
    for (std::size_t i = dropped; i < count; ++i) {
      const PassageLine& line = passage_lines[i];
      // Numbers restart at the first line kept: with 40 dropped, index 40 is shown as U001.
      const std::size_t number = i - dropped + 1;
      if (i > dropped) text += '\n';
      text += line_prefix(number, line.line->speaker);
      text += line.text;
      std::string token = utterance_token(number);
      transcript.id_by_token.insert_or_assign(token, line.id);
      transcript.text_by_token.insert_or_assign(std::move(token), std::string(line.text));
    }
  }
  if (cut_line) correct_cut_passage(transcript, utterance_token(1), cut_line->line->text);

  for (const auto& line : lines) {
    // Covers dropped lines as well, so a reference to one still resolves. A passage already stored
    // under the same id keeps its text.
    transcript.text_by_id.try_emplace(line.id, trim_whitespace(line.text));
    transcript.line_text_by_id.insert_or_assign(line.id, line.text);
  }
  return transcript;
}

std::optional<std::string> resolve_citation_reference(const CitationTranscript& transcript,
                                                      std::string_view reference) {
  if (const auto token = normalize_utterance_token(reference)) {
    const auto id = transcript.id_by_token.find(*token);
    // A well-formed token that was not shown ends the search here and is not tried as an id.
    if (id == transcript.id_by_token.end()) return std::nullopt;
    return id->second;
  }
  const std::string trimmed(trim_whitespace(reference));
  if (trimmed.empty()) return std::nullopt;
  // The second test admits passage ids that are not in the tables but fit a known line.
  if (transcript.text_by_id.contains(trimmed) || resolve_citation_passage(transcript, trimmed)) return trimmed;
  return std::nullopt;
}

std::optional<CitationPassage> resolve_citation_passage(const CitationTranscript& transcript, std::string_view id) {
  const std::string key(id);
  if (const auto passage = transcript.passage_by_id.find(key); passage != transcript.passage_by_id.end()) {
    return passage->second;
  }
  // For an id that begins "L7#passage:", the line "L7" is looked up, and the parse gets its full
  // text, not the trimmed one in text_by_id.
  const auto marker = id.find(kPassageMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  const auto line = transcript.line_text_by_id.find(std::string(id.substr(0, marker)));
  if (line == transcript.line_text_by_id.end()) return std::nullopt;
  storage::TranscriptLine only;
  only.id = line->first;
  only.text = line->second;
  return parse_passage_id_in_line(id, only);
}

bool is_new_citation_bullet(const std::vector<SummaryCitationItem>& items, std::string_view bullet) {
  if (is_none_bullet(bullet)) return false;
  const std::string key = citation_bullet_key(bullet);
  return std::none_of(items.begin(), items.end(),
                      [&](const SummaryCitationItem& item) { return citation_bullet_key(item.bullet_text) == key; });
}

bool is_new_citation_bullet_among(const std::unordered_set<std::string>& bullet_keys, std::string_view bullet) {
  return !is_none_bullet(bullet) && !bullet_keys.contains(citation_bullet_key(bullet));
}

std::string citation_bullet_key(std::string_view bullet) { return core::to_lower_unicode(strip_inline_markdown(bullet)); }

}  // namespace quorvil::summary
