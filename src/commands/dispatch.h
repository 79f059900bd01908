// The front end's one way into the program's commands.
#pragma once

#include "commands/command_request.h"
#include "commands/command_table.h"

namespace quorvil::commands {

// Consumes the request. True when the name is a command of the index: the request has then
// been answered (commands that run on the caller) or handed to a task that will answer it.
// False for any other name: the request is dropped unanswered and the shell answers it.
bool dispatch_invoke_command(const CommandTable& table, CommandRequest request);

// What the shell's command bridge does with a request that passed its own checks:
// dispatches it and answers "Command {name} not found" when the dispatcher declines it.
void deliver_command_request(const CommandTable& table, CommandRequest request);

}  // namespace quorvil::commands
