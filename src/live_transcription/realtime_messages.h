// The realtime service takes its whole configuration from the query of the websocket
// address; the program only ever sends it audio messages and commits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "capture/audio_pipeline_error.h"

namespace quorvil::live_transcription {

inline constexpr const char* kDefaultRealtimeModel = "scribe_v2_realtime";

capture::PipelineResult<std::string> build_realtime_url(std::string_view address, std::string_view model,
                                                        std::string_view language, std::uint32_t sample_rate,
                                                        const std::optional<std::string>& token);

// application/x-www-form-urlencoded.
std::string form_encode(std::string_view text);

// Compact, keys in alphabetical order.
std::string audio_message(std::span<const std::uint8_t> pcm, std::uint32_t sample_rate);
std::string commit_message(std::uint32_t sample_rate);

}  // namespace quorvil::live_transcription
