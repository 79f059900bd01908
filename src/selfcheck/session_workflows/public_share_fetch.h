// The calendar and sharing check's read of one share as an anonymous visitor reads it: no
// token, its own client, the product server's public address only, 20 seconds, 64 KiB.
#pragma once

#include <optional>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"

namespace quorvil::selfcheck::session_workflows {

inline constexpr std::size_t kPublicBodyLimit = 65'536;

struct PublicShareAnswer {
  int status = 0;
  // The parsed body of a 2xx answer; none for any other status.
  std::optional<core::Json> body;
};

// GET <base>/api/public/shares/<id>, where the configured base must be the build's own product
// server address as exact text. Codes: "workflows_share_invalid", "workflows_server_unavailable",
// "workflows_server_changed", "workflows_public_client_failed", "workflows_public_get_failed",
// "workflows_public_response_too_large", "workflows_public_json_invalid".
core::Task<core::Result<PublicShareAnswer>> fetch_public_share(std::string share_id);

}  // namespace quorvil::selfcheck::session_workflows
