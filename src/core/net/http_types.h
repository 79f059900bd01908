// Header lists shared by the HTTP client and the HTTP server: name and value pairs in the
// order they were sent, looked up without regard to the case of the name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace quorvil::core::net {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The first value of `name` (compared without case), or nullopt.
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name);

// Refuses names that are not HTTP tokens and values holding CR, LF or NUL, which would let
// one header smuggle in others.
Status check_header(std::string_view name, std::string_view value);

// True for an HTTP token (method or header name).
bool is_http_token(std::string_view text);

}  // namespace quorvil::core::net
