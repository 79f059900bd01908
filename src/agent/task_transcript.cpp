#include "agent/task_transcript.h"

#include <memory>

#include "agent/agent_http.h"
#include "core/json.h"

namespace quorvil::agent {

core::Task<std::expected<TaskFileEdits, std::string>> verify_task_turn(OpencodeAgentService service, TaskTurn turn) {
  const auto unverified = [] { return std::unexpected(std::string(kTaskFileOperationsUnverified)); };
  if (!service.http || turn.session_id.empty() || turn.user_message_id.empty() || turn.reply_message_id.empty()) {
    co_return unverified();
  }
  auto request = agent_request(service, "GET", "/session/" + turn.session_id + "/message", turn.directory,
                               std::chrono::duration_cast<std::chrono::milliseconds>(kTranscriptTimeout));
  // The chunks arrive on a pool thread; the body is read only after the request has ended.
  auto body = std::make_shared<std::string>();
  auto oversized = std::make_shared<bool>(false);
  auto on_chunk = [body, oversized](std::string_view chunk) {
    if (body->size() + chunk.size() > kMaxTranscriptBytes) {
      *oversized = true;
      return false;
    }
    body->append(chunk);
    return true;
  };
  auto answer = co_await service.http->send_streaming(std::move(request), std::move(on_chunk));
  if (!answer || *oversized || !answer->success()) co_return unverified();
  auto history = core::Json::parse(*body, nullptr, false);
  if (history.is_discarded()) co_return unverified();
  co_return audit_task_file_operations(history, turn.session_id, turn.user_message_id, turn.reply_message_id);
}

}  // namespace quorvil::agent
