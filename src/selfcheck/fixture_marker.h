// The marker the UI self-check's fixture page shows and its capture checks look for in the
// frames they take: an 8 by 8 grid of squares, row by row from the top left, square i magenta
// where bit i of the pattern is set and green where it is clear. Bit 0 is set, so the top left
// square is always magenta.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvil::selfcheck {

inline constexpr std::uint64_t kFixtureMarkerPattern = 0x9e3779b97f4a7c15;
inline constexpr int kFixtureMarkerSide = 8;
inline constexpr std::string_view kFixtureMarkerSetColour = "#e900d4";
inline constexpr std::string_view kFixtureMarkerClearColour = "#12d93c";

static_assert((kFixtureMarkerPattern & 1) != 0, "the top left square is the set colour");

constexpr bool fixture_marker_bit(int square) { return ((kFixtureMarkerPattern >> square) & 1) != 0; }

}  // namespace quorvil::selfcheck
