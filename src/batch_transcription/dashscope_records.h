// The JSON records exchanged with the DashScope file transcription service: the submission
// body written, and the three documents read (the submission answer, a task status answer and
// the transcription document a finished task points to). Reading is strict about the keys it
// knows (required keys present, no key twice, values of the right kind, unsigned numbers
// whole and not negative) and skips every other key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvil::batch_transcription {

// Compact JSON: {"model", "input": {"file_urls": [url]}} and, with hints,
// "parameters": {"language_hints": [...]}.
std::string dashscope_submit_body(std::string_view model, std::string_view file_url,
                                  const std::optional<std::vector<std::string>>& language_hints);

struct DashScopeSubmitOutput {
  std::string task_id;
  std::string task_status;
};

struct DashScopeSubmitResponse {
  std::optional<DashScopeSubmitOutput> output;
  std::optional<std::string> request_id;
  std::optional<std::string> code;
  std::optional<std::string> message;
};

struct DashScopeTaskResult {
  std::optional<std::string> transcription_url;
  std::optional<std::string> subtask_status;
  std::optional<std::string> code;
  std::optional<std::string> message;
};

struct DashScopeTaskOutput {
  std::string task_id;
  std::string task_status;
  std::optional<std::vector<DashScopeTaskResult>> results;
};

struct DashScopeTaskResponse {
  std::optional<DashScopeTaskOutput> output;
  std::optional<std::string> code;
  std::optional<std::string> message;
};

struct DashScopeSentence {
  std::optional<std::uint64_t> begin_time;
  std::optional<std::uint64_t> end_time;
  std::string text;
};

struct DashScopeChannel {
  std::optional<std::uint64_t> content_duration_ms;
  std::string text;
  std::vector<DashScopeSentence> sentences;
};

struct DashScopeTranscription {
  std::optional<std::vector<DashScopeChannel>> transcripts;
};

// Errors carry the reader's message.
core::Result<DashScopeSubmitResponse> read_dashscope_submit_response(std::string_view text);
core::Result<DashScopeTaskResponse> read_dashscope_task_response(std::string_view text);
core::Result<DashScopeTranscription> read_dashscope_transcription(std::string_view text);

}  // namespace quorvil::batch_transcription
