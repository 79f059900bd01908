#include "app/command_bridge.h"

#include "app/program_command_table.h"
#include "commands/dispatch.h"

namespace quorvil::app {

shell::InvokeHandler make_invoke_handler(host::AppHandle app) {
  return [app](shell::InvokeRequest request, shell::InvokeResponder respond) {
    commands::CallerRef caller{request.webview_label, request.window_label, true, app, std::move(request.page_url)};
    commands::RequestPayload payload;
    if (auto* json = std::get_if<core::Json>(&request.payload)) {
      payload = commands::RequestPayload(std::move(*json));
    } else {
      payload = commands::RequestPayload(std::move(std::get<std::vector<std::uint8_t>>(request.payload)));
    }
    auto command = commands::make_request(
        std::move(caller), std::move(request.command), std::move(payload), request.callback_id, request.error_id,
        [respond = std::move(respond)](const commands::ReplyTarget&, commands::CommandReply reply) {
          respond(shell::InvokeReply{reply.ok, std::move(reply.json)});
        });
    command.headers = std::move(request.headers);
    // Unknown names are answered there too ("Command {name} not found").
    commands::deliver_command_request(command_table(), std::move(command));
    return true;
  };
}

}  // namespace quorvil::app
