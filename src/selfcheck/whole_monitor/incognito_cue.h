// Whether the incognito passage was really recorded: its audio reached the capture, its words
// a final live line, and a screenshot was tied to that line.
#pragma once

#include <optional>
#include <vector>

#include "visual/visual_references.h"

namespace quorvil::selfcheck {

// Over the references stored for the case's meeting: none while no case record is installed;
// false until at least two screenshots were sampled in incognito, a final live line came after
// it was entered, all four quarters of the passage were captured since then and one reference
// (not a manual one, not one the meeting held before, of a saved image, spoken since, of a live
// line with the same speech time that held "crimson" and "valley", its own text holding both)
// stands for it. True sets the report's incognito flags and keeps a copy of the captured audio.
std::optional<bool> observe_incognito_cue_reference(const std::vector<visual::VisualReference>& references);

}  // namespace quorvil::selfcheck
