/*
 * Reads query parameters and JSON out of a request on demand and builds typed answers, keeping no
 * parsed result between calls.
 */
#include "core/net/http_server_types.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/net/url.h"

namespace quorvil::core::net {

std::optional<std::string> HttpServerRequest::query_param(std::string_view name) const {
  for (auto& [key, value] : parse_query(query)) {
    // Matching is case-sensitive, unlike header lookup, and the first match wins.
    if (key == name) return value;
  }
  return std::nullopt;
}

Result<Json> HttpServerRequest::json() const {
  auto parsed = parse_json(body);
  // Keeps only the message of the parser's error, behind a prefix.
  if (!parsed) return fail(fmt::format("invalid JSON in the request: {}", parsed.error().message));
  return parsed;
}

HttpServerResponse HttpServerResponse::json(int status, const Json& value) {
  return HttpServerResponse{status, {{"Content-Type", "application/json"}}, to_compact_json(value)};
}

HttpServerResponse HttpServerResponse::text(int status, std::string body, std::string content_type) {
  return HttpServerResponse{status, {{"Content-Type", std::move(content_type)}}, std::move(body)};
}

}  // namespace quorvil::core::net
