// Command rows of the area "Edited files, chat, notes and topics".
#include "app/bindings/bindings.h"
#include "chat/chat_abort.h"
#include "chat_commands/agent_warmup.h"
#include "chat_commands/one_shot_chat.h"
#include "chat_commands/send_message_command.h"
#include "sessions/chat_history_command.h"
#include "sessions/meeting_panel_commands.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> chat_rows() {
  static constexpr auto kRows = commands::rows(commands::bind<"get_edited_files", &sessions::get_edited_files, "state">(),
                                     commands::bind<"update_note", &sessions::update_note, "request", "state">(),
                                     commands::bind<"update_topic", &sessions::update_topic, "request">(),
                                     commands::bind<"save_chat_messages", &sessions::save_chat_messages, "sessionId",
                                                    "messages", "sessionState">(),
                                     commands::bind<"abort_chat", &chat::abort_chat, "params", "cancelState", "app">(),
                                     commands::bind<"send_message", &chat_commands::send_message, "params",
                                                    "sessionState", "cancelState", "app">(),
                                     commands::bind<"warmup_opencode", &chat_commands::warmup_opencode, "sessionId",
                                                    "sessionState", "app">(),
                                     commands::bind<"chat_send_message", &chat_commands::chat_send_message, "message",
                                                    "attachments", "state", "app">());
  return kRows;
}

}  // namespace quorvil::app::bindings
