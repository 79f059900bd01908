// `sharing_request`: every share-link and delivery operation of the front end as one
// authenticated request to the product server, answered with the server's JSON unchanged.
// The account the front end names must still be signed in, an id must be a UUID, and a
// delivery's package is checked and written again by the package writer before it leaves.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/auth_state.h"
#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"

namespace quorvil::sharing_commands {

inline constexpr std::string_view kInvalidShareId = "Invalid share ID";
inline constexpr std::string_view kMissingPackage = "Missing session package";
inline constexpr std::string_view kStaleSummary =
    "The transcript changed. Regenerate the summary before sharing this session.";
inline constexpr std::string_view kUnsupportedOperation = "Unsupported sharing operation";

struct SharingCall {
  std::string method;
  std::string path;
  std::optional<core::Json> body;
};

// The request an operation makes, or kUnsupportedOperation (an unknown name, or an
// operation that addresses one share or delivery without an id).
core::Result<SharingCall> sharing_call(std::string_view operation, std::string_view id, std::optional<core::Json> body);

// The body of "createDelivery" with its `package` read, checked and written again.
core::Result<core::Json> checked_delivery_body(std::optional<core::Json> body);

core::Task<core::Result<core::Json>> sharing_request(std::string operation, std::optional<std::string> id,
                                                     std::optional<core::Json> body, std::int64_t expectedUserId,
                                                     std::shared_ptr<account::AuthState> auth);

}  // namespace quorvil::sharing_commands
