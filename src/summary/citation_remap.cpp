/*
 * Carries summary citations over from an old transcript to a new one whose lines may have other
 * ids, texts and times. TranscriptRemap indexes the new lines once and then places citations in
 * two ways: a passage must be found with its exact quote at a single place, while a bare line or
 * quote goes to the best match by text and then by time. Both remapping methods leave out
 * references that find no place, and remap_summary_citations hands the moved items on to be
 * written to the citations file.
 */
#include "summary/citation_remap.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/text.h"
#include "summary/citations_rewrite.h"
#include "summary/passage_text.h"
#include "summary/transcript_passages.h"

namespace quorvil::summary {
namespace {

// Added to the length of an equal text, so that within one scoring call equality outranks
// containment. For "yes we can" an equal line gets 1000010, a longer line holding it gets 10, and
// a line reading "we can" gets 6.
constexpr std::uint64_t kEqualTextBonus = 1000000;
// A line's time: a point, or the interval between its two timestamps.
struct TimeSpan {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  bool point() const { return from == to; }
};

// A missing or equal end gives a point. Otherwise the smaller time becomes the start, so reversed
// timestamps still form an ordered interval, which time_overlap relies on.
TimeSpan time_span(const storage::TranscriptLine& line) {
  if (!line.end_timestamp || *line.end_timestamp == line.timestamp) return {line.timestamp, line.timestamp};
  return {std::min(line.timestamp, *line.end_timestamp), std::max(line.timestamp, *line.end_timestamp)};
}

// A point has no length, so a hit counts as 1, with both interval ends included. Two intervals
// give the length they share: 0 to 10 and 6 to 20 share 4, while 0 to 10 and 10 to 20 only touch
// and give 0.
std::uint64_t time_overlap(const TimeSpan& a, const TimeSpan& b) {
  if (a.point() && b.point()) return a.from == b.from ? 1 : 0;
  if (a.point()) return b.from <= a.from && a.from <= b.to ? 1 : 0;
  if (b.point()) return a.from <= b.from && b.from <= a.to ? 1 : 0;
  const std::uint64_t from = std::max(a.from, b.from);
  const std::uint64_t to = std::min(a.to, b.to);
  return to > from ? to - from : 0;
}

// The line holding byte `at` of a joined text whose lines start at `starts`.
std::size_t line_at(const std::vector<std::size_t>& starts, std::size_t at) {
  // upper_bound finds the first start beyond `at`, and the line before it holds the byte: with
  // starts 0, 6 and 10, byte 7 gives 2 - 1 = 1. The first start is 0, so the index cannot fall
  // below zero once there is a line.
  return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
}

// A line can be scored for the quote and again for the old line's text; the higher score stands
// and the two are not added.
void raise_to(std::vector<std::uint64_t>& scores, std::size_t position, std::uint64_t score) {
  scores[position] = std::max(scores[position], score);
}

}  // namespace

// Lowers ASCII letters only, so other letters still have to agree in case.
std::string normalize_line_text(std::string_view text) { return core::to_lower_ascii(fold_whitespace(text)); }

namespace {

std::vector<std::string> normalized_texts(const std::vector<storage::TranscriptLine>& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const auto& line : lines) out.push_back(normalize_line_text(line.text));
  return out;
}

// The views point into `texts`, so those strings must stay in place while the views are used.
std::vector<std::string_view> views_of(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

std::vector<std::string_view> line_texts(const std::vector<storage::TranscriptLine>& lines) {
  std::vector<std::string_view> out;
  out.reserve(lines.size());
  for (const auto& line : lines) out.push_back(line.text);
  return out;
}

// The texts joined with `separator` after each, and where each starts.
std::string joined_texts(const std::vector<std::string_view>& texts, char separator, std::vector<std::size_t>& starts) {
  // Fills `starts` by appending, so it must come in empty. With the separator counted, "ab" and
  // "cd" start at 0 and 3.
  std::string out;
  for (const auto text : texts) {
    starts.push_back(out.size());
    out += text;
    out += separator;
  }
  return out;
}

}  // namespace

// Members are initialised in the order of their declaration, so m_normalized must be declared
// ahead of the members built from it, and each vector of starts ahead of the joined text that
// fills it. Folded text holds no newline, so a search of the normalized text cannot match across
// two lines.
TranscriptRemap::TranscriptRemap(const std::vector<storage::TranscriptLine>& old_lines,
                                 const std::vector<storage::TranscriptLine>& new_lines)
    : m_old_lines(old_lines),
      m_new_lines(new_lines),
      m_normalized(normalized_texts(new_lines)),
      m_normalized_words(views_of(m_normalized)),
      m_raw_words(line_texts(new_lines)),
      m_normalized_joined(joined_texts(views_of(m_normalized), '\n', m_normalized_starts)),
      m_raw_joined(joined_texts(line_texts(new_lines), '\0', m_raw_starts)) {
  // try_emplace keeps the first line when an id is repeated.
  for (std::size_t i = 0; i < old_lines.size(); ++i) m_old_by_id.try_emplace(old_lines[i].id, i);
  m_new_spans.reserve(new_lines.size());
  for (std::size_t i = 0; i < new_lines.size(); ++i) {
    const TimeSpan span = time_span(new_lines[i]);
    m_new_spans.emplace_back(span.from, span.to);
    m_new_by_id.try_emplace(new_lines[i].id, i);
    // Lines with equal text share one entry, so all of them can get the equality score.
    if (!m_normalized[i].empty()) m_by_normalized[m_normalized[i]].push_back(i);
  }
}

const storage::TranscriptLine* TranscriptRemap::old_line(std::string_view id) const {
  const auto found = m_old_by_id.find(id);
  return found == m_old_by_id.end() ? nullptr : &m_old_lines[found->second];
}

std::optional<CitationPassage> TranscriptRemap::relocate_passage(const CitationPassage& passage) const {
  auto relocated = relocate(passage);
  if (!relocated) return std::nullopt;
  return std::move(relocated->passage);
}

// Accepts only an unambiguous place: the same line still holds the quote at the same offsets, or
// the quote occurs once in all the new lines. A second occurrence gives nothing, since the text
// cannot tell which was cited. Raw text is compared, so case and spacing must agree.
std::optional<TranscriptRemap::Relocated> TranscriptRemap::relocate(const CitationPassage& passage) const {
  if (is_blank(passage.quote)) return std::nullopt;
  if (const auto same = m_new_by_id.find(passage.line_id); same != m_new_by_id.end()) {
    const std::string_view text = m_new_lines[same->second].text;
    // The passage counts UTF-16 units while the text is bytes. If either offset cannot be
    // converted or the pair is reversed, the search goes on to all the lines.
    const auto start = utf16_offset_to_byte_offset(text, passage.start_utf16);
    const auto end = utf16_offset_to_byte_offset(text, passage.end_utf16);
    if (start && end && *start <= *end && text.substr(*start, *end - *start) == passage.quote) {
      return Relocated{passage, same->second};
    }
  }
  // Non-overlapping occurrences within single lines.
  std::optional<std::pair<std::size_t, std::size_t>> found;  // line, byte offset
  const std::string_view quote = passage.quote;
  if (const auto candidates = m_raw_words.lines_that_may_contain(quote)) {
    for (const std::uint32_t line : *candidates) {
      const std::string_view text = m_new_lines[line].text;
      // Continuing after the whole quote keeps overlaps from counting twice: "aa" in "aaa" is one
      // occurrence.
      for (auto at = text.find(quote); at != std::string_view::npos; at = text.find(quote, at + quote.size())) {
        if (found) return std::nullopt;
        found.emplace(line, at);
      }
    }
  } else {
    // No word to look up: search the joined texts; a match across the NUL between two lines
    // does not count.
    const std::string_view joined = m_raw_joined;
    for (std::size_t from = 0;;) {
      const void* hit = ::memmem(joined.data() + from, joined.size() - from, quote.data(), quote.size());
      if (!hit) break;
      const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - joined.data());
      const std::size_t line = line_at(m_raw_starts, at);
      // The search resumes just one byte further on, since a match that counts may begin inside
      // the rejected one.
      if (at + quote.size() > m_raw_starts[line] + m_new_lines[line].text.size()) {
        from = at + 1;
        continue;
      }
      if (found) return std::nullopt;
      found.emplace(line, at - m_raw_starts[line]);
      from = at + quote.size();
    }
  }
  if (!found) return std::nullopt;
  const std::string_view text = m_new_lines[found->first].text;
  // Counting the units before the quote turns the byte offset back into a UTF-16 one: "ok" at byte
  // 3 of "é ok" starts at unit 2 and ends at unit 4.
  const std::uint64_t start = utf16_len(text.substr(0, found->second));
  return Relocated{CitationPassage{m_new_lines[found->first].id, start, start + utf16_len(quote), passage.quote},
                   found->first};
}

// Raises the score of new lines that equal the text, contain it or lie inside it. The word index
// yields candidates only, so a real search confirms each. A partial match scores the length of the
// shorter text, so more shared text ranks higher.
void TranscriptRemap::add_text_scores(std::string_view normalized, std::vector<std::uint64_t>& scores) const {
  if (normalized.empty()) return;
  if (const auto equal = m_by_normalized.find(normalized); equal != m_by_normalized.end()) {
    for (const std::size_t position : equal->second) raise_to(scores, position, normalized.size() + kEqualTextBonus);
  }
  // New lines that contain the text: a common word may leave most lines as candidates, so the
  // search's shift table is made once for all of them.
  if (const auto candidates = m_normalized_words.lines_that_may_contain(normalized)) {
    const SubstringSearcher searcher(normalized);
    for (const std::uint32_t line : *candidates) {
      const std::string_view text = m_normalized[line];
      // The size test leaves out equal lines, which already have the higher score.
      if (text.size() > normalized.size() && searcher.found_in(text)) {
        raise_to(scores, line, normalized.size());
      }
    }
  } else {
    const std::string_view joined = m_normalized_joined;
    for (std::size_t from = 0;;) {
      const void* hit = ::memmem(joined.data() + from, joined.size() - from, normalized.data(), normalized.size());
      if (!hit) break;
      const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - joined.data());
      const std::size_t line = line_at(m_normalized_starts, at);
      if (m_normalized[line].size() > normalized.size()) raise_to(scores, line, normalized.size());
      // One hit per line is enough, as the score does not depend on their number, so the search
      // jumps past the separator to the next line.
      from = m_normalized_starts[line] + m_normalized[line].size() + 1;
    }
  }
  // New lines that the text contains.
  for (const std::uint32_t line : m_normalized_words.lines_that_may_be_inside(normalized)) {
    const std::string_view text = m_normalized[line];
    if (text.size() < normalized.size() && normalized.find(text) != std::string_view::npos) {
      raise_to(scores, line, text.size());
    }
  }
}

// Compares the text score first and the overlap second, so time decides between equal scores, or
// alone when no text matches. `taken` is only a preference: a taken line with a better score or
// overlap is still chosen, so two citations can end on one line.
std::optional<std::size_t> TranscriptRemap::best_matching_line(const storage::TranscriptLine* old_line,
                                                               std::string_view target,
                                                               const std::unordered_set<std::size_t>& taken) const {
  std::vector<std::uint64_t> scores(m_new_lines.size(), 0);
  const std::string normalized_target = normalize_line_text(target);
  add_text_scores(normalized_target, scores);
  if (old_line) {
    const std::string normalized_old = normalize_line_text(old_line->text);
    if (normalized_old != normalized_target) add_text_scores(normalized_old, scores);
  }
  const std::optional<TimeSpan> old_span = old_line ? std::optional(time_span(*old_line)) : std::nullopt;
  // The highest (score, overlap, not taken), the last of equals; whether a line is taken is
  // asked only of a line that equals the best so far in score and overlap.
  std::optional<std::size_t> best;
  std::pair<std::uint64_t, std::uint64_t> best_key{};
  bool best_free = false;
  for (std::size_t i = 0; i < m_new_lines.size(); ++i) {
    const std::uint64_t overlap =
        old_span ? time_overlap(*old_span, TimeSpan{m_new_spans[i].first, m_new_spans[i].second}) : 0;
    const std::pair<std::uint64_t, std::uint64_t> key{scores[i], overlap};
    if (best && key < best_key) continue;
    const bool free = !taken.contains(i);
    if (!best || key > best_key || free >= best_free) {
      best = i;
      best_key = key;
      best_free = free;
    }
  }
  // With any new lines there is always a best one, so a line sharing neither text nor time with
  // the citation is refused here.
  if (!best || (best_key.first == 0 && best_key.second == 0)) return std::nullopt;
  return best;
}

std::vector<std::string> TranscriptRemap::remap_cited_ids(const std::vector<std::string>& references) const {
  std::vector<std::string> out;
  if (m_new_lines.empty()) return out;
  std::unordered_set<std::string> seen;
  const auto add = [&](std::string id) {
    // Two old references can lead to the same new id; the first keeps its place in the order and
    // later ones are skipped.
    if (seen.insert(id).second) out.push_back(std::move(id));
  };
  const std::unordered_set<std::size_t> none_taken;
  for (const auto& reference : references) {
    const auto marker = reference.find(kPassageMarker);
    const storage::TranscriptLine* passage_line =
        marker == std::string::npos ? nullptr : old_line(std::string_view(reference).substr(0, marker));
    if (const auto passage = passage_line ? parse_passage_id_in_line(reference, *passage_line) : std::nullopt) {
      // A passage that cannot be relocated is dropped and does not fall back to its whole line. A
      // reference that does not parse as a passage goes on to the plain id lookup below.
      if (const auto moved = relocate(*passage)) add(passage_id(moved->passage, m_new_lines[moved->line].text));
      continue;
    }
    const storage::TranscriptLine* line = old_line(reference);
    if (!line) continue;
    if (const auto found = best_matching_line(line, line->text, none_taken)) add(m_new_lines[*found].id);
  }
  return out;
}

std::vector<SummaryCitationItem> TranscriptRemap::remap_items(const std::vector<SummaryCitationItem>& items) const {
  std::vector<SummaryCitationItem> out;
  for (const auto& item : items) {
    SummaryCitationItem moved{item.bullet_text, {}, {}, item.action_item, std::nullopt};
    if (item.passages) {
      std::vector<CitationPassage> passages;
      for (const auto& passage : *item.passages) {
        if (auto relocated = relocate_passage(passage)) {
          moved.line_ids.push_back(relocated->line_id);
          moved.quotes.push_back(relocated->quote);
          passages.push_back(std::move(*relocated));
        }
      }
      // The item is kept even if no passage was relocated; its lists are then empty.
      moved.passages = std::move(passages);
      out.push_back(std::move(moved));
      continue;
    }
    // Shared by the positions of one item, so that they spread over equally good lines. The next
    // item starts afresh.
    std::unordered_set<std::size_t> taken;
    // Ids and quotes pair up by index and may differ in number: with two ids and three quotes, the
    // third round matches by quote alone, without a time.
    const std::size_t positions = std::max(item.line_ids.size(), item.quotes.size());
    for (std::size_t i = 0; i < positions; ++i) {
      const storage::TranscriptLine* line = i < item.line_ids.size() ? old_line(item.line_ids[i]) : nullptr;
      const std::string_view target = i < item.quotes.size() ? std::string_view(item.quotes[i]) : std::string_view();
      const auto found = best_matching_line(line, target, taken);
      if (!found) continue;
      taken.insert(*found);
      moved.line_ids.push_back(m_new_lines[*found].id);
      // A given quote is kept as it was, even if the new line words it differently; only an empty
      // one is filled from the new line.
      moved.quotes.push_back(target.empty() ? std::string(trim_whitespace(m_new_lines[*found].text)) : std::string(target));
    }
    // With no line matched, an item survives only if it has a non-empty quote, and then carries
    // its old quotes and no line ids.
    if (moved.line_ids.empty()) {
      const bool any_quote = std::any_of(item.quotes.begin(), item.quotes.end(), [](const auto& q) { return !q.empty(); });
      if (!any_quote) continue;
      moved.quotes = item.quotes;
    }
    out.push_back(std::move(moved));
  }
  return out;
}

std::vector<std::string> remap_cited_ids(const std::vector<std::string>& references,
                                         const std::vector<storage::TranscriptLine>& old_lines,
                                         const std::vector<storage::TranscriptLine>& new_lines) {
  // Returns before the constructor indexes all the lines for nothing.
  if (references.empty() || new_lines.empty()) return {};
  return TranscriptRemap(old_lines, new_lines).remap_cited_ids(references);
}

storage::StorageResult<CitationRemapOutcome> remap_summary_citations(
    const storage::StorageRoot& root, std::string_view session_id, const storage::BatchAttemptRef& attempt,
    const std::vector<SummaryCitationItem>& items, const std::vector<storage::TranscriptLine>& old_lines,
    const std::vector<storage::TranscriptLine>& new_lines, const storage::SpeakerNames& names) {
  // The attempt is checked before anything else, so a superseded one is reported even when there
  // are no items, and the rewrite is not reached.
  if (!storage::batch_attempt_is_current(attempt, root, session_id)) return CitationRemapOutcome::AttemptSuperseded;
  if (items.empty()) return CitationRemapOutcome::NothingToRemap;
  const auto moved = TranscriptRemap(old_lines, new_lines).remap_items(items);
  if (auto rewritten = rewrite_summary_citations_file(root, session_id, moved, names, new_lines); !rewritten) {
    return std::unexpected(rewritten.error());
  }
  return CitationRemapOutcome::Rewritten;
}

}  // namespace quorvil::summary
