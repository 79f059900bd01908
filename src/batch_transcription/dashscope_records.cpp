/*
 * Builds the submission body for a file transcription job and turns the service's three kinds of
 * JSON answer into typed records. Each public reader parses the text into a tree, picks out the
 * known keys of the top record and hands nested nodes to the small readers above it. The helpers
 * share one convention: a member is found by its position in a key table, and the first failure
 * ends the whole read through QV_TRY. Several members are read only to check their type and are
 * then dropped, so a malformed value there still rejects the document.
 */
#include "batch_transcription/dashscope_records.h"

#include <nlohmann/json.hpp>

#include <array>
#include <limits>
#include <span>

#include "core/json.h"
#include "core/json_read.h"
#include "core/json_tree.h"

namespace quorvil::batch_transcription {
namespace {

using core::JsonNode;
using Members = std::vector<const JsonNode*>;

// The members of a record by its keys; other keys are skipped.
core::Result<Members> members_of(const JsonNode& node, std::string_view name, std::span<const std::string_view> keys) {
  // The result holds one pointer per entry of keys, in the same order, and a null pointer where
  // the key is absent. The callers index it by position.
  return core::record_members(node, name, keys, core::UnknownMembers::Skipped);
}

// An absent key and a null value both count as absent.
const JsonNode* present(const JsonNode* node) { return node && node->kind != JsonNode::Kind::Null ? node : nullptr; }

// Only a missing key fails here. A key that is there with a null value passes, and the typed read
// that follows has to judge it.
core::Status require(const JsonNode* node, std::string_view key) {
  if (!node) return std::unexpected(core::missing_field(key));
  return core::ok();
}

// Absent and null give an empty optional, while a value of another kind is an error and not an
// empty result.
core::Result<std::optional<std::string>> optional_string(const JsonNode* node) {
  if (!present(node)) return std::optional<std::string>{};
  return std::optional<std::string>(QV_TRY(core::node_string(*node)));
}

// Follows the same rule as optional_string, with node_u64 judging the number.
core::Result<std::optional<std::uint64_t>> optional_u64(const JsonNode* node) {
  if (!present(node)) return std::optional<std::uint64_t>{};
  return std::optional<std::uint64_t>(QV_TRY(core::node_u64(*node)));
}

// Keeps "no list" apart from "empty list": absent or null gives an empty optional, and [] gives an
// optional holding an empty vector. One element that read refuses fails the whole list, so no
// partial list is returned.
template <class T, class Read>
core::Result<std::optional<std::vector<T>>> optional_list(const JsonNode* node, Read read) {
  if (!present(node)) return std::optional<std::vector<T>>{};
  auto elements = QV_TRY(core::node_array(*node));
  std::vector<T> out;
  for (const auto& element : elements) out.push_back(QV_TRY(read(element)));
  return std::optional<std::vector<T>>(std::move(out));
}

// The order of names in each table below is part of the code, because the readers use fixed
// indexes. In kTaskResultKeys, for example, found[1] is transcription_url and found[3] is code.
// Adding a key anywhere but at the end means renumbering the reader that uses the table.
constexpr std::array<std::string_view, 2> kSubmitOutputKeys = {"task_id", "task_status"};
constexpr std::array<std::string_view, 4> kSubmitKeys = {"output", "request_id", "code", "message"};
constexpr std::array<std::string_view, 5> kTaskResultKeys = {"file_url", "transcription_url", "subtask_status", "code",
                                                             "message"};
constexpr std::array<std::string_view, 5> kTaskOutputKeys = {"task_id", "task_status", "submit_time", "end_time",
                                                             "results"};
constexpr std::array<std::string_view, 1> kUsageKeys = {"duration"};
constexpr std::array<std::string_view, 5> kTaskKeys = {"output", "usage", "request_id", "code", "message"};
constexpr std::array<std::string_view, 3> kSentenceKeys = {"begin_time", "end_time", "text"};
constexpr std::array<std::string_view, 4> kChannelKeys = {"channel_id", "content_duration_in_milliseconds", "text",
                                                          "sentences"};
constexpr std::array<std::string_view, 2> kTranscriptionKeys = {"file_url", "transcripts"};

core::Result<DashScopeSubmitOutput> read_submit_output(const JsonNode& node) {
  auto found = QV_TRY(members_of(node, "SubmitOutput", kSubmitOutputKeys));
  // Both keys are checked before either pointer is followed, since found holds a null pointer for
  // an absent key.
  QV_TRY(require(found[0], "task_id"));
  QV_TRY(require(found[1], "task_status"));
  // The braces fix the order of evaluation from left to right, so with two bad values the error is
  // the one for task_id.
  return DashScopeSubmitOutput{QV_TRY(core::node_string(*found[0])), QV_TRY(core::node_string(*found[1]))};
}

core::Result<DashScopeTaskResult> read_task_result(const JsonNode& node) {
  auto found = QV_TRY(members_of(node, "TaskResult", kTaskResultKeys));
  // file_url is checked and dropped: a number there fails the record, yet a correct value is not
  // kept.
  QV_TRY(optional_string(found[0]));
  DashScopeTaskResult out;
  out.transcription_url = QV_TRY(optional_string(found[1]));
  out.subtask_status = QV_TRY(optional_string(found[2]));
  out.code = QV_TRY(optional_string(found[3]));
  out.message = QV_TRY(optional_string(found[4]));
  return out;
}

core::Result<DashScopeTaskOutput> read_task_output(const JsonNode& node) {
  auto found = QV_TRY(members_of(node, "TaskQueryOutput", kTaskOutputKeys));
  QV_TRY(require(found[0], "task_id"));
  QV_TRY(require(found[1], "task_status"));
  DashScopeTaskOutput out;
  out.task_id = QV_TRY(core::node_string(*found[0]));
  out.task_status = QV_TRY(core::node_string(*found[1]));
  // submit_time and end_time are checked as optional strings and not kept in the record.
  QV_TRY(optional_string(found[2]));
  QV_TRY(optional_string(found[3]));
  // results stays empty when the key is absent or null, so callers can tell that from a task with
  // zero results.
  out.results = QV_TRY(optional_list<DashScopeTaskResult>(found[4], read_task_result));
  return out;
}

// Returns only a status, because the duration is checked and nothing of it is stored.
core::Status read_usage(const JsonNode& node) {
  auto found = QV_TRY(members_of(node, "Usage", kUsageKeys));
  QV_TRY(optional_u64(found[0]));
  return core::ok();
}

core::Result<DashScopeSentence> read_sentence(const JsonNode& node) {
  auto found = QV_TRY(members_of(node, "SentenceResult", kSentenceKeys));
  // text is the only required member. Checking it first means that a missing text is reported even
  // when begin_time is malformed too.
  QV_TRY(require(found[2], "text"));
  DashScopeSentence out;
  out.begin_time = QV_TRY(optional_u64(found[0]));
  out.end_time = QV_TRY(optional_u64(found[1]));
  out.text = QV_TRY(core::node_string(*found[2]));
  return out;
}

core::Result<DashScopeChannel> read_channel(const JsonNode& node) {
  auto found = QV_TRY(members_of(node, "TranscriptChannel", kChannelKeys));
  QV_TRY(require(found[2], "text"));
  // channel_id may be absent or null. Otherwise it must be readable as a 32-bit unsigned number,
  // though the value itself is not kept.
  if (present(found[0])) QV_TRY(core::node_u32(*found[0]));
  DashScopeChannel out;
  out.content_duration_ms = QV_TRY(optional_u64(found[1]));
  out.text = QV_TRY(core::node_string(*found[2]));
  // Absent means no sentences; when present (null included) it must be a list.
  if (found[3]) {
    // This tests the bare pointer, not present(), which is how a null reaches node_array here.
    auto sentences = QV_TRY(core::node_array(*found[3]));
    for (const auto& sentence : sentences) out.sentences.push_back(QV_TRY(read_sentence(sentence)));
  }
  return out;
}

}  // namespace

std::string dashscope_submit_body(std::string_view model, std::string_view file_url,
                                  const std::optional<std::vector<std::string>>& language_hints) {
  core::Json body = core::Json::object();
  body["model"] = model;
  // The inner array call keeps file_urls a list even though one address is sent. The doubled
  // braces make an object with a single pair.
  body["input"] = core::Json{{"file_urls", core::Json::array({file_url})}};
  // Hints that are given but empty still write "parameters" with an empty list; only an absent
  // optional leaves the key out.
  if (language_hints) body["parameters"] = core::Json{{"language_hints", *language_hints}};
  return body.dump();
}

core::Result<DashScopeSubmitResponse> read_dashscope_submit_response(std::string_view text) {
  // The tree stays in this local for the whole function because found holds pointers to its nodes.
  auto node = QV_TRY(core::parse_json_tree(text));
  auto found = QV_TRY(members_of(node, "SubmitTaskResponse", kSubmitKeys));
  DashScopeSubmitResponse out;
  // A null output counts as absent, so an answer that carries only code and message can be read.
  // An output object without task_id or task_status fails the whole answer.
  if (present(found[0])) out.output = QV_TRY(read_submit_output(*found[0]));
  out.request_id = QV_TRY(optional_string(found[1]));
  out.code = QV_TRY(optional_string(found[2]));
  out.message = QV_TRY(optional_string(found[3]));
  return out;
}

core::Result<DashScopeTaskResponse> read_dashscope_task_response(std::string_view text) {
  auto node = QV_TRY(core::parse_json_tree(text));
  auto found = QV_TRY(members_of(node, "TaskQueryResponse", kTaskKeys));
  DashScopeTaskResponse out;
  if (present(found[0])) out.output = QV_TRY(read_task_output(*found[0]));
  // usage and request_id are checked for type only, and neither reaches the returned record.
  if (present(found[1])) QV_TRY(read_usage(*found[1]));
  QV_TRY(optional_string(found[2]));
  out.code = QV_TRY(optional_string(found[3]));
  out.message = QV_TRY(optional_string(found[4]));
  return out;
}

core::Result<DashScopeTranscription> read_dashscope_transcription(std::string_view text) {
  auto node = QV_TRY(core::parse_json_tree(text));
  auto found = QV_TRY(members_of(node, "TranscriptionResult", kTranscriptionKeys));
  QV_TRY(optional_string(found[0]));
  DashScopeTranscription out;
  // Leaves transcripts empty for an absent or null key; a list is read channel by channel, each
  // with its own sentences.
  out.transcripts = QV_TRY(optional_list<DashScopeChannel>(found[1], read_channel));
  return out;
}

}  // namespace quorvil::batch_transcription
