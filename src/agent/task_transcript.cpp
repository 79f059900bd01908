#include "agent/task_transcript.h"

#include <memory>
#include <optional>

#include "agent/agent_http.h"
#include "agent/json_members.h"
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

// Why a page was not read: its answer would pass what is left of the bound, or anything else.
enum class PageFailure { too_big, failed };

// The newest `limit` messages before `before` (the newest of all without it), at most `budget`
// bytes.
core::Task<std::expected<HistoryPage, PageFailure>> fetch_history_page(const OpencodeAgentService& service,
                                                                       const TaskTurn& turn,
                                                                       const std::optional<std::string>& before,
                                                                       int limit, std::size_t& budget,
                                                                       Clock::time_point deadline) {
  const auto failed = [] { return std::unexpected(PageFailure::failed); };
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) co_return failed();
  auto request = agent_request(service, "GET", "/session/" + turn.session_id + "/message", turn.directory, left);
  request.url += turn.directory.empty() ? "?" : "&";
  request.url += "limit=" + std::to_string(limit);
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
  if (*oversized) co_return std::unexpected(PageFailure::too_big);
  if (!answer || !answer->success()) co_return failed();
  budget -= body->size();
  // The audit reads the messages' ids, tools and states; the files the tools read are dropped.
  auto messages = core::skim_json_or_discarded(*body, kLongestLookedAtText);
  if (messages.is_discarded() || !messages.is_array()) co_return failed();
  auto older = answer->header("X-Next-Cursor");
  if (older && older->empty()) older.reset();
  co_return HistoryPage{std::move(messages), std::move(older)};
}

}  // namespace

core::Task<core::Result<TaskFileEdits>> verify_task_turn(OpencodeAgentService service, TaskTurn turn) {
  const auto unverified = [] { return core::fail(std::string(kTaskFileOperationsUnverified)); };
  if (!service.http || turn.session_id.empty() || turn.user_message_id.empty() || turn.reply_message_id.empty()) {
    co_return unverified();
  }
  // The turn is the newest part of the session: pages are read from its end back to the one
  // holding the turn's prompt, so the earlier turns of a meeting's session are not fetched.
  // A page too big for what is left of the bound may be big for the earlier turns it also
  // holds: it is asked again with half as many messages, and the older pages with as many.
  const auto deadline = Clock::now() + kTranscriptTimeout;
  std::size_t budget = kMaxTranscriptBytes;
  core::Json history = core::Json::array();
  std::optional<std::string> before;
  int limit = kTranscriptPageMessages;
  while (true) {
    auto page = co_await fetch_history_page(service, turn, before, limit, budget, deadline);
    if (!page && page.error() == PageFailure::too_big && limit > 1) {
      limit /= 2;
      continue;
    }
    if (!page) co_return unverified();
    for (auto& entry : history) page->messages.push_back(std::move(entry));
    history = std::move(page->messages);
    if (holds_message(history, turn.user_message_id) || !page->older) break;
    before = std::move(page->older);
  }
  co_return audit_task_file_operations(history, turn.session_id, turn.user_message_id, turn.reply_message_id);
}

}  // namespace quorvil::agent
