/*
 * Exposes audio transcription as a callable tool: JSON arguments are read into a typed input, the
 * audio source goes to the shared client, and the transcript comes back as JSON. The advertised
 * schema and the record that parses the arguments spell the same three keys separately, so
 * renaming a key in one needs the same change in the other. Unreadable arguments and a failed
 * transcription both become failed tool results, told apart by their text prefix.
 */
#include "batch_transcription/asr_transcribe_tool.h"

#include "core/json_read.h"
#include "core/record.h"

namespace quorvil::batch_transcription {
namespace {

struct AsrTranscribeInput {
  std::string audio_source;
  std::optional<std::string> language;
  std::optional<std::string> provider;

  static constexpr auto fields() {
    return core::record<AsrTranscribeInput>("AsrTranscribeInput",
                                            core::field("audioSource", &AsrTranscribeInput::audio_source),
                                            core::field("language", &AsrTranscribeInput::language),
                                            core::field("provider", &AsrTranscribeInput::provider));
  }
};

core::Json property(std::string_view description) {
  return core::Json{{"description", std::string(description)}, {"type", "string"}};
}

tools::McpToolDefinition asr_transcribe_definition() {
  core::Json properties = core::Json::object();
  properties["audioSource"] = property("Path to audio file or session ID");
  properties["language"] = property("Language hint (e.g., 'en', 'zh')");
  properties["provider"] = property("ASR provider (funasr, whisper, azure)");
  core::Json schema = core::Json::object();
  schema["properties"] = std::move(properties);
  // Only the audio source is required; the other two keys map to optional members, so leaving them
  // out matches the schema.
  schema["required"] = core::Json::array({"audioSource"});
  schema["type"] = "object";
  return {std::string(kAsrTranscribeToolName), "Transcribe audio to text using ASR service", std::move(schema)};
}

// Keys in ascending byte order.
core::Json transcript_output(const AsrTranscript& transcript) {
  // Created as an explicit array so that a transcript without segments yields [] rather than null.
  core::Json segments = core::Json::array();
  for (const auto& segment : transcript.segments) {
    core::Json item = core::Json::object();
    item["endMs"] = segment.end_ms;
    if (segment.speaker) item["speaker"] = *segment.speaker;
    item["startMs"] = segment.start_ms;
    item["text"] = segment.text;
    segments.push_back(std::move(item));
  }
  core::Json output = core::Json::object();
  output["durationMs"] = transcript.duration_ms;
  output["language"] = transcript.language;
  output["segments"] = std::move(segments);
  output["transcript"] = transcript.text;
  return output;
}

class AsrTranscribeTool final : public tools::McpTool {
 public:
  // The definition is built once here and kept as a member, because definition() hands out a
  // reference that must last as long as the tool.
  explicit AsrTranscribeTool(std::shared_ptr<const DashScopeClient> client)
      : m_definition(asr_transcribe_definition()), m_client(std::move(client)) {}

  const tools::McpToolDefinition& definition() const override { return m_definition; }

  // The tool has to outlive the returned task, since the client is reached through the member
  // pointer. Arguments that do not read end the call before the client is contacted.
  core::Task<tools::McpToolResult> call(core::Json arguments) override {
    auto input = core::read_json<AsrTranscribeInput>(arguments);
    if (!input) co_return tools::McpToolResult::failed("Invalid input: " + input.error().message);
    auto transcript = co_await m_client->transcribe(std::move(input->audio_source));
    if (!transcript) co_return tools::McpToolResult::failed("Transcription failed: " + transcript.error().display());
    co_return tools::McpToolResult::ok(transcript_output(*transcript));
  }

 private:
  tools::McpToolDefinition m_definition;
  std::shared_ptr<const DashScopeClient> m_client;
};

}  // namespace

std::shared_ptr<tools::McpTool> make_asr_transcribe_tool(std::shared_ptr<const DashScopeClient> client) {
  return std::make_shared<AsrTranscribeTool>(std::move(client));
}

}  // namespace quorvil::batch_transcription
