#include "agent/task_transcript.h"

#include <memory>
#include <optional>

#include "agent/agent_http.h"
#include "core/json.h"
#include "core/json_tree.h"

namespace quorvil::agent {

namespace {

using Clock = std::chrono::steady_clock;

// One page of the history: its messages, oldest first, and the cursor to the older ones.
struct HistoryPage {
  core::Json messages;
  std::optional<std::string> older;
};

bool holds_message(const core::Json& messages, const std::string& id) {
  for (const auto& entry : messages) {
    if (!entry.is_object()) continue;
    const auto info = entry.find("info");
    if (info == entry.end() || !info->is_object()) continue;
    const auto found = info->find("id");
    if (found != info->end() && found->is_string() && found->get_ref<const std::string&>() == id) return true;
  }
  return false;
}

// The newest kTranscriptPageMessages messages before `before` (the newest of all without it),
// at most `budget` bytes; none on any failure.
core::Task<std::optional<HistoryPage>> fetch_history_page(const OpencodeAgentService& service, const TaskTurn& turn,
                                                          const std::optional<std::string>& before,
                                                          std::size_t& budget, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) co_return std::nullopt;
  auto request = agent_request(service, "GET", "/session/" + turn.session_id + "/message", turn.directory, left);
  request.url += turn.directory.empty() ? "?" : "&";
  request.url += "limit=" + std::to_string(kTranscriptPageMessages);
  if (before) request.url += "&before=" + percent_encode(*before);
  // The chunks arrive on a pool thread; the body is read only after the request has ended.
  auto body = std::make_shared<std::string>();
  // Sized to the page's limit at once: only the part the page fills is ever touched, and a
  // body of megabytes is not copied each time it would outgrow its buffer.
  body->reserve(budget);
  auto oversized = std::make_shared<bool>(false);
  auto on_chunk = [body, oversized, limit = budget](std::string_view chunk) {
    if (body->size() + chunk.size() > limit) {
      *oversized = true;
      return false;
    }
    body->append(chunk);
    return true;
  };
  auto answer = co_await service.http->send_streaming(std::move(request), std::move(on_chunk));
  if (!answer || *oversized || !answer->success()) co_return std::nullopt;
  budget -= body->size();
  auto messages = core::parse_json_or_discarded(*body);
  if (messages.is_discarded() || !messages.is_array()) co_return std::nullopt;
  auto older = answer->header("X-Next-Cursor");
  if (older && older->empty()) older.reset();
  co_return HistoryPage{std::move(messages), std::move(older)};
}

}  // namespace

core::Task<std::expected<TaskFileEdits, std::string>> verify_task_turn(OpencodeAgentService service, TaskTurn turn) {
  const auto unverified = [] { return std::unexpected(std::string(kTaskFileOperationsUnverified)); };
  if (!service.http || turn.session_id.empty() || turn.user_message_id.empty() || turn.reply_message_id.empty()) {
    co_return unverified();
  }
  // The turn is the newest part of the session: pages are read from its end back to the one
  // holding the turn's prompt, so the earlier turns of a meeting's session are not fetched.
  const auto deadline = Clock::now() + kTranscriptTimeout;
  std::size_t budget = kMaxTranscriptBytes;
  core::Json history = core::Json::array();
  std::optional<std::string> before;
  while (true) {
    auto page = co_await fetch_history_page(service, turn, before, budget, deadline);
    if (!page) co_return unverified();
    for (auto& entry : history) page->messages.push_back(std::move(entry));
    history = std::move(page->messages);
    if (holds_message(history, turn.user_message_id) || !page->older) break;
    before = std::move(page->older);
  }
  co_return audit_task_file_operations(history, turn.session_id, turn.user_message_id, turn.reply_message_id);
}

}  // namespace quorvil::agent
