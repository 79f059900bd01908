/*
 * Builds the temporary-token request and turns its reply into a `TemporaryToken` or a pipeline
 * error. The error kind matters to callers: exhausted credit is told apart from transport trouble,
 * because the session stops reconnecting on the former and retries on the latter.
 */
#include "live_transcription/live_asr_config.h"

#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/json_depth.h"
#include "core/unicode_case.h"

namespace quorvil::live_transcription {
namespace {

using capture::AudioPipelineError;
using Kind = AudioPipelineError::Kind;

std::unexpected<AudioPipelineError> transport(std::string message) {
  return std::unexpected(AudioPipelineError::of(Kind::AsrTransport, std::move(message)));
}

// 0 stands for no usable id: `read_token_reply` keeps values above 0 alone. An unsigned number
// beyond the signed range is caught before the conversion could wrap it to a negative one.
std::int64_t read_reservation(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return 0;
    return value.get<std::int64_t>();
  }
  return 0;
}

std::uint32_t read_seconds(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<std::uint32_t>(value.get<std::int64_t>());
  return 0;
}

}  // namespace

std::string token_request_address(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return fmt::format("{}/api/elevenlabs/token", base);
}

std::string token_request_body(std::string_view model) { return nlohmann::json{{"model_name", model}}.dump(); }

capture::PipelineResult<TemporaryToken> read_token_reply(long status, std::string_view body) {
  // Parsed before the status is looked at, so an error reply that is not JSON is reported as a
  // parse failure.
  auto parsed = core::parse_json_bounded<nlohmann::json>(body);
  if (!parsed) return transport(fmt::format("temp token response parse: {}", parsed.error().message));
  nlohmann::json reply = std::move(*parsed);
  // Gives null for a missing key and for a reply that is no object. The pointer leads into
  // `reply`, so it is valid while that lives.
  auto field = [&](const char* key) -> const nlohmann::json* {
    if (!reply.is_object()) return nullptr;
    auto it = reply.find(key);
    return it == reply.end() ? nullptr : &*it;
  };
  if (status < 200 || status > 299) {
    const auto* error = field("error");
    const std::string message = error && error->is_string() ? error->get<std::string>() : "unknown";
    // 402 means missing credit whatever its text; 403 does so when the text speaks of quota, and
    // is otherwise a transport error.
    if (status == 402 || (status == 403 && is_quota_exhausted_error(message)))
      return std::unexpected(AudioPipelineError::of(Kind::AsrInsufficientCredit, message));
    return transport(fmt::format("temp token server error ({}): {}", status, message));
  }
  const auto* token = field("token");
  if (!token || !token->is_string() || token->get_ref<const std::string&>().empty())
    return transport("temp token response missing token");
  TemporaryToken out;
  out.token = token->get<std::string>();
  // A missing or unusable reservation does not fail the token; the connection then has nothing to
  // settle.
  if (const auto* id = field("reservation_id")) {
    const std::int64_t value = read_reservation(*id);
    if (value > 0) out.reservation = value;
  }
  if (const auto* seconds = field("reserve_seconds")) out.reserved_seconds = read_seconds(*seconds);
  return out;
}

bool is_quota_exhausted_error(std::string_view text) {
  // The Chinese phrases are matched as they stand; the English ones below are matched in lower
  // case, so "Insufficient Quota" is found too.
  if (text.find("预扣费额度失败") != std::string_view::npos || text.find("用户额度不足") != std::string_view::npos)
    return true;
  const std::string lower = core::to_lower_unicode(text);
  for (std::string_view needle : {"insufficient_user_quota", "insufficient user quota", "insufficient quota", "quota insufficient"})
    if (lower.find(needle) != std::string::npos) return true;
  return false;
}

bool key_has_control_character(std::string_view key) {
  // `unsigned char` matters: where `char` is signed, bytes from 128 up would be negative and match
  // `c <= 8`.
  for (unsigned char c : key)
    if ((c <= 8) || (c >= 10 && c <= 31) || c == 127) return true;
  return false;
}

}  // namespace quorvil::live_transcription
