// The answer of the account check: whether a user is signed in to the product server, and
// what the server's "/api/auth/check" says of that account (16 optional fields, passed to
// the front end in this order).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/json.h"

namespace quorvil::account {

enum class CheckFieldKind { Integer, Text, Flag };

struct CheckField {
  std::string_view key;
  CheckFieldKind kind;
};

inline constexpr std::array<CheckField, 16> kCheckFields{{
    {"userId", CheckFieldKind::Integer},
    {"email", CheckFieldKind::Text},
    {"displayName", CheckFieldKind::Text},
    {"avatarUrl", CheckFieldKind::Text},
    {"userQuota", CheckFieldKind::Integer},
    {"walletCredits", CheckFieldKind::Integer},
    {"displayQuota", CheckFieldKind::Text},
    {"remainQuota", CheckFieldKind::Integer},
    {"unlimitedQuota", CheckFieldKind::Flag},
    {"tokenExpiresAt", CheckFieldKind::Integer},
    {"enableRecharge", CheckFieldKind::Flag},
    {"enableSubscription", CheckFieldKind::Flag},
    {"inviteOptional", CheckFieldKind::Flag},
    {"newUserAccess", CheckFieldKind::Text},
    {"requiresInvitation", CheckFieldKind::Flag},
    {"starterCreditAvailable", CheckFieldKind::Flag},
}};

struct AuthStatus {
  bool authenticated = false;
  // In the order of kCheckFields; null when absent.
  std::array<core::Json, 16> fields{};

  std::optional<std::int64_t> user_id() const;
  std::optional<std::string> avatar_url() const;

  friend bool operator==(const AuthStatus&, const AuthStatus&) = default;
};

// `authenticated` and the 16 fields, in order, absent ones as null.
core::Json auth_status_json(const AuthStatus& status);

// A reply of "/api/auth/check" (2xx): one JSON object (or an array of the 16 values in
// order); a key given twice, text after the value, an integer field holding a fraction, an
// exponent or a number outside i64, or another mistyped field make it unreadable.
core::Result<AuthStatus> read_server_check(std::string_view body);

// Refused reply of a product-server call: "{status text}: {detail}", the detail being
// error.message, else a string `error`, else the whole body.
std::string refused_reply_text(int status, std::string_view body);

// The base without its trailing slashes (nothing else is removed).
std::string trim_trailing_slashes(std::string_view base);

}  // namespace quorvil::account
