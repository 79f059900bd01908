/*
 * Supplies the non-template half of the command wrapper: argument lookup for extract, and the JSON
 * replies that reply_of and error_of build. Success and error values both go through serialise,
 * which turns a failed dump into a rejection, so a handler that succeeded can still answer with
 * one.
 */
#include "commands/command_wrapper.h"

namespace quorvil::commands::wrapper {
namespace {

enum class ReplyKind { Resolved, Rejected };

CommandReply serialise(const core::Json& value, ReplyKind kind) {
  try {
    return kind == ReplyKind::Resolved ? CommandReply::resolved(value.dump()) : CommandReply::rejected(value.dump());
  } catch (const core::Json::exception& e) {
    return CommandReply::rejected_with(e.what());
  }
}

}  // namespace

// A found pointer refers into the request's payload, so it is valid only while the request lives.
// Null found with no returned text means absent: extract then leaves an optional slot empty but
// rejects a required one.
std::optional<std::string> find_argument(const CommandRequest& request, std::string_view key, const core::Json*& found) {
  found = nullptr;
  const core::Json* payload = request.payload.json();
  if (!payload) return argument_failure(request, key, bytes_payload_detail(request.name, key));
  if (!payload->is_object()) return std::nullopt;
  for (auto it = payload->begin(); it != payload->end(); ++it) {
    if (it.key() == key) {
      found = &it.value();
      break;
    }
  }
  return std::nullopt;
}

bool ended_with_application(const host::AppHandle& app) { return app.states && app.states->tasks().closing(); }

std::string argument_failure(const CommandRequest& request, std::string_view key, std::string_view detail) {
  return invalid_args_message(request.name, key, detail);
}

CommandReply success_reply(const core::Json& value) { return serialise(value, ReplyKind::Resolved); }

CommandReply error_reply(const core::Json& value) { return serialise(value, ReplyKind::Rejected); }

CommandReply null_reply() { return CommandReply::resolved("null"); }

}  // namespace quorvil::commands::wrapper
