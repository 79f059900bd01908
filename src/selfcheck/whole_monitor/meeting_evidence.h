// The questions the whole-monitor case's stored-meeting proof asks of the saved transcript and
// screenshots: whether every spoken cue word arrived ("cobalt" and "meadow" before incognito,
// "crimson" and "valley" during it), whether a manual screenshot and one of the incognito part
// are there, and which reference stands for the incognito part. Tests are byte-wise; the cue
// words are looked for in the full Unicode lower-case form of a text.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sealed_case/whole_monitor_proof.h"
#include "storage/transcript_line.h"
#include "visual/visual_references.h"

namespace quorvil::selfcheck {

// The lines' texts in line order, as views into the lines.
std::vector<std::string_view> transcript_line_texts(const std::vector<storage::TranscriptLine>& lines);

// True when one of the four cue words is not in `text` (already joined and lower-cased).
bool missing_cue_word(std::string_view text);

// A reference whose transcript id begins "manual:".
bool has_manual_reference(const std::vector<visual::VisualReference>& references);
// A reference other than a manual one whose text holds "crimson" and "valley".
bool has_incognito_cue_reference(const std::vector<visual::VisualReference>& references);

// The first reference, in stored order, that is not manual, holds both incognito cue words and
// is the expected proof's (its transcript id and image file) or, without one, is among the
// saved images (none when that set is empty).
std::optional<visual::VisualReference> find_representative_reference(
    const std::vector<visual::VisualReference>& references, const std::optional<sealed_case::Proof>& expected_proof,
    const std::set<std::string>& saved_images);

}  // namespace quorvil::selfcheck
