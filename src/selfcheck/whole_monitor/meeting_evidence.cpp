#include "selfcheck/whole_monitor/meeting_evidence.h"

#include <algorithm>
#include <array>

#include "sealed_case/whole_monitor_case.h"

namespace quorvil::selfcheck {
namespace {

constexpr std::array<std::string_view, 4> kCueWords = {"cobalt", "meadow", "crimson", "valley"};

bool is_manual_reference(const visual::VisualReference& reference) {
  return reference.transcript_id.starts_with("manual:");
}

}  // namespace

std::vector<std::string_view> transcript_line_texts(const std::vector<storage::TranscriptLine>& lines) {
  std::vector<std::string_view> texts;
  texts.reserve(lines.size());
  for (const auto& line : lines) texts.emplace_back(line.text);
  return texts;
}

bool missing_cue_word(std::string_view text) {
  return std::ranges::any_of(kCueWords, [&](std::string_view word) { return text.find(word) == std::string_view::npos; });
}

bool has_manual_reference(const std::vector<visual::VisualReference>& references) {
  return std::ranges::any_of(references, is_manual_reference);
}

bool has_incognito_cue_reference(const std::vector<visual::VisualReference>& references) {
  return std::ranges::any_of(references, [](const visual::VisualReference& reference) {
    return !is_manual_reference(reference) && sealed_case::holds_incognito_cues(reference.transcript_text);
  });
}

std::optional<visual::VisualReference> find_representative_reference(
    const std::vector<visual::VisualReference>& references, const std::optional<sealed_case::Proof>& expected_proof,
    const std::set<std::string>& saved_images) {
  for (const auto& reference : references) {
    if (is_manual_reference(reference)) continue;
    const bool proved = expected_proof ? reference.transcript_id == expected_proof->image_transcript_id &&
                                             reference.image_file == expected_proof->image_file
                                       : saved_images.contains(reference.image_file);
    if (proved && sealed_case::holds_incognito_cues(reference.transcript_text)) return reference;
  }
  return std::nullopt;
}

}  // namespace quorvil::selfcheck
