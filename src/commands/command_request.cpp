#include "commands/command_request.h"

#include <mutex>
#include <optional>

#include "core/json.h"
#include "host/shown_failures.h"

namespace quorvil::commands {

struct ReplyChannel::Shared {
  ReplyTarget target;
  mutable std::mutex mutex;
  std::optional<Responder> responder;
};

CommandReply CommandReply::rejected_with(std::string_view message) {
  return rejected(core::to_lenient_json(core::Json(std::string(message))));
}

ReplyChannel::ReplyChannel(ReplyTarget target, Responder responder) : m_shared(std::make_shared<Shared>()) {
  m_shared->target = std::move(target);
  m_shared->responder = std::move(responder);
}

core::Status ReplyChannel::answer(CommandReply reply) const {
  if (!m_shared) return core::fail("resolver consumed");
  std::optional<Responder> responder;
  {
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->responder) return core::fail("resolver consumed");
    responder.swap(m_shared->responder);
  }
  // A failure the page will show, kept for a problem report about it.
  if (!reply.ok) host::record_failed_command(m_shared->target.command, reply.json);
  // The responder runs outside the lock: it may hand the reply to another thread or answer
  // synchronously into code that inspects the channel.
  if (*responder) (*responder)(m_shared->target, std::move(reply));
  return core::ok();
}

bool ReplyChannel::answered() const {
  if (!m_shared) return true;
  std::lock_guard lock(m_shared->mutex);
  return !m_shared->responder.has_value();
}

const ReplyTarget& ReplyChannel::target() const {
  static const ReplyTarget kNone;
  return m_shared ? m_shared->target : kNone;
}

CommandRequest make_request(CallerRef caller, std::string name, RequestPayload payload, std::uint32_t callback_id,
                            std::uint32_t error_id, Responder responder) {
  CommandRequest request;
  request.reply = ReplyChannel(ReplyTarget{caller, name, callback_id, error_id}, std::move(responder));
  request.caller = std::move(caller);
  request.name = std::move(name);
  request.payload = std::move(payload);
  return request;
}

}  // namespace quorvil::commands
