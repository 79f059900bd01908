// How the recording checks recognise their speech: the level of 16 kHz mono 16-bit PCM in
// millionths of full scale, the quarters of a reference utterance's loudness envelope found at
// one offset of the captured audio, and the fixture's keywords in a text.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quorvil::selfcheck::recording {

using KeywordSet = std::array<std::string_view, 3>;
inline constexpr KeywordSet kSyntheticKeywords = {"budget", "friday", "recap"};
inline constexpr KeywordSet kHumanKeywords = {"violet", "harbor", "lanterns"};

// 180 seconds of 100-millisecond frames: the captured audio the mounted check searches.
inline constexpr std::uint64_t kRecordingQuarterHorizon = 1800;

// The root mean square of the whole samples' levels times 1,000,000, rounded half away from
// zero; 0 without a whole sample.
std::uint64_t level_microunits(std::string_view pcm);

// 0 to 4. Zero unless the reference holds at least 4 s and the capture more whole frames than
// the reference but at most `max_frames`.
int count_speech_quarters(std::string_view reference, std::string_view captured, std::uint64_t max_frames);

// How many of the set's words occur anywhere in the Unicode-lower-cased text.
int count_fixture_keywords(std::string_view text, const KeywordSet& set);

}  // namespace quorvil::selfcheck::recording
