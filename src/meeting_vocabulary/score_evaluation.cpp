#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "core/code_points.h"
#include "core/text.h"
#include "core/unicode_case.h"
#include "memory/account_memory.h"
#include "memory/vocabulary_file.h"
#include "meeting_vocabulary/vocabulary_scores.h"
#include "summary/speaker_labels.h"
#include "summary/transcript_passages.h"
#include "vocabulary/correction_text.h"

namespace quorvil::meeting_vocabulary {
namespace {

using memory::ScoredTerm;
using vocabulary::CorrectionNote;

constexpr std::array<std::string_view, 5> kDenials{"not the same", "not related", "different from", "不是", "并非"};
constexpr std::array<std::string_view, 12> kRelations{"same as", "stands for", "also known as", "called", "call me",
                                                      "nickname", "简称", "全称", "又称", "也叫", "就是", "名叫"};

// Equal byte lengths and bytes, ASCII letters folded.
char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool equal_ascii_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return fold_ascii(x) == fold_ascii(y);
         });
}

// The full upper-case mapping of one character (it may become several).
std::u32string upper_case(char32_t c) {
  std::u16string source = core::utf8_to_utf16(core::code_points_to_utf8(std::u32string(1, c)));
  std::u16string upper(source.size() + 4, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strToUpper(reinterpret_cast<UChar*>(upper.data()), static_cast<int32_t>(upper.size()),
                                      reinterpret_cast<const UChar*>(source.data()), static_cast<int32_t>(source.size()),
                                      "", &status);
  if (U_FAILURE(status)) return std::u32string(1, c);
  upper.resize(static_cast<std::size_t>(length));
  return core::utf8_to_code_points(core::utf16_to_utf8(upper));
}

bool contains_any(std::string_view text, std::span<const std::string_view> needles) {
  return std::ranges::any_of(needles, [&](std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

std::size_t character_count(std::string_view text) { return core::utf8_to_code_points(text).size(); }

// The first `limit` characters.
std::string first_characters(std::string_view text, std::size_t limit) {
  std::u32string points = core::utf8_to_code_points(text);
  if (points.size() > limit) points.resize(limit);
  return core::code_points_to_utf8(points);
}

// The text split at runs of Unicode white space and joined with single spaces; ASCII text
// without decoding.
std::string collapsed(std::string_view text) {
  if (std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return memory::entry_key(text);
  }
  std::string out;
  out.reserve(text.size());
  bool pending = false;
  for (char c : text) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out += c;
  }
  return out;
}

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Each line's text after the correction notes. Lines and notes without line breaks are
// corrected in one pass over the joined lines: a line break is no word character, so every
// match, its word boundaries and a correction standing around it stay within their line.
std::vector<std::string> corrected_lines(const std::vector<storage::TranscriptLine>& lines,
                                         const std::vector<CorrectionNote>& notes) {
  const auto has_break = [](std::string_view text) { return text.find('\n') != std::string_view::npos; };
  const bool joinable =
      std::ranges::none_of(lines, [&](const auto& line) { return has_break(line.text); }) &&
      std::ranges::none_of(notes, [&](const auto& note) { return has_break(note.original) || has_break(note.corrected); });
  std::vector<std::string> out;
  out.reserve(lines.size());
  if (!joinable) {
    for (const auto& line : lines) out.push_back(vocabulary::apply_correction_notes_to_text(line.text, notes));
    return out;
  }
  std::string joined;
  for (const auto& line : lines) (joined += line.text) += '\n';
  const std::string corrected = vocabulary::apply_correction_notes_to_text(joined, notes);
  for (std::size_t at = 0, end; (end = corrected.find('\n', at)) != std::string::npos; at = end + 1)
    out.push_back(corrected.substr(at, end - at));
  if (out.size() != lines.size()) {
    out.clear();
    for (const auto& line : lines) out.push_back(vocabulary::apply_correction_notes_to_text(line.text, notes));
  }
  return out;
}

// Texts joined by line breaks (which no collapsed text or spelling holds), searched at once:
// a hit gives the index of the text it lies in.
class JoinedTexts {
 public:
  JoinedTexts() = default;
  JoinedTexts(const JoinedTexts&) = delete;
  JoinedTexts& operator=(const JoinedTexts&) = delete;

  void add(std::string_view text) {
    if (!m_starts.empty()) m_joined += '\n';
    m_starts.push_back(m_joined.size());
    m_joined += text;
  }
  // The first text that holds `needle`, among the texts before `limit`. A needle with a word
  // inside it (with a non-word byte on either side within the needle) can only stand where
  // that word stands in the texts: the rarest such word gives the places to compare.
  std::optional<std::size_t> first(std::string_view needle, std::size_t limit) const {
    if (needle.empty() || limit == 0) return std::nullopt;
    const std::size_t stop_at = limit < m_starts.size() ? m_starts[limit] : m_joined.size();
    if (const auto inner = rarest_inner_word(needle)) {
      if (!inner->places) return std::nullopt;
      for (const std::size_t place : *inner->places) {
        if (place < inner->offset) continue;
        const std::size_t at = place - inner->offset;
        if (at + needle.size() > stop_at) break;
        if (m_joined.compare(at, needle.size(), needle) == 0) return index_of(at);
      }
      return std::nullopt;
    }
    const auto stop = m_joined.begin() + static_cast<std::ptrdiff_t>(stop_at);
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    const auto found = std::search(m_joined.begin(), stop, searcher);
    if (found == stop) return std::nullopt;
    return index_of(static_cast<std::size_t>(found - m_joined.begin()));
  }
  std::size_t size() const { return m_starts.size(); }
  struct InnerWord {
    std::size_t offset = 0;                            // in the needle
    const std::vector<std::size_t>* places = nullptr;  // none: the word is in no text
  };
  // None when the index is not built or the needle has no inner word.
  std::optional<InnerWord> rarest_inner_word(std::string_view needle) const {
    if (m_words.empty()) return std::nullopt;
    std::optional<InnerWord> best;
    for (std::size_t at = 0; at < needle.size();) {
      if (!is_word_byte(needle[at])) {
        ++at;
        continue;
      }
      std::size_t end = at;
      while (end < needle.size() && is_word_byte(needle[end])) ++end;
      if (at > 0 && end < needle.size()) {
        const auto found = m_words.find(needle.substr(at, end - at));
        if (found == m_words.end()) return InnerWord{at, nullptr};
        if (!best || found->second.size() < best->places->size()) best = InnerWord{at, &found->second};
      }
      at = end;
    }
    return best;
  }

  // Where each word (a run of ASCII letters, digits and "_") begins, once all texts are in.
  void index_words() {
    for (std::size_t at = 0; at < m_joined.size();) {
      if (!is_word_byte(m_joined[at])) {
        ++at;
        continue;
      }
      std::size_t end = at;
      while (end < m_joined.size() && is_word_byte(m_joined[end])) ++end;
      m_words[std::string_view(m_joined).substr(at, end - at)].push_back(at);
      at = end;
    }
  }

  // The texts in which `needle` stands as a whole word: no ASCII letter, digit or "_" right
  // before or after it within the text. Such a place begins a word that equals the needle's
  // leading word, so an indexed text is searched through its words.
  void each_whole_word(std::string_view needle, const std::function<void(std::size_t)>& visit) const {
    if (needle.empty()) return;
    const auto try_at = [&](std::size_t at) {
      const std::size_t index = index_of(at);
      const std::size_t end = at + needle.size();
      const std::size_t text_end = index + 1 < m_starts.size() ? m_starts[index + 1] - 1 : m_joined.size();
      if (end > text_end || m_joined.compare(at, needle.size(), needle) != 0) return;
      if (at > m_starts[index] && is_word_byte(m_joined[at - 1])) return;
      if (end < text_end && is_word_byte(m_joined[end])) return;
      visit(index);
    };
    if (!m_words.empty() && is_word_byte(needle.front())) {
      std::size_t lead = 0;
      while (lead < needle.size() && is_word_byte(needle[lead])) ++lead;
      const auto found = m_words.find(needle.substr(0, lead));
      if (found == m_words.end()) return;
      for (const std::size_t at : found->second) try_at(at);
      return;
    }
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    for (auto found = std::search(m_joined.begin(), m_joined.end(), searcher); found != m_joined.end();
         found = std::search(found + 1, m_joined.end(), searcher)) {
      try_at(static_cast<std::size_t>(found - m_joined.begin()));
    }
  }

 private:
  std::size_t index_of(std::size_t at) const {
    return static_cast<std::size_t>(std::upper_bound(m_starts.begin(), m_starts.end(), at) - m_starts.begin()) - 1;
  }
  std::string m_joined;
  std::vector<std::size_t> m_starts;
  // Views into m_joined, which does not change once indexed.
  std::unordered_map<std::string_view, std::vector<std::size_t>> m_words;
};

// The transcript prepared once for all answers: each line collapsed as it is and after the
// correction notes, and its citation passages.
struct Evidence {
  JoinedTexts plain;
  JoinedTexts corrected;
  std::vector<std::size_t> passage_keys;  // equal for passages of the same line and position
  JoinedTexts passages_folded;            // ASCII lower case, to find candidates quickly

  explicit Evidence(const VocabularyScoringContext& context) {
    std::map<std::pair<std::string, std::uint64_t>, std::size_t> keys;
    const auto corrected_texts = corrected_lines(context.transcript, context.correction_notes);
    for (std::size_t i = 0; i < context.transcript.size(); ++i) {
      const auto& line = context.transcript[i];
      plain.add(collapsed(line.text));
      corrected.add(collapsed(corrected_texts[i]));
      for (auto& passage : summary::split_line_into_passages(line)) {
        auto key = keys.try_emplace({passage.line_id, passage.start_utf16}, keys.size()).first->second;
        passage_keys.push_back(key);
        passages_folded.add(core::to_lower_ascii(passage.quote));
      }
    }
    plain.index_words();
    corrected.index_words();
    passages_folded.index_words();
  }

  // The first line that holds the collapsed quote, as it is or corrected.
  std::optional<std::size_t> supporting_line(std::string_view collapsed) const {
    const auto as_is = plain.first(collapsed, plain.size());
    // Only a line before that one can come first.
    const auto after_notes = corrected.first(collapsed, as_is ? *as_is : corrected.size());
    return after_notes ? after_notes : as_is;
  }

  // Distinct passages in which one of the spellings stands as a whole word (ASCII letters
  // compared without case): those in which the notes to the marker change something.
  std::uint64_t passages_mentioning(const std::vector<CorrectionNote>& spellings) const {
    std::set<std::string> folded;
    for (const auto& spelling : spellings) folded.insert(core::to_lower_ascii(spelling.original));
    std::set<std::size_t> counted;
    for (const auto& spelling : folded) {
      passages_folded.each_whole_word(spelling, [&](std::size_t index) { counted.insert(passage_keys[index]); });
    }
    return counted.size();
  }
};

std::set<std::string, std::less<>> previously_known(const std::vector<memory::MemoryEntry>& entries) {
  std::set<std::string, std::less<>> out;
  for (const auto& entry : entries) {
    out.insert(core::to_lower_ascii(entry.term));
    if (entry.provenance)
      for (const auto& alias : entry.provenance->aliases) out.insert(core::to_lower_ascii(alias.term));
  }
  return out;
}

// The aliases whose own quote supports them and says they are the term (or, for a term, that
// are its abbreviation), in answer order; repeated spellings are skipped.
std::vector<memory::MemoryAlias> next_supported_alias(const ScoreAnswer& answer, const Evidence& evidence) {
  std::vector<memory::MemoryAlias> accepted;
  std::set<std::string> seen{core::to_lower_unicode(answer.term)};
  const std::string term_initials = initials_of(answer.term);
  for (const auto& alias : answer.aliases) {
    if (!seen.insert(core::to_lower_unicode(alias.term)).second) continue;
    const std::string quote = collapsed(alias.quote);
    if (!evidence.supporting_line(quote) || !quote_mentions_spelling(quote, alias.term)) continue;
    const std::string lowered = core::to_lower_unicode(quote);
    if (contains_any(lowered, kDenials)) continue;
    const bool abbreviation = answer.kind == memory::MemoryEntryKind::Term && character_count(term_initials) > 1 &&
                              character_count(answer.term) != character_count(alias.term) &&
                              term_initials == initials_of(alias.term);
    if (abbreviation || (quote_mentions_spelling(quote, answer.term) && contains_any(lowered, kRelations)))
      accepted.push_back(alias);
  }
  return accepted;
}

// The spellings that count as the term's occurrences, as notes to the marker.
std::vector<CorrectionNote> vocabulary_match_notes(const ScoreAnswer& answer,
                                                   const std::vector<memory::MemoryAlias>& aliases,
                                                   const std::vector<CorrectionNote>& notes) {
  std::vector<std::string> spellings{answer.term};
  for (const auto& alias : aliases) spellings.push_back(alias.term);
  const std::size_t own = spellings.size();
  for (const auto& note : notes) {
    const bool matches = std::any_of(spellings.begin(), spellings.begin() + static_cast<std::ptrdiff_t>(own),
                                     [&](const std::string& spelling) { return equal_ascii_folded(note.corrected, spelling); });
    if (matches) spellings.push_back(note.original);
  }
  std::vector<CorrectionNote> out;
  for (auto& spelling : spellings) out.push_back(CorrectionNote{std::move(spelling), "__match__", "", {}, {}});
  return out;
}

bool valid_quote(std::string_view quote) {
  return character_count(quote) <= kScoreQuoteLimit && !core::trim_unicode_whitespace(quote).empty();
}
bool in_normal_form(const std::string& term) { return memory::normalize_session_term(term) == term; }

core::Status check_answer(const ScoreAnswer& answer) {
  if (!in_normal_form(answer.term) || !valid_quote(answer.quote)) return core::fail(std::string(kInvalidSpelling));
  if (answer.aliases.size() > kScoreAliasLimit) return core::fail(std::string(kInvalidAlias));
  for (const auto& alias : answer.aliases)
    if (!in_normal_form(alias.term) || !valid_quote(alias.quote)) return core::fail(std::string(kInvalidAlias));
  return {};
}

bool eligible_role(const ScoreAnswer& answer) {
  return (answer.role == "specific_entity" && answer.kind == memory::MemoryEntryKind::Term) ||
         (answer.role == "person" && answer.kind == memory::MemoryEntryKind::Name);
}

struct Judge {
  const VocabularyScoringContext& context;
  const Evidence& evidence;
  const std::set<std::string, std::less<>>& known;
  std::int64_t now_ms;

  ScoredTerm operator()(const ScoreAnswer& answer) const;
};

ScoredTerm Judge::operator()(const ScoreAnswer& answer) const {
  const std::string quote = collapsed(answer.quote);
  const auto line_index = evidence.supporting_line(quote);
  const storage::TranscriptLine* line = line_index ? &context.transcript[*line_index] : nullptr;
  const std::string corrected_quote = vocabulary::apply_correction_notes_to_text(quote, context.correction_notes);
  const bool verified = answer.kind == memory::MemoryEntryKind::Name && context.verified_speakers.contains(answer.term);
  const bool speaker_line = line && verified && line->speaker == answer.term &&
                            !summary::is_placeholder_speaker_label(answer.term);
  const auto aliases = next_supported_alias(answer, evidence);
  const bool previously_saved =
      known.contains(core::to_lower_ascii(answer.term)) ||
      std::ranges::any_of(aliases, [&](const memory::MemoryAlias& alias) {
        return std::ranges::any_of(context.memory_entries,
                                   [&](const memory::MemoryEntry& entry) { return equal_ascii_folded(alias.term, entry.term); });
      });
  const auto passages = evidence.passages_mentioning(vocabulary_match_notes(answer, aliases, context.correction_notes));

  ScoredTerm out;
  out.term = answer.term;
  out.original = answer.term;
  out.kind = answer.kind;
  out.score = answer.score;
  out.role = answer.role;
  out.previously_saved = previously_saved;
  out.transcript_passages = passages;
  if (!line) out.rejection = "unsupported_quote";
  else if (!speaker_line && !quote_mentions_spelling(corrected_quote, answer.term)) out.rejection = "unsupported_term";
  else if (!eligible_role(answer)) out.rejection = "ineligible_role";
  else if (passages < 2 && !previously_saved && !verified) out.rejection = "insufficient_passages";
  if (verified) out.frequency_exemption = "verified_speaker";
  else if (previously_saved) out.frequency_exemption = "existing_memory";

  const auto note = std::ranges::find_if(context.correction_notes, [&](const CorrectionNote& candidate) {
    return candidate.corrected == answer.term && candidate.original != answer.term;
  });
  if (note != context.correction_notes.end()) {
    out.source = memory::MemorySource::Correction;
    out.original = note->original;
  } else {
    out.source = verified ? memory::MemorySource::Speaker : memory::MemorySource::Terminology;
  }
  out.used_from_memory = context.shown_spellings.contains(core::to_lower_unicode(answer.term)) ||
                         (out.source == memory::MemorySource::Correction &&
                          context.shown_spellings.contains(core::to_lower_unicode(out.original)));
  if (line) {
    memory::MemoryOrigin added{memory::MemoryActor::Quorvil,
                               memory::MeetingLocation{context.session_id,
                                                       speaker_line ? memory::MeetingSection::Speaker
                                                                    : memory::MeetingSection::Transcript,
                                                       line->id},
                               now_ms, std::nullopt};
    out.provenance = memory::MemoryProvenance{std::move(added), std::nullopt,
                                              first_characters(corrected_quote, kExampleContextLimit), std::nullopt,
                                              aliases};
  }
  return out;
}

}  // namespace

bool quote_mentions_spelling(std::string_view text, std::string_view spelling) {
  return vocabulary::count_correction_note_changes(text, {CorrectionNote{std::string(spelling), "__alias__", "", {}, {}}}) > 0;
}

std::string initials_of(std::string_view text) {
  std::u32string out;
  std::u32string word;
  const auto flush = [&] {
    if (word.empty()) return;
    std::u32string upper;
    for (char32_t c : word)
      if (u_isupper(static_cast<UChar32>(c))) upper += c;
    if (upper.empty()) {
      upper = upper_case(word.front());
    }
    out += upper;
    word.clear();
  };
  for (char32_t c : core::utf8_to_code_points(text)) {
    if (core::is_unicode_alphanumeric(c)) word += c;
    else flush();
  }
  flush();
  return core::code_points_to_utf8(out);
}

core::Result<memory::Selection> evaluate_vocabulary_scores(const VocabularyScoringContext& context,
                                                           std::string_view answer, std::int64_t now_ms) {
  auto answers = QV_TRY(read_vocabulary_scores_block(answer));
  for (const auto& each : answers) QV_TRY(check_answer(each));
  memory::Selection selection{context.evidence, context.policy, {}};
  if (answers.empty()) return selection;
  const Evidence evidence(context);
  const auto known = previously_known(context.memory_entries);
  const Judge judge{context, evidence, known, now_ms};
  for (const auto& each : answers) selection.terms.push_back(judge(each));
  return selection;
}

}  // namespace quorvil::meeting_vocabulary
