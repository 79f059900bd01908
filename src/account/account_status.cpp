#include "account/account_status.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>

#include "core/json_depth.h"
#include "core/json_strict.h"
#include "core/net/http_client.h"

namespace quorvil::account {
namespace {

core::Status check_type(const core::Json& value, const CheckField& field) {
  if (value.is_null()) return core::ok();
  switch (field.kind) {
    case CheckFieldKind::Integer:
      if (!value.is_number_integer()) return core::fail(fmt::format("invalid type for `{}`, expected i64", field.key));
      if (value.is_number_unsigned() &&
          value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return core::fail(fmt::format("invalid value for `{}`: out of range for i64", field.key));
      }
      return core::ok();
    case CheckFieldKind::Text:
      if (!value.is_string()) return core::fail(fmt::format("invalid type for `{}`, expected a string", field.key));
      return core::ok();
    case CheckFieldKind::Flag:
      if (!value.is_boolean()) return core::fail(fmt::format("invalid type for `{}`, expected a boolean", field.key));
      return core::ok();
  }
  return core::ok();
}

core::Json integer_value(const core::Json& value) {
  if (value.is_null()) return value;
  return core::Json(value.get<std::int64_t>());
}

}  // namespace

std::optional<std::int64_t> AuthStatus::user_id() const {
  if (!fields[0].is_number_integer()) return std::nullopt;
  return fields[0].get<std::int64_t>();
}

std::optional<std::string> AuthStatus::avatar_url() const {
  if (!fields[3].is_string()) return std::nullopt;
  return fields[3].get<std::string>();
}

core::Json auth_status_json(const AuthStatus& status) {
  core::Json out = core::Json::object();
  out["authenticated"] = status.authenticated;
  for (std::size_t i = 0; i < kCheckFields.size(); ++i) out[std::string(kCheckFields[i].key)] = status.fields[i];
  return out;
}

core::Result<AuthStatus> read_server_check(std::string_view body) {
  auto parsed = core::parse_json_unique_keys(body);
  if (!parsed) return core::fail("error decoding response body: " + parsed.error().message);
  AuthStatus status;
  status.authenticated = true;
  if (parsed->is_array()) {
    if (parsed->size() != kCheckFields.size()) {
      return core::fail(fmt::format("error decoding response body: invalid length {}, expected 16 elements",
                                    parsed->size()));
    }
    for (std::size_t i = 0; i < kCheckFields.size(); ++i) status.fields[i] = (*parsed)[i];
  } else if (parsed->is_object()) {
    for (std::size_t i = 0; i < kCheckFields.size(); ++i) {
      auto it = parsed->find(std::string(kCheckFields[i].key));
      if (it != parsed->end()) status.fields[i] = *it;
    }
  } else {
    return core::fail("error decoding response body: expected an object");
  }
  for (std::size_t i = 0; i < kCheckFields.size(); ++i) {
    if (auto checked = check_type(status.fields[i], kCheckFields[i]); !checked) {
      return core::fail("error decoding response body: " + checked.error().message);
    }
    if (kCheckFields[i].kind == CheckFieldKind::Integer) status.fields[i] = integer_value(status.fields[i]);
  }
  return status;
}

std::string refused_reply_text(int status, std::string_view body) {
  std::string detail(body);
  if (auto parsed = core::parse_json_bounded_or_discarded<core::Json>(body); !parsed.is_discarded() && parsed.is_object()) {
    if (auto error = parsed.find("error"); error != parsed.end()) {
      if (error->is_object()) {
        if (auto message = error->find("message"); message != error->end() && message->is_string()) {
          detail = message->get<std::string>();
        }
      } else if (error->is_string()) {
        detail = error->get<std::string>();
      }
    }
  }
  return fmt::format("{}: {}", core::net::status_text(status), detail);
}

std::string trim_trailing_slashes(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

}  // namespace quorvil::account
