// A timed word of a final transcript update, written short for tables of words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "live_transcription/live_update.h"

namespace quorvil::testing {

inline live_transcription::TimedWord w(std::string text, std::uint64_t start, std::uint64_t end,
                                       std::optional<storage::AudioFrameRange> frames = std::nullopt) {
  return live_transcription::TimedWord{std::move(text), start, end, frames};
}

}  // namespace quorvil::testing
