// How loud each source was in every 20 ms window of a processed pair, and what is uncertain
// about the pair's timing: the speaker evidence the processing loop sends to the archive
// clock once per pair.
#pragma once

#include <span>

#include "capture/archive_clock_writer.h"
#include "capture/capture_chunk.h"

namespace quorvil::capture {

inline constexpr std::size_t kMaxFactWindows = 256;

struct PairFacts {
  SourceFacts facts;
  SideInterval microphone;
  SideInterval loopback;
  std::vector<std::string_view> labels;
};

// Over the two sides as resampled (not yet filtered or padded), a null side absent, and
// microphoneAfterProcessing of each window from the filtered (and padded) microphone samples
// when they are given.
PairFacts measure_source_facts(const CaptureChunk* microphone, const CaptureChunk* system, bool microphone_enabled,
                               bool system_enabled, MonoInstant origin, std::span<const float> filtered_microphone = {});

// The same with each side's interval already known (the processing loop's stream ticks).
PairFacts measure_source_facts(const CaptureChunk* microphone, const CaptureChunk* system, bool microphone_enabled,
                               bool system_enabled, SideInterval microphone_interval, SideInterval system_interval,
                               std::span<const float> filtered_microphone = {});

}  // namespace quorvil::capture
