/*
 * Sends one evidence document to the assignment model and turns the reply into a ZavAnswer or a
 * short failure code. request_zav_verdict makes the request id, builds the body around the
 * document, collects the streamed reply under a size limit and passes it to read_zav_answer with
 * the same id. The building and reading functions do no network work, so they can be used on plain
 * text alone.
 */
#include "speaker_naming/zav_exchange.h"

#include "core/ids.h"
#include "core/json_tree.h"
#include "speaker_naming/answer_members.h"
#include "core/net/http_client.h"
#include "storage/speaker_assignment_writing.h"

namespace quorvil::speaker_naming {
namespace {

using core::JsonNode;

// A missing usage object, a missing member or an unfit number gives nothing, and the answer is
// still accepted without the count.
std::optional<std::uint64_t> token_count(const JsonNode* usage, std::string_view key) {
  if (!usage || usage->kind != JsonNode::Kind::Object) return std::nullopt;
  const JsonNode* count = find_member(*usage, key);
  if (!count) return std::nullopt;
  auto value = core::node_u64(*count);
  if (!value) return std::nullopt;
  return *value;
}

// The verdict the answer carries beside its other members: {"assignments": …} (an empty
// object when it has none).
JsonNode verdict_of(const JsonNode& answer) {
  JsonNode verdict;
  verdict.kind = JsonNode::Kind::Object;
  // Members such as "model" and "usage" are not copied, so read_verdict sees nothing but the
  // assignments.
  if (const JsonNode* assignments = find_member(answer, "assignments")) {
    verdict.members.emplace_back("assignments", *assignments);
  }
  return verdict;
}

// This covers failures while the stream is opened; one that comes later, between chunks, ends as
// "model_read_failed" whatever its cause.
std::string send_failure_code(const core::Error& error) {
  return error.code == core::net::kErrorTimeout ? "model_timeout" : "model_transport_failed";
}

}  // namespace

std::string zav_request_body(std::string_view request_id, std::string_view evidence_document) {
  std::string out;
  storage::JsonTokenWriter writer(out, storage::JsonLayout::Compact);
  writer.open_object();
  writer.key("request_id");
  writer.string(request_id);
  writer.key("evidence");
  // The document is appended as raw text, not as a string token, so it must already be one
  // complete JSON value or the whole body stops being JSON.
  out += evidence_document;
  writer.close_object();
  return out;
}

ZavResult read_zav_answer(std::string_view body, std::string_view request_id) {
  auto root = core::parse_json_tree(body);
  if (!root) return core::fail("model_body_invalid");
  // A reply of [] is valid JSON but cannot echo an id, so it counts as a mismatch and not as an
  // invalid body.
  if (root->kind != JsonNode::Kind::Object) return core::fail("model_request_mismatch");
  const JsonNode* echoed = find_member(*root, "request_id");
  if (!echoed || echoed->kind != JsonNode::Kind::String || echoed->text != request_id) {
    return core::fail("model_request_mismatch");
  }
  const JsonNode* model = find_member(*root, "model");
  if (!model || model->kind != JsonNode::Kind::String || model->text.empty()) return core::fail("model_missing");
  auto verdict = storage::read_verdict(verdict_of(*root));
  if (!verdict) return core::fail("model_verdict_invalid");
  const JsonNode* usage = find_member(*root, "usage");
  return ZavAnswer{model->text, std::move(verdict->assignments), token_count(usage, "input_tokens"),
                   token_count(usage, "output_tokens")};
}

core::Task<ZavResult> request_zav_verdict(std::string route_url, std::string token, std::string evidence_document,
                                          ZavOptions options) {
  const std::string request_id = core::new_uuid();
  core::net::HttpClientOptions client_options;
  // Without redirects the bearer token is not carried on to an address the caller did not pass in.
  client_options.max_redirects = 0;
  client_options.timeout = options.timeout;
  auto client = core::net::HttpClient::build(client_options);
  if (!client) co_return core::fail("http_unavailable");
  core::net::HttpRequest request;
  request.method = "POST";
  request.url = std::move(route_url);
  request.header("Authorization", "Bearer " + token).header("Content-Type", "application/json");
  request.body = zav_request_body(request_id, evidence_document);
  request.timeout = options.timeout;
  auto opened = co_await (*client)->open_stream(std::move(request));
  if (!opened) co_return core::fail(send_failure_code(opened.error()));
  core::net::HttpStream stream = std::move(*opened);
  // The status is judged before any of the body is read: a 404 ends as "model_http_404" even if
  // the server sent an explanation.
  if (stream.status() < 200 || stream.status() > 299) co_return core::fail("model_http_" + std::to_string(stream.status()));
  std::string body;
  while (true) {
    auto chunk = co_await stream.next();
    if (!chunk) co_return core::fail("model_read_failed");
    // A chunk without a value marks the end of the stream; an error was already handled above.
    if (!*chunk) break;
    // The size is checked before appending, so body never exceeds 131072 bytes: with 131000 held,
    // a chunk of 72 still fits and one of 73 fails.
    if (body.size() + (*chunk)->size() > kZavAnswerLimit) co_return core::fail("model_output_too_large");
    body += **chunk;
  }
  co_return read_zav_answer(body, request_id);
}

}  // namespace quorvil::speaker_naming
