// The debug server's views: the account's meetings as an HTML table, one meeting's stored
// artifacts as an HTML table or as JSON. Read-only; every stored text is escaped in a page.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/net/http_server.h"

namespace quorvil::local_servers {

// The answer to GET `target` (the path up to "?" chooses the view).
core::net::HttpServerResponse debug_view(std::string_view target);

// `value` pretty-printed with two spaces and sorted keys; "{}" when it cannot be written.
core::net::HttpServerResponse debug_json_response(int status, const core::Json& value);

}  // namespace quorvil::local_servers
