#include "commands/dispatch.h"

#include "commands/bridge_messages.h"

namespace quorvil::commands {

bool dispatch_invoke_command(const CommandTable& table, CommandRequest request) {
  return table.dispatch(std::move(request));
}

void deliver_command_request(const CommandTable& table, CommandRequest request) {
  // The shell keeps its own handle on the reply channel for names the dispatcher declines.
  ReplyChannel reply = request.reply;
  if (!dispatch_invoke_command(table, std::move(request))) {
    (void)reply.answer(CommandReply::rejected_with(command_not_found_message(reply.target().command)));
  }
}

}  // namespace quorvil::commands
