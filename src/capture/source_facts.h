// How loud each source was in every 20 ms window of a processed pair, and what is uncertain
// about the pair's timing: the speaker evidence the processing loop sends to the archive
// clock once per pair.
#pragma once

#include <span>

#include "capture/archive_clock.h"
#include "capture/capture_chunk.h"

namespace quorvil::capture {

inline constexpr std::size_t kMaxFactWindows = 256;

struct PairFacts {
  SourceFacts facts;
  SideInterval microphone;
  SideInterval loopback;
  std::vector<std::string_view> labels;
};

// Over the two sides as resampled (not yet filtered or padded); a null side is absent.
PairFacts measure_source_facts(const CaptureChunk* microphone, const CaptureChunk* system, bool microphone_enabled,
                               bool system_enabled, MonoInstant origin);

// The same with each side's interval already known (the processing loop's stream ticks).
PairFacts measure_source_facts(const CaptureChunk* microphone, const CaptureChunk* system, bool microphone_enabled,
                               bool system_enabled, SideInterval microphone_interval, SideInterval system_interval);

// Fills microphoneAfterProcessing of each window from the filtered microphone samples.
void measure_after_processing(SourceFacts& facts, std::span<const float> filtered_microphone);

}  // namespace quorvil::capture
