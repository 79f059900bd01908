/*
 * Scripts what the peer answers to the two pipeline prompts, and recovers from its request log
 * what the model was asked. Both constructors leave m_peer pointing at the peer in use, and the
 * other methods go through it alone, so a borrowed peer must outlive this object.
 */
#include "support/pipeline_model.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "agent/opencode_agent_service.h"
#include "support/net_helpers.h"
#include "support/profile_peer.h"
#include "support/run_task.h"

namespace quorvil::testing {

// m_peer points into m_owned, which therefore has to be declared, and so initialised, before it.
PipelineModel::PipelineModel(const std::filesystem::path& key_file)
    : m_owned(start_profile_peer()), m_peer(&*m_owned) {
  script_summary_profile(*m_peer);
  std::ofstream(key_file) << fmt::format(
      "[opencode]\nbase_url = \"\"\nport = {}\nuse_velterand_server = true\nserver_base_url = \"{}\"\n"
      "user_token = \"relay-token\"\n",
      free_tcp_port(), m_peer->url(""));
}

PipelineModel::PipelineModel(const PeerProcess& peer) : m_peer(&peer) { script_summary_profile(peer); }

void PipelineModel::answer(std::string_view tasks, std::string_view summary, std::optional<std::string> hold) const {
  core::Json summary_reply = {{"contains", std::string(kSummaryPromptMark)}, {"text", std::string(summary)}};
  // Without a named hold the key is left out altogether.
  if (hold) summary_reply["hold"] = *hold;
  script_replies(*m_peer, core::Json::array({{{"contains", std::string(kExtractionPromptMark)}, {"text", std::string(tasks)}},
                                            summary_reply}));
}

void PipelineModel::release(const std::string& hold) const {
  release_held_answers(*m_peer, hold);
}

std::vector<std::string> PipelineModel::prompts() const {
  std::vector<std::string> prompts;
  for (const auto& request : peer_requests(*m_peer)) {
    const std::string path = request["path"];
    // Chat completions carry "messages", the Responses protocol "input".
    const char* key = path.ends_with("/chat/completions") ? "messages" : path.ends_with("/responses") ? "input" : nullptr;
    if (!key) continue;
    // A body that is not valid JSON yields no object and is skipped, not thrown on.
    const auto body = core::Json::parse(request["body"].get<std::string>(), nullptr, false);
    if (!body.is_object() || !body.contains(key)) continue;
    std::string last;
    for (const auto& message : body[key]) {
      if (!message.is_object() || message.value("role", "") != "user") continue;
      const auto& content = message["content"];
      // A later user message replaces an earlier one, even when its content is neither text nor
      // parts. User "a", then user parts "b" and "c", gives "bc".
      last.clear();
      if (content.is_string()) last = content.get<std::string>();
      if (content.is_array()) {
        for (const auto& part : content) last += part.value("text", "");
      }
    }
    // A chat request without a user message still adds an empty string.
    prompts.push_back(std::move(last));
  }
  return prompts;
}

void stop_program_agent_servers() { run(agent::process_sidecar_manager()->stop_all_sidecars(), std::chrono::seconds(60)); }

}  // namespace quorvil::testing
