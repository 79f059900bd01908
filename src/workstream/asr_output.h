// The in-process speech tool "asr_transcribe" as the audio pipeline calls it: its answer read
// as a transcript with timed segments, and made into the meeting's transcript lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"
#include "core/runtime.h"
#include "storage/transcript_line.h"
#include "tools/tool_registry.h"

namespace quorvil::workstream {

inline constexpr std::string_view kAsrToolName = "asr_transcribe";

struct TranscriptSegmentOutput {
  std::string text;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;  // read, not stored
  std::optional<std::string> speaker;

  static constexpr auto fields() {
    return core::record<TranscriptSegmentOutput>(
               "TranscriptSegmentOutput", core::field("text", &TranscriptSegmentOutput::text),
               core::field("startMs", &TranscriptSegmentOutput::start_ms),
               core::field("endMs", &TranscriptSegmentOutput::end_ms),
               core::field("speaker", &TranscriptSegmentOutput::speaker))
        .or_sequence();
  }
};

struct AsrTranscribeOutput {
  std::string transcript;
  std::vector<TranscriptSegmentOutput> segments;
  std::string language;
  std::uint64_t duration_ms = 0;

  static constexpr auto fields() {
    return core::record<AsrTranscribeOutput>("AsrTranscribeOutput",
                                             core::field("transcript", &AsrTranscribeOutput::transcript),
                                             core::field("segments", &AsrTranscribeOutput::segments),
                                             core::field("language", &AsrTranscribeOutput::language),
                                             core::field("durationMs", &AsrTranscribeOutput::duration_ms))
        .or_sequence();
  }
};

struct AsrTranscript {
  std::vector<storage::TranscriptLine> lines;
  std::string text;  // the tool's whole transcript, not the joined lines
};

// One line per segment (fresh id, its text, its start as the timestamp, its speaker), or one
// line of the whole transcript at 0 when there are no segments.
AsrTranscript asr_output_to_transcript_lines(const AsrTranscribeOutput& output);

// Calls the tool with {"audioSource": <wav path>} while holding the registry. Fails with the
// tool call's message, or "Invalid asr_transcribe response: <reader's message>".
core::Task<core::Result<AsrTranscribeOutput>> run_asr_transcribe_tool(tools::McpServerState& state,
                                                                      std::string audio_source);

}  // namespace quorvil::workstream
