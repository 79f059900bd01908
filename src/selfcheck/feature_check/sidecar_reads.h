// What the feature self-check reads of its agent server itself, trusting nothing it answers:
// the id rule an agent session id passes before it goes into an address, a session's message
// list and the map of busy sessions, each body read within 4 MiB and parsed as JSON.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "agent/opencode_agent_service.h"
#include "core/error.h"
#include "core/json.h"
#include "core/net/http_client.h"
#include "core/runtime.h"

namespace quorvil::selfcheck::feature {

// 1 to 200 bytes, each an ASCII letter, digit, "-" or "_".
bool is_valid_agent_session_id(std::string_view id);

// The answer's JSON as the chat check's reader reads it, except that an answer without content
// (204) is refused too: "sidecar_http_failed".
core::Task<core::Result<core::Json>> read_answer_json(core::net::HttpStream response);

// GET <base><path>?directory=<directory> on the check's client, its body read as JSON. The
// codes of the body reader, `unsent` when no answer came.
core::Task<core::Result<core::Json>> get_sidecar_json(std::shared_ptr<core::net::HttpClient> client,
                                                      agent::OpencodeAgentService service, std::string path,
                                                      std::string directory, std::string_view unsent);

// The session's messages as the server answers them (not checked for shape). Codes:
// "sdk_session_invalid" (nothing sent), "sidecar_messages_failed" and the body reader's.
core::Task<core::Result<core::Json>> fetch_session_messages(std::shared_ptr<core::net::HttpClient> client,
                                                            agent::OpencodeAgentService service,
                                                            std::string agent_session_id, std::string directory);

// The busy-session map; `unsent` when the request gets no answer.
core::Task<core::Result<core::Json>> read_busy_map(std::shared_ptr<core::net::HttpClient> client,
                                                   agent::OpencodeAgentService service, std::string directory,
                                                   std::string_view unsent);

}  // namespace quorvil::selfcheck::feature
