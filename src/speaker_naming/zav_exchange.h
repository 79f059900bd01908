// The one request of an automatic speaker naming to the product server's assignment model:
// the pseudonymous evidence document goes out under a fresh request id, and the answer must
// echo that id, name its model and read as a verdict. Every failure is a short outcome code
// ("model_timeout", "model_http_500", ...) that the naming logs as its fall-back category.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "storage/speaker_exchange_records.h"

namespace quorvil::speaker_naming {

inline constexpr std::string_view kZavRoutePath = "/api/speaker-assignment/zav";
inline constexpr std::size_t kZavAnswerLimit = 131072;

struct ZavAnswer {
  std::string model;
  std::vector<storage::Choice> assignments;
  std::optional<std::uint64_t> input_tokens;
  std::optional<std::uint64_t> output_tokens;
  friend bool operator==(const ZavAnswer&, const ZavAnswer&) = default;
};

using ZavResult = core::Result<ZavAnswer>;

// {"request_id":…,"evidence":<the document as it is>}.
std::string zav_request_body(std::string_view request_id, std::string_view evidence_document);

// The answer's checks in order: JSON ("model_body_invalid"), the echoed id
// ("model_request_mismatch"), the model ("model_missing"), the assignments
// ("model_verdict_invalid"); token counts only when they are non-negative integers.
ZavResult read_zav_answer(std::string_view body, std::string_view request_id);

struct ZavOptions {
  std::chrono::milliseconds timeout{12000};  // the whole request
};

// POST to the checked route with the token as bearer authorisation; no redirects, the body
// read in chunks up to kZavAnswerLimit.
core::Task<ZavResult> request_zav_verdict(std::string route_url, std::string token, std::string evidence_document,
                                          ZavOptions options = {});

}  // namespace quorvil::speaker_naming
