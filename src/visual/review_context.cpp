/*
 * Picks the transcript text near the moments a screenshot was tied to speech and numbers its
 * sentences. ReviewTranscript first fixes a time span for each line. For each sampled reference,
 * build_review_context then takes the nearest lines in the window until that reference's character
 * budget is spent, cutting a line that is too long around its likely centre.
 * number_review_sentences runs on the resulting excerpts and relies on their offsets into the full
 * line, so that a sentence found whole in different excerpts gets the same number.
 */
#include "visual/review_context.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <string_view>

#include "core/code_points.h"

namespace quorvil::visual {
namespace {

constexpr std::uint64_t kMaxReviewTime = std::numeric_limits<std::uint64_t>::max();

bool is_sentence_terminator(char32_t c) {
  return c == U'.' || c == U'!' || c == U'?' || c == U'\u3002' || c == U'\uFF01' || c == U'\uFF1F';
}

// Cutting works on code points but offsets are UTF-16 units: three code points, one of them above
// U+FFFF, make 4 units.
std::uint64_t review_utf16_units(std::u32string_view points) {
  std::uint64_t units = 0;
  for (const char32_t c : points) units += c > 0xFFFF ? 2 : 1;
  return units;
}

std::uint64_t review_saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMaxReviewTime - b ? kMaxReviewTime : a + b; }

using ReviewLineSpan = ReviewTranscript::LineSpan;

// Needs end >= start, which the ReviewTranscript constructor keeps; otherwise the last subtraction
// could wrap. For a span of 1000 to 4000, t = 700 gives 300, t = 2000 gives 0 and t = 4500 gives
// 500.
std::uint64_t review_distance(const ReviewLineSpan& span, std::uint64_t t) {
  if (span.start <= t && t < span.end) return 0;
  if (t < span.start) return span.start - t;
  return t - span.end;
}

struct ExcerptCut {
  std::u32string text;
  std::uint64_t source_start_utf16 = 0;
};

// Prefers the middle of the first exact occurrence of the spoken text, then the point in the line
// proportional to the time, then the middle of the line. With 4,000 characters over 10,000 ms and
// t 2,500 ms after the start, the centre is 1,000. The product is formed in 128 bits so that a
// long span cannot overflow it.
std::size_t cut_centre(std::u32string_view chars, const ReviewLineSpan& span, std::uint64_t t, std::string_view speech) {
  const std::size_t n = chars.size();
  const std::u32string spoken{core::trim_unicode_whitespace(core::utf8_to_code_points(speech))};
  std::size_t centre = n / 2;
  if (const auto at = spoken.empty() ? std::u32string_view::npos : chars.find(spoken);
      at != std::u32string_view::npos) {
    centre = at + spoken.size() / 2;
  } else if (span.end > span.start) {
    const std::uint64_t length = span.end - span.start;
    const std::uint64_t d = t <= span.start ? 0 : std::min(t - span.start, length);
    centre = static_cast<std::size_t>(static_cast<unsigned __int128>(n) * d / length);
  }
  return std::min(centre, n);
}

// About `budget` characters of a longer line around its centre, from a sentence start to a
// sentence end where those lie inside the window.
ExcerptCut cut_long_line(std::u32string_view chars, std::size_t budget, std::size_t centre) {
  const std::size_t n = chars.size();
  // Needs n > budget, which the caller has tested, or n - budget would wrap. The window is shifted
  // to stay inside the line: for n = 3,000, budget 1,000 and centre 2,800 it is 2,000 to 3,000,
  // not 2,300 to 3,300.
  const std::size_t a0 = std::min(centre > budget / 2 ? centre - budget / 2 : 0, n - budget);
  std::size_t begin = a0;
  // A window that opens inside a sentence moves its start past the first terminator before the
  // centre; when there is none, the cut begins in mid-sentence rather than losing the centre.
  if (a0 != 0 && !is_sentence_terminator(chars[a0 - 1])) {
    for (std::size_t k = a0; k < centre; ++k) {
      if (is_sentence_terminator(chars[k])) {
        begin = k + 1;
        break;
      }
    }
  }
  const std::size_t e0 = a0 + budget;
  std::size_t end = n;
  if (e0 < n) {
    end = e0;
    for (std::size_t k = e0; k-- > centre;) {
      if (is_sentence_terminator(chars[k])) {
        end = k + 1;
        break;
      }
    }
  }
  end = std::max(end, begin);
  const std::u32string_view cut = chars.substr(begin, end - begin);
  const std::u32string_view trimmed = core::trim_unicode_whitespace(cut);
  // The trimmed text is a view into cut, so the pointer difference is the number of white space
  // characters dropped in front. An empty result need not point into cut and is handled apart.
  const std::size_t leading = trimmed.empty() ? cut.size() : static_cast<std::size_t>(trimmed.data() - cut.data());
  return {std::u32string{trimmed}, review_utf16_units(chars.substr(0, begin)) + review_utf16_units(cut.substr(0, leading))};
}

}  // namespace

ReviewTranscript::ReviewTranscript(std::span<const storage::TranscriptLine> lines, std::uint64_t time_base_ms)
    : m_lines(lines), m_time_base_ms(time_base_ms) {
  std::vector<std::uint64_t> starts;
  starts.reserve(lines.size());
  for (const auto& line : lines) starts.push_back(normalized_review_time(line.timestamp, time_base_ms));
  std::vector<std::uint64_t> sorted = starts;
  // The sorted copy serves the search for a later start; starts itself stays in line order so that
  // span i belongs to line i.
  if (!std::ranges::is_sorted(sorted)) std::ranges::sort(sorted);
  m_spans.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    LineSpan span{starts[i], starts[i]};
    std::optional<std::uint64_t> end;
    if (lines[i].end_timestamp) end = normalized_review_time(*lines[i].end_timestamp, time_base_ms);
    // An end before the start is treated like a missing one. The search below wants a strictly
    // later start, so lines that start together end together: starts 1000, 1000 and 4000 without
    // ends give 1000 to 4000 twice and the point 4000.
    if (end && *end >= span.start) {
      span.end = *end;
    } else if (const auto later = std::ranges::upper_bound(sorted, span.start); later != sorted.end()) {
      span.end = *later;
    }
    m_spans.push_back(span);
  }
}

std::uint64_t SentenceRegistry::number(const std::string& transcript_id, std::uint64_t start_utf16,
                                       const std::string& text) {
  auto key = std::make_tuple(transcript_id, start_utf16, text);
  if (const auto found = m_index.find(key); found != m_index.end()) return found->second;
  // Entries are appended and never removed, so number n stays at index n - 1, where
  // check_placement looks it up. The offset in the key keeps two equal sentences of one line
  // apart.
  const std::uint64_t position = m_positions.size() + 1;
  m_positions.push_back({transcript_id, text, position, start_utf16});
  m_index.emplace(std::move(key), position);
  return position;
}

std::uint64_t normalized_review_time(std::uint64_t value, std::uint64_t time_base_ms) {
  return value < kAbsoluteTimeFloorMs ? review_saturating_add(time_base_ms, value) : value;
}

std::vector<std::size_t> sampled_reference_indices(std::size_t count) {
  std::vector<std::size_t> indices;
  if (count <= kSampledReferences) {
    for (std::size_t i = 0; i < count; ++i) indices.push_back(i);
    return indices;
  }
  // For count = 10 this gives 0, 1, 2, 3, 5, 6, 7, 9. Beyond eight references the step exceeds 1,
  // so no index repeats.
  for (std::size_t k = 0; k < kSampledReferences; ++k) indices.push_back(k * (count - 1) / (kSampledReferences - 1));
  return indices;
}

ReviewContext build_review_context(std::span<const storage::TranscriptLine> lines,
                                   std::span<const VisualReference> references, std::uint64_t time_base_ms) {
  return build_review_context(ReviewTranscript(lines, time_base_ms), references);
}

ReviewContext build_review_context(const ReviewTranscript& transcript, std::span<const VisualReference> references) {
  ReviewContext context;
  if (references.empty()) return context;
  const auto lines = transcript.lines();
  const auto& spans = transcript.spans();
  const std::uint64_t time_base_ms = transcript.time_base_ms();
  // The characters of a line, decoded when a reference first chooses it.
  std::map<std::size_t, std::u32string> texts;
  const auto chars_of = [&](std::size_t i) -> const std::u32string& {
    auto found = texts.find(i);
    if (found == texts.end()) found = texts.emplace(i, core::utf8_to_code_points(lines[i].text)).first;
    return found->second;
  };

  std::set<std::string> eligible_ids;
  std::set<std::tuple<std::string, std::uint64_t, std::string>> taken;
  nlohmann::json budgets = nlohmann::json::array();
  nlohmann::json speech = nlohmann::json::array();
  std::vector<std::size_t> order;
  for (const std::size_t index : sampled_reference_indices(references.size())) {
    const VisualReference& reference = references[index];
    const std::uint64_t t = reference.speech_timestamp_ms;
    const std::uint64_t low = t < kReviewWindowMs ? 0 : t - kReviewWindowMs;
    const std::uint64_t high = review_saturating_add(t, kReviewWindowMs);
    order.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (spans[i].start <= high && spans[i].end >= low) order.push_back(i);
    }
    // Nearest lines come first because the budget is spent in this order; ties go to the earlier
    // start.
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
      return std::pair{review_distance(spans[a], t), spans[a].start} < std::pair{review_distance(spans[b], t), spans[b].start};
    });
    std::size_t budget = kAssociationCharLimit;
    for (const std::size_t i : order) {
      eligible_ids.insert(lines[i].id);
      // Goes on instead of leaving the loop so that eligible_blocks also counts lines the budget
      // did not reach.
      if (budget == 0) continue;
      const std::u32string& chars = chars_of(i);
      ExcerptCut cut;
      if (chars.size() <= budget) {
        cut.text = chars;
      } else {
        cut = cut_long_line(chars, budget, cut_centre(chars, spans[i], t, reference.transcript_text));
      }
      // Charged before the duplicate test, so a passage shared by two references counts against
      // both: one 400-character line chosen twice shows in the selected_chars of each, but adds
      // 400 to supplied_chars once.
      budget -= std::min(budget, cut.text.size());
      std::string text = core::code_points_to_utf8(cut.text);
      if (!taken.emplace(lines[i].id, cut.source_start_utf16, text).second) continue;
      ExcerptLine excerpt{lines[i], cut.source_start_utf16, spans[i].start, spans[i].end};
      excerpt.line.text = std::move(text);
      context.lines.push_back(std::move(excerpt));
    }
    budgets.push_back({{"timestamp_ms", t}, {"selected_chars", kAssociationCharLimit - budget}});
    speech.push_back({{"text", core::first_code_points(reference.transcript_text, kCapturedSpeechChars)},
                      {"timestamp_ms", t},
                      {"window_start_ms", low},
                      {"window_end_ms", high}});
  }
  // The lines were gathered by nearness, reference by reference; number_review_sentences later
  // numbers them in the order set here.
  std::ranges::stable_sort(context.lines, [&](const ExcerptLine& a, const ExcerptLine& b) {
    return std::pair{normalized_review_time(a.line.timestamp, time_base_ms), a.source_start_utf16} <
           std::pair{normalized_review_time(b.line.timestamp, time_base_ms), b.source_start_utf16};
  });

  std::uint64_t supplied_chars = 0;
  nlohmann::json excerpts = nlohmann::json::array();
  for (const auto& excerpt : context.lines) {
    supplied_chars += core::utf8_to_code_points(excerpt.line.text).size();
    excerpts.push_back({{"id", excerpt.line.id},
                          {"timestamp_ms", excerpt.span_start_ms},
                          {"end_timestamp_ms", excerpt.span_end_ms},
                          {"text", excerpt.line.text},
                          {"source_start_utf16", excerpt.source_start_utf16}});
  }
  context.supplied = {{"window_ms", kReviewWindowMs},
                      {"context_char_limit", kContextCharLimit},
                      {"association_char_limit", kAssociationCharLimit},
                      {"association_budgets", std::move(budgets)},
                      {"eligible_blocks", eligible_ids.size()},
                      {"supplied_chars", supplied_chars},
                      {"captured_speech", std::move(speech)},
                      {"approximate_capture_time_ms", references.front().speech_timestamp_ms},
                      {"transcript", std::move(excerpts)}};
  return context;
}

// Text after the last terminator counts as a sentence too, and a run such as ?! stays with the
// sentence before it, so "Yes. Really?! Fine" gives three.
std::vector<std::uint64_t> number_review_sentences(std::span<const ExcerptLine> lines, SentenceRegistry& registry) {
  std::vector<std::uint64_t> result;
  std::set<std::uint64_t> listed;
  for (const auto& excerpt : lines) {
    const std::u32string chars = core::utf8_to_code_points(excerpt.line.text);
    std::size_t at = 0;
    while (at < chars.size()) {
      while (at < chars.size() && is_sentence_terminator(chars[at])) ++at;  // terminators with no sentence before
      const std::size_t begin = at;
      while (at < chars.size() && !is_sentence_terminator(chars[at])) ++at;
      while (at < chars.size() && is_sentence_terminator(chars[at])) ++at;
      const std::u32string_view match = std::u32string_view{chars}.substr(begin, at - begin);
      const std::u32string_view trimmed = core::trim_unicode_whitespace(match);
      if (trimmed.empty()) continue;
      const std::size_t offset = static_cast<std::size_t>(trimmed.data() - chars.data());
      // The offset is counted in the full line, not in the excerpt: a sentence 6 units into an
      // excerpt that starts at 120 gets 126.
      const std::uint64_t start = excerpt.source_start_utf16 + review_utf16_units(std::u32string_view{chars}.substr(0, offset));
      const std::uint64_t position = registry.number(excerpt.line.id, start, core::code_points_to_utf8(trimmed));
      if (listed.insert(position).second) result.push_back(position);
    }
  }
  return result;
}

}  // namespace quorvil::visual
