/*
 * Builds the profile documents and scripts the model peer that serves them, then reads back what
 * the peer was asked. Every change to the peer is a POST through post_to_peer, which waits for the
 * answer before it returns, so a script is in place when the next step of the test runs. The
 * readers all start from peer_requests and fetch the whole record anew.
 */
#include "support/profile_peer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/net/http_client.h"
#include "support/net_helpers.h"
#include "support/run_task.h"

namespace quorvil::testing {

core::Json relay_profile_json(std::string model) {
  return core::Json{{"model", std::move(model)},
                    {"channel_id", 7},
                    {"protocol", "chat_completions"},
                    {"image_input", true},
                    {"tool_use", true},
                    {"context_window", 128000},
                    {"output_limit", 8192}};
}

core::Json toolless_relay_profile_json() {
  core::Json profile = relay_profile_json();
  // Only this member differs from the full profile, so a test comparing the two sees the effect of
  // tools alone.
  profile["tool_use"] = false;
  return profile;
}

core::Json profile_document_json(core::Json profiles, core::Json errors) {
  return core::Json{{"schema_version", 1},
                    {"version", std::string(64, 'a')},
                    {"profiles", std::move(profiles)},
                    {"errors", std::move(errors)}};
}

PeerProcess start_profile_peer() {
  auto peer = PeerProcess::start("model_peer.py");
  // There is no empty PeerProcess to return, so the error leaves as an exception, which gtest
  // reports as a failure of the test.
  if (!peer) throw std::runtime_error(peer.error().message);
  return std::move(*peer);
}

namespace {

void post_to_peer(const PeerProcess& peer, const std::string& path, const core::Json& body) {
  auto client = core::net::HttpClient::build().value();
  core::net::HttpRequest request;
  request.method = "POST";
  request.url = peer.url(path);
  request.json(body);
  auto answer = run(client->send(std::move(request)));
  // The message is the peer's own body when it answered with another status, and the transport
  // error when no answer came.
  ASSERT_TRUE(answer && answer->status == 200) << (answer ? answer->body : answer.error().message);
}

}  // namespace

void script_peer(const PeerProcess& peer, const core::Json& script) { post_to_peer(peer, "/__peer/script", script); }

void script_summary_profile(const PeerProcess& peer) {
  // The nested braces give {"/api/model-job-profiles": [{"json": document}]}: one path with a list
  // of one answer.
  script_peer(peer, {{"/api/model-job-profiles",
                      {{{"json", profile_document_json({{"meeting_summary", toolless_relay_profile_json()}})}}}}});
}

void script_replies(const PeerProcess& peer, const core::Json& replies) {
  post_to_peer(peer, "/__peer/replies", replies);
}

void release_held_answers(const PeerProcess& peer, const std::string& name) {
  post_to_peer(peer, "/__peer/release/" + name, core::Json::object());
}

void reset_peer(const PeerProcess& peer) { post_to_peer(peer, "/__peer/reset", core::Json::object()); }

core::Json peer_requests(const PeerProcess& peer) { return fetch_json(peer.url("/__peer/requests")).value(); }

std::vector<std::string> peer_paths(const PeerProcess& peer) {
  std::vector<std::string> paths;
  for (const auto& request : peer_requests(peer)) paths.push_back(request["path"].get<std::string>());
  return paths;
}

std::vector<std::string> last_user_messages(const PeerProcess& peer) {
  std::vector<std::string> out;
  for (const auto& request : peer_requests(peer)) {
    const auto body = core::Json::parse(request["body"].get<std::string>(), nullptr, false);
    // Requests that are not chats are skipped, a body that is not JSON among them, since it parses
    // to a discarded value.
    if (!body.is_object() || !body.contains("messages")) continue;
    std::string last;
    for (const auto& message : body["messages"]) {
      if (!message.is_object() || message.value("role", "") != "user") continue;
      // Each later user message replaces the earlier one. A chat without a user message still adds
      // an empty string, so the entries match the chat requests one to one.
      last.clear();
      if (message["content"].is_string()) last = message["content"].get<std::string>();
      if (message["content"].is_array()) {
        // Parts are joined without a separator and those without text add nothing: "a", an image,
        // "b" gives "ab".
        for (const auto& part : message["content"]) last += part.value("text", "");
      }
    }
    out.push_back(std::move(last));
  }
  return out;
}

std::string relay_key_file(const PeerProcess& peer) {
  return fmt::format(
      "[opencode]\nbase_url = \"\"\nport = {}\nuse_velterand_server = true\n"
      "server_base_url = \"{}\"\nuser_token = \"relay-token\"\n",
      free_tcp_port(), peer.url(""));
}

}  // namespace quorvil::testing
