// The conversation between the application and its participant reader child: one compact JSON
// object per line in each direction, at most 262,144 bytes with the line feed. The application
// sends a `Request`; the reader answers with progress replies and then one final `Reply`, each
// carrying the request's sequence and token.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.h"
#include "observation/observation_records.h"
#include "roster_reader/reader_progress.h"

namespace quorvil::roster_reader {

inline constexpr std::size_t kFrameByteLimit = 262144;  // a frame with its line feed
inline constexpr std::size_t kProgressRepliesPerRequest = 2048;
inline constexpr std::uint8_t kProtocolVersion = 1;

enum class Operation : std::uint8_t { Hello, Scan, CaptureScan, Stop };
inline constexpr std::array<std::string_view, 4> kOperationNames = {"hello", "scan", "capture_scan", "stop"};

struct Request {
  std::uint8_t version = kProtocolVersion;
  std::uint64_t sequence = 0;
  std::string token;  // 32 lowercase hexadecimal digits
  Operation operation = Operation::Hello;
  bool operator==(const Request&) const = default;
};

struct ProgressResponse {
  WorkerProgress progress;
  bool operator==(const ProgressResponse&) const = default;
};
struct HelloResponse {
  std::string adapter;
  bool qualified = false;
  bool operator==(const HelloResponse&) const = default;
};
struct ScanResponse {
  observation::TeamsScan result;
  bool operator==(const ScanResponse&) const = default;
};
struct CapturedScanResponse {
  observation::TeamsScan result;
  DiagnosticCapture diagnostic;
  bool operator==(const CapturedScanResponse&) const = default;
};
struct StoppedResponse {
  bool operator==(const StoppedResponse&) const = default;
};
using Response = std::variant<ProgressResponse, HelloResponse, ScanResponse, CapturedScanResponse, StoppedResponse>;
inline constexpr std::array<std::string_view, 5> kResponseKinds = {"progress", "hello", "scan", "captured_scan",
                                                                   "stopped"};

struct Reply {
  std::uint8_t version = kProtocolVersion;
  std::uint64_t sequence = 0;
  std::string token;
  Response response;
  bool operator==(const Reply&) const = default;
};

// The reply as one frame (its JSON and a line feed). A captured scan whose JSON is 262,144
// bytes or more is written again with its diagnostic replaced by the unavailable state and
// reason "transport_byte_limit"; nothing comes back when the JSON still does not fit.
std::optional<std::string> encode_reader_message(Reply reply);

// The request as one frame: {"version","sequence","token","operation"} and a line feed.
std::string encode_request(const Request& request);

// One frame's line (with or without its line feed) read as a request or a reply: an object of
// exactly the four keys, or an array of the four values in key order. The reply's response is
// tagged by "kind" (a name, anywhere in the object, or the first element of an array); a
// stopped response ignores any other keys. Only the form is checked here: version, sequence
// and token are the caller's to judge.
core::Result<Request> read_request(std::string_view line);
core::Result<Reply> read_reply(std::string_view line);

// 32 characters, each 0-9 or a-f.
bool is_request_token(std::string_view token);

}  // namespace quorvil::roster_reader
