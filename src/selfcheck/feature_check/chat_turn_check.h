// The chat half of the feature self-check, against its own agent server as the chat check
// agent (no tool, everything denied): a ready turn streams exactly its sentinel, a streaming
// turn is cancelled (busy, aborted, closed, idle, silent after), a recovery turn works in the
// same agent session, and the meeting's five saved messages reload unchanged and still name
// that session. A passing check leaves "chat-checkpoint.json".
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "agent/opencode_agent_service.h"
#include "core/error.h"
#include "core/net/http_client.h"
#include "core/runtime.h"
#include "selfcheck/feature_check/feature_records.h"

namespace quorvil::selfcheck::feature {

inline constexpr std::string_view kChatMeetingName = "Standalone backend chat";

// The bounds of the cancellation; unit tests pass shorter ones.
struct ChatCheckLimits {
  std::chrono::milliseconds first_text{std::chrono::seconds(180)};
  std::chrono::milliseconds abort{std::chrono::seconds(15)};
  int drain_polls = 60;
  std::chrono::milliseconds drain_interval{500};
  std::chrono::milliseconds late_text{300};
};

struct ChatCheckInput {
  agent::OpencodeAgentService service;
  std::filesystem::path root;
  std::shared_ptr<core::net::HttpClient> client;
  // The instance the turns run in, as the server's status, abort and message reads are asked
  // for it: empty for the server's own, which a turn sent without a directory runs in.
  std::string directory;
  ChatCheckLimits limits;
};

// Sets chatStreamed, chatFinalMatches, chatCancelled, chatRecovered and chatSavedAndReloaded as
// each step passes; the first failure's code.
core::Task<core::Status> run_backend_chat_check(ChatCheckInput input, FeatureReport& report);

}  // namespace quorvil::selfcheck::feature
