// Requests to the agent server: every one carries the server password (HTTP Basic auth),
// and texts from files or events go into the address percent-encoded.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "agent/opencode_agent_service.h"
#include "core/net/http_client.h"

namespace quorvil::agent {

// Everything but unreserved characters percent-encoded: safe as one path segment or one
// query value.
std::string percent_encode(std::string_view text);

// The first `count` characters (code points) of UTF-8 text.
std::string leading_chars(std::string_view text, std::size_t count);

// One line on standard output, for the console of a developer build.
void stdout_line(std::string_view line);

// Whole milliseconds since `since` (monotonic clock); 0 when `since` lies ahead.
std::int64_t elapsed_ms(std::chrono::steady_clock::time_point since);

// "200 OK", "404 Not Found", "500 Internal Server Error"; the number alone when unknown.
std::string status_display(int status);

// <base address><path>[?directory=<directory>] with the Authorization header and a timeout.
core::net::HttpRequest agent_request(const OpencodeAgentService& service, std::string method, std::string_view path,
                                     std::string_view directory, std::chrono::milliseconds timeout);

}  // namespace quorvil::agent
