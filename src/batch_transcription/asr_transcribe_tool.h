// The registry's tool "asr_transcribe": one audio file at a web address transcribed by the
// DashScope client the registry was built with.
#pragma once

#include <memory>
#include <string_view>

#include "batch_transcription/dashscope_client.h"
#include "tools/tool_registry.h"

namespace quorvil::batch_transcription {

inline constexpr std::string_view kAsrTranscribeToolName = "asr_transcribe";

// {"audioSource","language","provider"} (the last two are read and not used) to
// {"durationMs","language","segments":[{"endMs","speaker","startMs","text"}],"transcript"},
// "speaker" only for a segment that has one. "Invalid input: {}" when the arguments do not
// read, "Transcription failed: {}" with the client's text.
std::shared_ptr<tools::McpTool> make_asr_transcribe_tool(std::shared_ptr<const DashScopeClient> client);

}  // namespace quorvil::batch_transcription
