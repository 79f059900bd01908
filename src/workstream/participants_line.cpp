/*
 * Ranks a meeting's speakers by speaking time and puts the resulting list into the summary in
 * place of the placeholder line. Transcript lines are first gathered per lower-case name, after
 * the clean-up has mapped or rejected the name, and each speaker's spans are then reduced to one
 * total. Names that only the clean-up knows follow the speakers. The insertion falls back to
 * dropping the placeholder whenever no list can be built.
 */
#include "workstream/participants_line.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/unicode_case.h"
#include "summary/passage_text.h"
#include "summary/reference_tags.h"
#include "workstream/markdown_lines.h"
#include "workstream/unified_reply.h"

namespace quorvil::workstream {
namespace {

using Span = std::pair<std::uint64_t, std::uint64_t>;

struct Speaker {
  std::string name;
  std::vector<Span> spans;
};

// Sorting by start lets one pass count overlaps once: spans 0-10, 5-15 and 20-25 add 10, 5 and 5,
// giving 20.
std::uint64_t union_length(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end());
  std::uint64_t total = 0;
  std::uint64_t covered_to = 0;
  bool any = false;
  for (const auto& [start, end] : spans) {
    const std::uint64_t from = any ? std::max(start, covered_to) : start;
    if (end > from) total += end - from;
    covered_to = any ? std::max(covered_to, end) : end;
    any = true;
  }
  return total;
}

}  // namespace

std::optional<summary::ParticipantList> build_participant_list(const std::vector<storage::TranscriptLine>& lines,
                                                               const ParticipantCleanup& cleanup) {
  std::map<std::string, std::optional<std::string>> cleaned_by_lower;
  // Of labels that differ only in letter case, the first in the map's byte order decides.
  for (const auto& [label, name] : cleanup.names_by_label) cleaned_by_lower.try_emplace(core::to_lower_unicode(label), name);

  summary::ParticipantList list;
  std::map<std::string, Speaker> speakers;  // by the lower-case attendee name
  for (const auto& line : lines) {
    if (!line.speaker_identity || summary::is_blank(line.text)) continue;
    // Recorded before the name is checked, so the identity stays in the list even when its name is
    // blank or marked as no person.
    list.identities.insert(*line.speaker_identity);
    std::string name = line.speaker.value_or("");
    if (const auto cleaned = cleaned_by_lower.find(core::to_lower_unicode(name)); cleaned != cleaned_by_lower.end()) {
      if (!cleaned->second) continue;
      name = *cleaned->second;
    }
    if (summary::is_blank(name)) continue;
    // The first spelling met is the one shown; later lines with the same lower-case name only add
    // spans.
    Speaker& speaker = speakers.try_emplace(core::to_lower_unicode(name), Speaker{name, {}}).first->second;
    // A missing end, or one before the start, becomes the start. The span then has length zero,
    // but the speaker still counts as having spoken.
    speaker.spans.emplace_back(line.timestamp, std::max(line.timestamp, line.end_timestamp.value_or(line.timestamp)));
  }
  std::vector<std::pair<std::uint64_t, std::string>> spoken;
  for (auto& [lower, speaker] : speakers) spoken.emplace_back(union_length(std::move(speaker.spans)), speaker.name);
  std::sort(spoken.begin(), spoken.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  for (auto& [time, name] : spoken) list.attendees.push_back(std::move(name));
  for (const auto& name : cleanup.cleaned_names) {
    if (!speakers.contains(core::to_lower_unicode(name))) list.attendees.push_back(name);
  }
  if (list.attendees.empty()) return std::nullopt;
  list.cleaned_labels = cleanup.names_by_label;
  return list;
}

std::string insert_participants_line(std::string_view summary, const summary::Language& language,
                                     const std::vector<storage::TranscriptLine>& lines,
                                     const std::optional<ParticipantCleanup>& cleanup, bool template_has_text) {
  if (!template_has_text || !cleanup) return drop_participants_placeholder(summary);
  const auto list = build_participant_list(lines, *cleanup);
  if (!list) return drop_participants_placeholder(summary);
  const std::string block = language.headings.participants + "\n\n" + summary::participants_reference_tag(*list);
  std::string out;
  out.reserve(summary.size() + block.size());
  std::size_t start = 0;
  while (start < summary.size()) {
    std::size_t end = summary.find('\n', start);
    // The line keeps its line break, so copied lines come out byte for byte.
    end = end == std::string_view::npos ? summary.size() : end + 1;
    const std::string_view line = summary.substr(start, end - start);
    start = end;
    if (!is_placeholder_line(line, kParticipantsPlaceholder)) {
      out.append(line);
      continue;
    }
    out.append(block);
    // The block carries no final line break, so the replaced line's own ending is put back, and a
    // last line without one stays without.
    if (line.ends_with('\n')) out.append(line.ends_with("\r\n") ? "\r\n" : "\n");
  }
  return out;
}

}  // namespace quorvil::workstream
