#include "agent/agent_http.h"

#include <fmt/format.h>

#include <cstdio>

#include "agent/server_password.h"
#include "core/code_points.h"
#include "core/utf8_decode.h"

namespace quorvil::agent {

std::string percent_encode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Only the characters kept are decoded: the texts are whole answers of the agent server.
std::string leading_chars(std::string_view text, std::size_t count) {
  std::string out;
  for (std::size_t at = 0; at < text.size() && count > 0; --count) {
    core::append_utf8(out, core::decode_utf8(text, at).value_or(core::kReplacementCharacter));
  }
  return out;
}

void stdout_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  const auto elapsed = std::chrono::steady_clock::now() - since;
  return elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

std::string status_display(int status) {
  std::string_view reason;
  switch (status) {
    case 200: reason = "OK"; break;
    case 201: reason = "Created"; break;
    case 204: reason = "No Content"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 409: reason = "Conflict"; break;
    case 422: reason = "Unprocessable Entity"; break;
    case 429: reason = "Too Many Requests"; break;
    case 500: reason = "Internal Server Error"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    default: return std::to_string(status);
  }
  return fmt::format("{} {}", status, reason);
}

core::net::HttpRequest agent_request(const OpencodeAgentService& service, std::string method, std::string_view path,
                                     std::string_view directory, std::chrono::milliseconds timeout) {
  core::net::HttpRequest request;
  request.method = std::move(method);
  request.url = service.base_url + std::string(path);
  if (!directory.empty()) request.url += "?directory=" + percent_encode(directory);
  request.header("Authorization", agent_server_authorization());
  request.timeout = timeout;
  return request;
}

}  // namespace quorvil::agent
