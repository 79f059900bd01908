#include "recorder_sidecar/elevenlabs_token.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/json_depth.h"
#include "core/net/http_client.h"
#include "core/net/url.h"
#include "core/text.h"
#include "diagnostics/console_trace.h"

namespace quorvil::recorder_sidecar {
namespace {

std::string form_encode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '*') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// The address up to its query or fragment, and the query (without "?") when there is one.
std::pair<std::string_view, std::optional<std::string_view>> split_query(std::string_view url) {
  const std::size_t fragment = url.find('#');
  if (fragment != std::string_view::npos) url = url.substr(0, fragment);
  const std::size_t mark = url.find('?');
  if (mark == std::string_view::npos) return {url, std::nullopt};
  return {url.substr(0, mark), url.substr(mark + 1)};
}

std::optional<std::string> string_member(const nlohmann::json& body, const char* name) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string token_endpoint(std::string_view server_base_url) {
  std::string_view base = server_base_url;
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + "/api/elevenlabs/token";
}

core::Result<std::string> fetch_elevenlabs_single_use_token(std::string_view server_base_url, std::string_view user_token,
                                                            std::string_view model) {
  const std::string url = token_endpoint(server_base_url);
  diagnostics::trace_line(fmt::format("[ASR] ElevenLabs temp token: requesting POST {}", url));
  auto client = core::net::HttpClient::build();
  if (!client) return core::fail("ElevenLabs temp token client: " + client.error().message);
  core::net::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.timeout = kTokenRequestLimit;
  request.json(core::Json{{"token", std::string(user_token)}, {"model_name", std::string(model)}});
  // The request's own limit ends it; the wait only guards against a lost answer.
  auto sent = core::Runtime::global().block_on((*client)->send(std::move(request)), kTokenRequestLimit + std::chrono::seconds(5));
  if (!sent) return core::fail("ElevenLabs temp token request: " + sent.error().message);
  if (!*sent) return core::fail("ElevenLabs temp token request: " + sent->error().message);
  const core::net::HttpResponse& response = **sent;
  nlohmann::json body = core::parse_json_bounded_or_discarded<nlohmann::json>(response.body);
  if (body.is_discarded()) return core::fail("ElevenLabs temp token response: body is not JSON");
  if (!response.success()) {
    return core::fail(fmt::format("ElevenLabs temp token server error ({}): {}", core::net::status_text(response.status),
                                  string_member(body, "error").value_or("unknown")));
  }
  auto token = string_member(body, "token");
  const bool succeeded = body.is_object() && body.contains("success") && body["success"] == true;
  if (succeeded && token && !token->empty()) {
    diagnostics::trace_line(fmt::format("[ASR] ElevenLabs temp token: single-use token obtained from server ({} bytes)", token->size()));
    return *token;
  }
  return core::fail(string_member(body, "error").value_or("ElevenLabs temp token: empty or missing token in response"));
}

core::Result<std::string> append_token_query(std::string_view ws_url, std::string_view token) {
  const std::string_view trimmed = core::trim(ws_url);
  auto parsed = core::net::parse_url(trimmed);
  if (!parsed) return core::fail("Invalid ElevenLabs WebSocket base URL (single-use token): " + parsed.error().message);
  auto [base, query] = split_query(trimmed);
  std::string out(base);
  out += '?';
  if (query && !query->empty()) {
    out += *query;
    out += '&';
  }
  return out + "token=" + form_encode(token);
}

bool has_token_query(std::string_view url) {
  auto query = split_query(url).second;
  if (!query) return false;
  for (const auto& [key, value] : core::net::parse_query(*query)) {
    if (key == "token") return true;
  }
  return false;
}

core::Result<std::string> per_stream_ws_base(std::string_view ws_url) {
  const std::string_view trimmed = core::trim(ws_url);
  auto parsed = core::net::parse_url(trimmed);
  if (!parsed) return core::fail("Invalid ElevenLabs WebSocket URL (per-stream temp token): " + parsed.error().message);
  return std::string(split_query(trimmed).first);
}

}  // namespace quorvil::recorder_sidecar
