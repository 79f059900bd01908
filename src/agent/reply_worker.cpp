#include "agent/reply_worker.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "agent/agent_http.h"
#include "agent/reply_checks.h"
#include "agent/standalone_isolation.h"
#include "agent/turn_correlation.h"
#include "core/code_points.h"
#include "core/doorbell.h"
#include "core/join_handle.h"
#include "core/json_depth.h"
#include "core/log.h"
#include "core/text.h"

namespace quorvil::agent {
namespace {

using core::net::HttpResponse;
using namespace boost::asio::experimental::awaitable_operators;

constexpr std::string_view kWorkerTarget = "quorvil::agent::send";
constexpr std::string_view kStageMessage = "send_message_legacy";
constexpr std::size_t kReplyPreviewChars = 200;

AgentError reply_failed(std::string detail) { return AgentError{AgentError::Kind::MessageSendFailed, std::move(detail)}; }

// "200 OK"; a code without a known reason phrase is followed by "<unknown status code>".
std::string response_status_text(int status) {
  std::string text = status_display(status);
  return text == std::to_string(status) ? fmt::format("{} <unknown status code>", status) : text;
}

// The request's outcome: sent and answered, or why not.
using Answer = core::Result<HttpResponse>;

core::Task<Answer> await_answer(const core::JoinHandle<Answer>& sending) {
  co_await sending.wait();
  if (sending.end() == core::TaskEnd::Completed) {
    if (auto value = sending.take_value()) co_return std::move(*value);
  }
  co_return core::fail(fmt::format("the message request stopped: {}", sending.failure()), std::string(core::net::kErrorFailed));
}

// Waits for the request; once the turn is cancelled, aborts it on the server and waits up to
// one interval, again and again, until the request has ended.
core::Task<Answer> answer_or_abort(ReplyWork& work, const core::JoinHandle<Answer>& sending) {
  auto fired = std::make_shared<core::Latch>();
  core::CancelToken::Registration registration = work.cancel.on_cancel([fired] { fired->set(); });
  if (!sending.is_finished()) {
    auto race = sending.wait() || fired->wait();
    co_await std::move(race);
  }
  while (!sending.is_finished()) {
    auto abort = abort_session(work.service, work.session_id, work.directory, true);
    auto both = std::move(abort) && sending.wait_for(work.limits.abort_interval);
    co_await std::move(both);
  }
  co_return co_await await_answer(sending);
}

core::Task<bool> continues_after_compaction(const ReplyWork& work, nlohmann::json reply) {
  auto question = collect_turn_history(work.service, work.session_id, work.directory, work.message_id, std::move(reply));
  auto race = std::move(question) || core::sleep_for(work.limits.correlation_limit);
  auto first = co_await std::move(race);
  co_return first.index() == 0 && std::get<0>(first);
}

AgentResult<std::string> stale_reply(ReplyWork& work, std::uint64_t created_ms, std::int64_t elapsed) {
  mark_reply_correlation_failed(work.timing.details());
  const std::uint64_t before = work.request_started_ms > created_ms ? work.request_started_ms - created_ms : 0;
  std::string text = fmt::format(
      "The agent produced no reply for this turn (opencode answered with a message created {}ms before the request was "
      "sent)",
      before);
  core::log::error(kWorkerTarget, fmt::format("[opencode] {}", text));
  work.log->append_line(stage_line("stale-reply", kStageMessage,
                                   {{"elapsedMs", elapsed},
                                    {"messageCreatedMs", created_ms},
                                    {"requestStartedMs", work.request_started_ms}}));
  return std::unexpected(reply_failed(std::move(text)));
}

AgentResult<std::string> foreign_reply(ReplyWork& work, const std::string& parent, std::int64_t elapsed) {
  mark_reply_correlation_failed(work.timing.details());
  std::string text = fmt::format(
      "The agent produced no reply for this turn (opencode answered with a message replying to {} rather than this "
      "turn's {})",
      parent, work.message_id);
  core::log::error(kWorkerTarget, fmt::format("[opencode] {}", text));
  work.log->append_line(stage_line("foreign-reply", kStageMessage,
                                   {{"elapsedMs", elapsed}, {"replyParentId", parent}, {"turnMessageId", work.message_id}}));
  return std::unexpected(reply_failed(std::move(text)));
}

}  // namespace

core::Task<AgentResult<std::string>> run_reply_worker(ReplyWork work) {
  if (work.service.standalone_root && check_standalone_isolation(*work.service.standalone_root)) {
    co_return std::unexpected(AgentError{AgentError::Kind::InvalidConfig, "Standalone fixture isolation changed"});
  }
  if (work.cancel.cancelled()) co_return std::unexpected(reply_failed("The agent request was cancelled before dispatch"));

  if (work.service.turn_id) work.service.turn_id->set(work.message_id);
  auto sending = core::JoinHandle<Answer>::spawn(work.service.http->send(std::move(work.request)));
  Answer answer = co_await answer_or_abort(work, sending);
  if (!answer) {
    const core::Error& error = answer.error();
    const std::string description = error.code.empty() ? error.message : fmt::format("{} [{}]", error.message, error.code);
    core::log::error(kWorkerTarget, fmt::format("Failed to send message (legacy): {}", description));
    work.log->append_line(stage_line_text("server-error", "send_message_legacy failed", description));
    co_return std::unexpected(reply_failed(error.message));
  }
  const HttpResponse& response = *answer;
  const std::int64_t elapsed = elapsed_ms(work.started);
  const std::string preview = leading_chars(core::sanitize_utf8(response.body), kReplyPreviewChars);
  stdout_line(fmt::format("[opencode] send_message_legacy response status={} elapsed={}ms",
                          response_status_text(response.status), elapsed));
  stdout_line(fmt::format("[opencode] send_message_legacy body preview: {}", preview));

  const nlohmann::json reply = core::parse_json_bounded_or_discarded<nlohmann::json>(response.body);
  record_reply_outcome(work.timing.details(), response.status, reply);
  work.log->append_line(stage_line("server-response", kStageMessage,
                                   {{"bodyPreview", preview},
                                    {"elapsedMs", elapsed},
                                    {"status", response.status},
                                    {"turnMessageId", work.message_id}}));

  if (!response.success()) {
    const std::string status = response_status_text(response.status);
    core::log::error(kWorkerTarget, fmt::format("Legacy message send failed: {} - {}", status, response.body));
    co_return std::unexpected(reply_failed(fmt::format("HTTP {}: {}", status, response.body)));
  }
  if (core::trim_unicode_whitespace(response.body).empty()) {
    core::log::warn(kWorkerTarget,
                    fmt::format("[opencode] send_message_legacy returned 200 but empty body (elapsed={}ms)", elapsed));
    co_return std::unexpected(reply_failed("server returned 200 with empty body (model may be unavailable)"));
  }

  const std::optional<std::string> parent = read_reply_parent_id(reply);
  if (!parent) {
    const std::optional<std::uint64_t> created = read_reply_created_ms(reply);
    if (created && *created < work.request_started_ms && work.request_started_ms - *created > 1000) co_return stale_reply(work, *created, elapsed);
    co_return response.body;
  }
  if (*parent == work.message_id) co_return response.body;
  bool compacted = false;
  if (!reply.is_discarded()) compacted = co_await continues_after_compaction(work, reply);
  if (!compacted) co_return foreign_reply(work, *parent, elapsed);
  work.log->append_line(
      stage_line("compaction-reply", kStageMessage, {{"replyParentId", *parent}, {"turnMessageId", work.message_id}}));
  co_return response.body;
}

}  // namespace quorvil::agent
