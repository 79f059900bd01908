// How the chat check reads every JSON answer of its agent server it relies on: a successful
// status, a body of at most 4 MiB (refused before reading when the answer announces more, and
// while reading whatever it announced), and JSON.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/net/http_client.h"
#include "core/runtime.h"

namespace quorvil::selfcheck::chat {

inline constexpr std::size_t kSidecarBodyLimit = 4'194'304;

// One answer's body as it arrives.
class SidecarBody {
 public:
  // "sidecar_http_failed" for a status outside 200..299; "sidecar_body_too_large" when the
  // announced length (the Content-Length value) is a number above the limit.
  static core::Result<SidecarBody> open(int status, const std::optional<std::string>& announced_length);

  // "sidecar_body_too_large" when the body would grow above the limit.
  core::Status add(std::string_view chunk);
  // "sidecar_body_invalid" when the body is not JSON.
  core::Result<core::Json> parse() const;

 private:
  SidecarBody() = default;
  std::string m_bytes;
};

// The answer's JSON; the codes of SidecarBody and "sidecar_body_failed" when reading fails.
core::Task<core::Result<core::Json>> read_sidecar_json(core::net::HttpStream response);

}  // namespace quorvil::selfcheck::chat
