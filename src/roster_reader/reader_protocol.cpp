/*
 * Turns requests and replies into single JSON lines and back. Writing works from the outside in:
 * the envelope's version, sequence and token come first, then the operation name or the response
 * object. Reading parses the whole line into a tree, fills the envelope's first three fields and
 * passes the fourth value on to be read as an operation or a response. The name tables tie both
 * directions together, since their positions are used as variant and enum numbers, and a reading
 * step that fails passes its error up through `QV_TRY`.
 */
#include "roster_reader/reader_protocol.h"

#include <fmt/format.h>

#include "core/json_read.h"
#include "core/json_string_bytes.h"
#include "core/json_tree.h"
#include "observation/observation_reading.h"
#include "observation/strict_fields.h"

namespace quorvil::roster_reader {
namespace {

using core::JsonNode;
using NodeKind = JsonNode::Kind;

constexpr std::array<std::string_view, 4> kRequestKeys = {"version", "sequence", "token", "operation"};
constexpr std::array<std::string_view, 4> kReplyKeys = {"version", "sequence", "token", "response"};
constexpr std::array<std::string_view, 1> kProgressKeys = {"progress"};
constexpr std::array<std::string_view, 2> kHelloKeys = {"adapter", "qualified"};
constexpr std::array<std::string_view, 1> kScanKeys = {"result"};
constexpr std::array<std::string_view, 2> kCapturedScanKeys = {"result", "diagnostic"};

// The variant's index picks the name, so `kResponseKinds` must keep the order of `Response`'s
// alternatives. A stopped response matches none of the branches and is written as
// {"kind":"stopped"}.
void write_response(const Response& response, std::string& out) {
  out += R"({"kind":)";
  core::append_json_string(out, kResponseKinds[response.index()]);
  if (const auto* progress = std::get_if<ProgressResponse>(&response)) {
    out += R"(,"progress":)";
    write_worker_progress(progress->progress, out);
  } else if (const auto* hello = std::get_if<HelloResponse>(&response)) {
    out += R"(,"adapter":)";
    core::append_json_string(out, hello->adapter);
    out += hello->qualified ? R"(,"qualified":true)" : R"(,"qualified":false)";
  } else if (const auto* scan = std::get_if<ScanResponse>(&response)) {
    out += R"(,"result":)";
    observation::write_teams_scan(scan->result, out);
  } else if (const auto* captured = std::get_if<CapturedScanResponse>(&response)) {
    out += R"(,"result":)";
    observation::write_teams_scan(captured->result, out);
    out += R"(,"diagnostic":)";
    write_diagnostic_capture(captured->diagnostic, out);
  }
  out += '}';
}

void write_reply(const Reply& reply, std::string& out) {
  out += fmt::format(R"({{"version":{},"sequence":{},"token":)", reply.version, reply.sequence);
  core::append_json_string(out, reply.token);
  out += R"(,"response":)";
  write_response(reply.response, out);
  out += '}';
}

// The number is read at 64 bits and checked before it is narrowed: 256 is an error here, where the
// cast alone would turn it into version 0.
core::Result<std::uint8_t> read_version(const JsonNode& node) {
  auto value = QV_TRY(core::node_u64(node));
  if (value > 0xff) return std::unexpected(core::invalid_value(fmt::format("integer `{}`", value), "u8"));
  return static_cast<std::uint8_t>(value);
}

// The three keys a request and a reply share, read into `out`; answers the fourth's value.
template <class Envelope>
core::Result<const JsonNode*> read_envelope(const JsonNode& node, std::string_view what,
                                            std::span<const std::string_view> keys, Envelope& out) {
  if (node.kind != NodeKind::Object && node.kind != NodeKind::Array) {
    return std::unexpected(core::invalid_node_type(node, what));
  }
  // The fields are used by position, in the order of `keys`, so both envelope key tables must
  // begin with version, sequence and token and end with the value that differs.
  auto f = QV_TRY(observation::fields_of(node, node.elements, node.kind == NodeKind::Array, what, keys, keys.size()));
  out.version = QV_TRY(read_version(*f[0]));
  out.sequence = QV_TRY(core::node_u64(*f[1]));
  out.token = QV_TRY(core::node_string(*f[2]));
  // The answer is a pointer, so the caller must keep the parsed tree alive while it reads through
  // it; `read_request` and `read_reply` both hold it in a local.
  return f[3];
}

core::Result<Response> read_response(const JsonNode& node) {
  // The tag is taken out here and `rest` holds what remains. `tagged.variant` is a position in
  // `kResponseKinds`, and the case numbers below follow that order.
  auto tagged =
      QV_TRY(observation::split_tag(node, "kind", "Response", kResponseKinds, observation::TagForm::NameOnly));
  const auto& rest = tagged.rest;
  auto fields = [&](std::string_view variant, std::span<const std::string_view> keys) {
    return observation::fields_of(rest, rest.elements, tagged.from_array,
                                  fmt::format("struct variant Response::{}", variant), keys, keys.size());
  };
  switch (tagged.variant) {
    case 0: {
      auto f = QV_TRY(fields("Progress", kProgressKeys));
      return Response(ProgressResponse{QV_TRY(read_worker_progress(*f[0]))});
    }
    case 1: {
      auto f = QV_TRY(fields("Hello", kHelloKeys));
      HelloResponse out;
      out.adapter = QV_TRY(core::node_string(*f[0]));
      out.qualified = QV_TRY(core::node_bool(*f[1]));
      return Response(std::move(out));
    }
    case 2: {
      auto f = QV_TRY(fields("Scan", kScanKeys));
      return Response(ScanResponse{QV_TRY(observation::read_teams_scan(*f[0]))});
    }
    case 3: {
      auto f = QV_TRY(fields("CapturedScan", kCapturedScanKeys));
      CapturedScanResponse out;
      out.result = QV_TRY(observation::read_teams_scan(*f[0]));
      out.diagnostic = QV_TRY(read_diagnostic_capture(*f[1]));
      return Response(std::move(out));
    }
    // Position 4, "stopped", lands here. It never asks for its fields, which is why additional
    // keys cause no error.
    default:
      return Response(StoppedResponse{});
  }
}

}  // namespace

// The reply is taken by value, so replacing its diagnostic below leaves the caller's own object as
// it was if it passed a copy.
std::optional<std::string> encode_reader_message(Reply reply) {
  std::string frame;
  write_reply(reply, frame);
  // The size is measured before the line feed is added, hence `>=`: JSON of 262,143 bytes makes a
  // frame of exactly 262,144, while JSON of 262,144 bytes is already one too long.
  if (frame.size() >= kFrameByteLimit) {
    auto* captured = std::get_if<CapturedScanResponse>(&reply.response);
    if (!captured) return std::nullopt;
    captured->diagnostic = DiagnosticUnavailable{std::string(kTransportByteLimit)};
    // `write_reply` appends, so the first attempt has to be emptied out before the shorter reply
    // is written.
    frame.clear();
    write_reply(reply, frame);
    if (frame.size() >= kFrameByteLimit) return std::nullopt;
  }
  frame += '\n';
  return frame;
}

std::string encode_request(const Request& request) {
  std::string frame = fmt::format(R"({{"version":{},"sequence":{},"token":)", request.version, request.sequence);
  core::append_json_string(frame, request.token);
  frame += R"(,"operation":)";
  core::append_json_string(frame, kOperationNames[static_cast<std::size_t>(request.operation)]);
  frame += "}\n";
  return frame;
}

core::Result<Request> read_request(std::string_view line) {
  auto node = QV_TRY(core::parse_json_tree(line));
  Request out;
  const JsonNode& operation = *QV_TRY(read_envelope(node, "struct Request", kRequestKeys, out));
  // The word's position is cast straight to `Operation`, so `kOperationNames` must follow the
  // enumerators: "capture_scan" is at 2, the value of `CaptureScan`.
  out.operation = static_cast<Operation>(QV_TRY(observation::enum_word(operation, kOperationNames)));
  return out;
}

core::Result<Reply> read_reply(std::string_view line) {
  auto node = QV_TRY(core::parse_json_tree(line));
  Reply out;
  // The inner call runs first and fills version, sequence and token, so a bad envelope is reported
  // before a bad response.
  out.response = QV_TRY(read_response(*QV_TRY(read_envelope(node, "struct Reply", kReplyKeys, out))));
  return out;
}

// Upper-case digits are refused, so a given value has just one accepted spelling.
bool is_request_token(std::string_view token) {
  if (token.size() != 32) return false;
  for (char c : token) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace quorvil::roster_reader
