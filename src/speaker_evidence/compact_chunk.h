// The compact source chunk of a clock journal: up to 256 spans as positional JSON tuples in
// the one deflated entry "source" of a zip archive, base64 in the row {"sourceChunk": text};
// its writer (the clock worker's) and its strict decoder, with the check of a span's source
// facts that the journal reader shares.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/archive_clock_writer.h"
#include "core/error.h"
#include "observation/source_records.h"

namespace quorvil::speaker_evidence {

inline constexpr std::size_t kChunkSpanLimit = 256;
inline constexpr std::size_t kChunkJsonLimit = 524288;
inline constexpr std::size_t kChunkTextLimit = 786432;

// One span as the clock worker journals it: the pipeline's observation with the worker's own
// uncertainty texts appended.
using PendingSpan = capture::ArchiveObservation;

// The row's line without its newline, or "compact source chunk size", "compact source
// encoding", "compact source chunk resource limit", "compact source compression".
core::Result<std::string> encode_compact_chunk(std::span<const PendingSpan> spans);

using observation::ClockInterval;
using observation::DecodedSpan;
using observation::FactsInput;
using observation::FactsSignal;
using observation::FactsWindow;
using observation::JournalSourceFacts;

// The spans of one chunk text, or one of the fourteen "compact source ..." / "invalid compact
// ..." texts.
core::Result<std::vector<DecodedSpan>> decode_compact_chunk(std::string_view chunk, std::uint32_t sample_rate);

// Facts covering a span of `span_frames` frames in windows of sample_rate / 50.
bool validate_source_facts(const JournalSourceFacts& facts, std::uint64_t span_frames, std::uint32_t sample_rate);

}  // namespace quorvil::speaker_evidence
