/*
 * Calls the speech tool, reads its JSON answer and turns the segments into transcript lines ready
 * to be stored.
 */
#include "workstream/asr_output.h"

#include "core/ids.h"
#include "core/json_read.h"

namespace quorvil::workstream {

// Segments starting at 0 and 4200 give two lines with those timestamps, in segment order. The
// whole transcript text is carried beside them unchanged.
AsrTranscript asr_output_to_transcript_lines(const AsrTranscribeOutput& output) {
  AsrTranscript transcript{{}, output.transcript};
  auto add = [&transcript](std::string text, std::uint64_t start, std::optional<std::string> speaker) {
    storage::TranscriptLine line;
    line.id = core::new_uuid();
    line.text = std::move(text);
    line.timestamp = start;
    line.speaker = std::move(speaker);
    transcript.lines.push_back(std::move(line));
  };
  for (const auto& segment : output.segments) add(segment.text, segment.start_ms, segment.speaker);
  // Without segments the full text still becomes a line, even when it is empty, so the result has
  // at least one line.
  if (output.segments.empty()) add(output.transcript, 0, std::nullopt);
  return transcript;
}

core::Task<core::Result<AsrTranscribeOutput>> run_asr_transcribe_tool(tools::McpServerState& state,
                                                                      std::string audio_source) {
  core::Json arguments = core::Json::object();
  arguments["audioSource"] = std::move(audio_source);
  tools::McpToolResult result = co_await tools::call_tool(state, std::string(kAsrToolName), std::move(arguments));
  const auto content = QV_CO_TRY(tools::tool_call_content(kAsrToolName, std::move(result)));
  auto output = core::read_json<AsrTranscribeOutput>(content);
  if (!output) co_return core::fail("Invalid " + std::string(kAsrToolName) + " response: " + output.error().message);
  co_return std::move(*output);
}

}  // namespace quorvil::workstream
