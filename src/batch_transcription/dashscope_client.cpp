/*
 * Runs one remote transcription as a straight sequence of submit, status queries and download,
 * ending at the first failure with an AsrError whose kind tells which sort of step went wrong. The
 * submit answer supplies the task id for the queries, the finished task supplies the document's
 * address, and transcript_of reduces that document to plain text and segments. Progress lives in
 * local variables of the coroutine, so concurrent calls share only the options and the HTTP
 * client. No request is sent again after it fails; repeated queries only wait for a task that is
 * still pending or running.
 */
#include "batch_transcription/dashscope_client.h"

#include <fmt/format.h>

#include <filesystem>

#include "agent/agent_http.h"
#include "core/net/url.h"
#include "core/text.h"
#include "batch_transcription/batch_stt_client.h"
#include "batch_transcription/dashscope_records.h"

namespace quorvil::batch_transcription {
namespace {

using Outcome = std::expected<AsrTranscript, AsrError>;
using AsrKind = AsrError::Kind;

std::unexpected<AsrError> asr_error(AsrKind kind, std::string text) { return std::unexpected(AsrError{kind, std::move(text)}); }

// The task id as one path segment: escaped, and never "." or "..".
std::string task_segment(std::string_view task_id) {
  std::string segment = agent::percent_encode(task_id);
  // Ids made only of one or two dots are special path segments, so they are spelled out: ".."
  // becomes "%2E%2E". Other ids keep the escaped form.
  if (segment == "." || segment == "..") {
    std::string dots;
    for (std::size_t i = 0; i < segment.size(); ++i) dots += "%2E";
    return dots;
  }
  return segment;
}

// Makes an absent request id visible in the message: abc reads Some("abc"), a missing one None.
std::string optional_display(const std::optional<std::string>& value) {
  return value ? fmt::format("Some(\"{}\")", *value) : std::string("None");
}

AsrTranscript transcript_of(const DashScopeTranscription& document, const std::optional<std::string>& language) {
  AsrTranscript out;
  // A document without transcripts is a valid empty result, not an error: empty text, no segments,
  // duration 0.
  if (!document.transcripts || document.transcripts->empty()) {
    out.language = "unknown";
    return out;
  }
  const DashScopeChannel& channel = document.transcripts->front();
  const std::uint64_t duration = channel.content_duration_ms.value_or(0);
  out.text = channel.text;
  out.duration_ms = duration;
  // The configured setting is returned whole, so "zh,en" stays "zh,en"; "zh" stands in when none
  // was configured.
  out.language = language.value_or("zh");
  // Without sentences the full text becomes one segment from 0 to the channel's duration, so a
  // reader of the segments still gets the text.
  if (channel.sentences.empty()) {
    out.segments.push_back(AsrSegment{channel.text, 0, duration, std::nullopt});
    return out;
  }
  // Missing times fall back to the channel's bounds: with a duration of 5000, a sentence beginning
  // at 1200 without an end gives 1200 to 5000.
  for (const auto& sentence : channel.sentences) {
    out.segments.push_back(
        AsrSegment{sentence.text, sentence.begin_time.value_or(0), sentence.end_time.value_or(duration), std::nullopt});
  }
  return out;
}

}  // namespace

std::string AsrError::display() const {
  // There is no default label, so a compiler can warn when a new kind lacks its case. Timeout is
  // the one kind that leaves out the text.
  switch (kind) {
    case AsrKind::InvalidAudio: return "Invalid audio: " + text;
    case AsrKind::Api: return "API error: " + text;
    case AsrKind::Authentication: return "Authentication failed: " + text;
    case AsrKind::UnsupportedFormat: return "Unsupported format: " + text;
    case AsrKind::Transcription: return "Transcription failed: " + text;
    case AsrKind::Network: return "Network error: " + text;
    case AsrKind::Timeout: return "Request timed out";
    case AsrKind::InvalidConfig: return "Invalid configuration: " + text;
    case AsrKind::Other: return "Error: " + text;
  }
  return "Error: " + text;
}

std::vector<std::string> dashscope_language_hints(std::string_view setting) {
  std::vector<std::string> hints;
  std::size_t from = 0;
  while (true) {
    const auto comma = setting.find(',', from);
    // "zh, en," gives "zh", "en" and an empty hint, and an empty setting gives one empty hint.
    // After a trailing comma `from` equals the length, which substr accepts as an empty piece.
    hints.emplace_back(core::trim(setting.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from)));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  return hints;
}

core::Result<std::shared_ptr<DashScopeClient>> DashScopeClient::create(DashScopeOptions options) {
  core::net::HttpClientOptions http;
  http.timeout = kDashScopeRequestLimit;
  http.connect_timeout = std::chrono::milliseconds(0);
  auto client = core::net::HttpClient::build(http);
  if (!client) return std::unexpected(client.error());
  // The constructor is private, out of reach of std::make_shared, so the object is created here
  // with new.
  return std::shared_ptr<DashScopeClient>(new DashScopeClient(std::move(options), std::move(*client)));
}

// The source is taken by value so that it outlives the suspensions. The coroutine also reads
// members after them, so the caller must keep the client alive until the task ends.
core::Task<Outcome> DashScopeClient::transcribe(std::string source) const {
  // A source that is not a web address ends here without any request; the file check only selects
  // which error is reported.
  if (!core::net::is_web_address(source)) {
    std::error_code ec;
    (void)std::filesystem::status(source, ec);
    if (ec) co_return asr_error(AsrKind::InvalidAudio, "Audio file not found: " + source);
    co_return asr_error(AsrKind::Other, std::string(kDashScopeLocalFileRefused));
  }
  // Without a language setting the hints stay absent, which is distinct from the list holding one
  // empty string that an empty setting produces.
  std::optional<std::vector<std::string>> hints;
  if (m_options.language) hints = dashscope_language_hints(*m_options.language);
  const std::string bearer = "Bearer " + m_options.api_key;

  core::net::HttpRequest submit;
  submit.method = "POST";
  submit.url = m_options.base_url + std::string(kDashScopeSubmitPath);
  submit.header("Authorization", bearer);
  submit.header("Content-Type", "application/json");
  // Asks for an asynchronous task: the answer then carries a task id to query instead of the
  // transcript.
  submit.header("X-DashScope-Async", "enable");
  submit.body = dashscope_submit_body(kDashScopeModel, source, hints);
  auto submitted = co_await m_http->send(std::move(submit));
  if (!submitted) co_return asr_error(AsrKind::Network, "Submit task failed: " + describe_http_error(submitted.error()));
  // Only 401 is told apart by its HTTP status. Other answers go to the parser, where an error body
  // is reported through its code and message.
  if (submitted->status == 401) co_return asr_error(AsrKind::Authentication, "Invalid API key: " + submitted->body);
  auto answer = read_dashscope_submit_response(submitted->body);
  if (!answer) co_return asr_error(AsrKind::Api, "Parse submit response: " + answer.error().message);
  // The service's error code is looked at before the output, so its own explanation is preferred
  // to "No output".
  if (answer->code) co_return asr_error(AsrKind::Api, fmt::format("{}: {}", *answer->code, answer->message.value_or("")));
  if (!answer->output) co_return asr_error(AsrKind::Api, "No output in submit response");
  if (answer->output->task_status == "FAILED") {
    co_return asr_error(AsrKind::Transcription,
                        fmt::format("Task immediately failed (request_id: {})", optional_display(answer->request_id)));
  }
  const std::string task_id = answer->output->task_id;
  const std::string task_url = m_options.base_url + std::string(kDashScopeTaskPath) + "/" + task_segment(task_id);

  std::optional<DashScopeTaskOutput> finished;
  // Setting `finished` is what ends the loop early. With 120 queries and a one-second pause, the
  // 119 pauses alone allow the task about two minutes, plus the time the requests take.
  for (int query = 1; query <= kDashScopeMaxQueries && !finished; ++query) {
    if (query > 1) co_await core::sleep_for(m_options.query_pause);
    core::net::HttpRequest poll;
    poll.url = task_url;
    poll.header("Authorization", bearer);
    auto polled = co_await m_http->send(std::move(poll));
    if (!polled) co_return asr_error(AsrKind::Network, "Poll task failed: " + describe_http_error(polled.error()));
    auto status = read_dashscope_task_response(polled->body);
    if (!status) co_return asr_error(AsrKind::Api, "Parse poll response: " + status.error().message);
    if (status->code) co_return asr_error(AsrKind::Api, fmt::format("{}: {}", *status->code, status->message.value_or("")));
    if (!status->output) co_return asr_error(AsrKind::Api, "No output in poll response");
    const std::string& state = status->output->task_status;
    if (state == "PENDING" || state == "RUNNING") continue;
    if (state == "SUCCEEDED") {
      // `state` refers into the output moved away here, so it must not be read after this line;
      // the continue goes straight to the loop's test.
      finished = std::move(status->output);
      continue;
    }
    if (state == "FAILED") co_return asr_error(AsrKind::Transcription, fmt::format("Task {} failed", task_id));
    co_return asr_error(AsrKind::Api, "Unexpected task status: " + state);
  }
  // Reached when the last query still found the task pending or running. It is reported as a
  // Transcription error naming the task, not as kind Timeout, whose display would drop that text.
  if (!finished) {
    co_return asr_error(AsrKind::Transcription,
                        fmt::format("Task {} timed out after {} attempts", task_id, kDashScopeMaxQueries));
  }

  if (!finished->results || finished->results->empty()) {
    co_return asr_error(AsrKind::Transcription, "No results in completed task");
  }
  // One source was submitted, so only the first result is read.
  const DashScopeTaskResult& result = finished->results->front();
  // A subtask can report failure even though the task itself ended as SUCCEEDED. With neither code
  // nor message the text is "FAILED: unknown error".
  if (result.subtask_status == "FAILED") {
    co_return asr_error(AsrKind::Transcription, fmt::format("{}: {}", result.code.value_or("FAILED"),
                                                         result.message.value_or("unknown error")));
  }
  if (!result.transcription_url) co_return asr_error(AsrKind::Transcription, "No transcription_url");
  // The address comes from the service's answer: the HTTP client follows only http and https
  // addresses (redirects included), and the download carries no key.
  core::net::HttpRequest download;
  download.url = *result.transcription_url;
  auto fetched = co_await m_http->send(std::move(download));
  if (!fetched) {
    co_return asr_error(AsrKind::Network, "Fetch transcription result: " + describe_http_error(fetched.error()));
  }
  auto document = read_dashscope_transcription(fetched->body);
  if (!document) co_return asr_error(AsrKind::Api, "Parse transcription result: " + document.error().message);
  co_return transcript_of(*document, m_options.language);
}

}  // namespace quorvil::batch_transcription
