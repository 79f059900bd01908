/*
 * Fetches JSON from the agent server for the feature check and turns each failure into a code. The
 * message list and the busy map both go through get_sidecar_json, which opens the stream and
 * passes the answer to read_answer_json. The first step that fails ends the chain, so a body is
 * read only once a stream has opened.
 */
#include "selfcheck/feature_check/sidecar_reads.h"

#include <algorithm>

#include "agent/agent_http.h"
#include "selfcheck/chat/sidecar_json.h"
#include "selfcheck/check_code.h"

namespace quorvil::selfcheck::feature {
namespace {

constexpr std::size_t kAgentSessionIdLimit = 200;
constexpr std::chrono::seconds kReadLimit{60};
constexpr int kNoContent = 204;

}  // namespace

// The limit is inclusive: 200 characters pass, 201 do not. Slash, dot, percent and question mark
// fall outside the ranges, so an accepted id stays a single path segment.
bool is_valid_agent_session_id(std::string_view id) {
  return !id.empty() && id.size() <= kAgentSessionIdLimit && std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

core::Task<core::Result<core::Json>> read_answer_json(core::net::HttpStream response) {
  // A 204 carries no body to parse. Other statuses are left to the chat reader.
  if (response.status() == kNoContent) co_return check_failure("sidecar_http_failed");
  co_return co_await chat::read_sidecar_json(std::move(response));
}

// The owned parameters live in the coroutine frame across suspensions. The text behind `unsent`
// does not, and it is read after the first wait, so it must outlive the task; a string literal
// does.
core::Task<core::Result<core::Json>> get_sidecar_json(std::shared_ptr<core::net::HttpClient> client,
                                                      agent::OpencodeAgentService service, std::string path,
                                                      std::string directory, std::string_view unsent) {
  auto request = agent::agent_request(service, "GET", path, directory, kReadLimit);
  auto stream = co_await client->open_stream(std::move(request));
  if (!stream) co_return check_failure(unsent);
  co_return co_await read_answer_json(std::move(*stream));
}

core::Task<core::Result<core::Json>> fetch_session_messages(std::shared_ptr<core::net::HttpClient> client,
                                                            agent::OpencodeAgentService service,
                                                            std::string agent_session_id, std::string directory) {
  // Tested before the id is joined into the path, so a refused id never reaches the client.
  if (!is_valid_agent_session_id(agent_session_id)) co_return check_failure("sdk_session_invalid");
  std::string path = "/session/" + agent_session_id + "/message";
  co_return co_await get_sidecar_json(std::move(client), std::move(service), std::move(path), std::move(directory),
                                      "sidecar_messages_failed");
}

core::Task<core::Result<core::Json>> read_busy_map(std::shared_ptr<core::net::HttpClient> client,
                                                   agent::OpencodeAgentService service, std::string directory,
                                                   std::string_view unsent) {
  co_return co_await get_sidecar_json(std::move(client), std::move(service), "/session/status", std::move(directory),
                                      unsent);
}

}  // namespace quorvil::selfcheck::feature
