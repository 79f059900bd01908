/*
 * Fills in requests by chained calls and turns response bodies into JSON.
 */
#include "core/net/http_client_types.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace quorvil::core::net {

// Appends, so a name given twice yields two entries.
HttpRequest& HttpRequest::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

HttpRequest& HttpRequest::json(const Json& value) {
  body = to_compact_json(value);
  // A content type set earlier is kept, while the body is always replaced.
  if (!find_header(headers, "Content-Type")) headers.emplace_back("Content-Type", "application/json");
  return *this;
}

Result<Json> HttpResponse::json() const {
  auto parsed = parse_json(body);
  if (!parsed) return fail(fmt::format("invalid JSON in the response (status {}): {}", status, parsed.error().message));
  return parsed;
}

}  // namespace quorvil::core::net
