/*
 * Builds a title prompt from one chat exchange, runs it as an agent task in a new folder and hands
 * the answer to the session manager, which renames the session. wants_chat_title checks the stored
 * record; generate_chat_title does not repeat that check, so a caller that needs it must make it.
 * Failures are not returned to the caller.
 */
#include "chat_commands/chat_title.h"

#include <fmt/format.h>

#include "agent/agent_tasks.h"
#include "agent/task_folder.h"
#include "chat_commands/chat_turn_steps.h"
#include "chat_commands/prompt_sections.h"
#include "host/error_event.h"
#include "sessions/session_titles.h"
#include "storage/session_record.h"

namespace quorvil::chat_commands {

namespace {
// Applied to each of the two texts on its own, so the template receives at most 4000 characters of
// chat.
constexpr std::size_t kTitleInputChars = 2000;
}  // namespace

bool wants_chat_title(const storage::StorageRoot& root, std::string_view session_id) {
  auto record = storage::load_session_metadata(root, session_id);
  if (!record) return false;
  return record->name_is_provisional || sessions::is_placeholder_session_name(record->name);
}

// The request and app are held by value across suspensions; manager is a reference and must
// outlive the task.
core::Task<void> generate_chat_title(ChatTitleRequest request, sessions::SessionManager& manager, host::AppHandle app) {
  auto prompt = render_section_template("chat-session-title-generation.md",
                                        {{"user_message", first_characters(request.user_message, kTitleInputChars)},
                                         {"assistant_reply", first_characters(request.assistant_reply, kTitleInputChars)}});
  if (!prompt) co_return;
  auto folder = agent::TaskFolder::create();
  if (!folder) {
    print_turn_line(fmt::format("[chat_title] title generation failed: {}", folder.error().message));
    co_return;
  }
  auto answered = co_await agent::run_task(std::move(request.agent), *folder, std::move(*prompt));
  if (auto failure = agent::task_failure_text(answered)) {
    print_turn_line(fmt::format("[chat_title] title generation failed: {}", *failure));
    co_return;
  }
  auto renamed = co_await manager.apply_suggested_session_name(request.session_id, answered->output);
  if (!renamed) {
    print_turn_line(fmt::format("[chat_title] rename failed: {}", renamed.error().message()));
    co_return;
  }
  // An empty result without an error means there is no new name to report, so no event is sent.
  if (!*renamed) co_return;
  const std::string title = (*renamed)->name;
  print_turn_line(fmt::format("[chat_title] session {} titled '{}'", request.session_id, title));
  host::emit_session_metadata_updated(app, request.session_id, title, "auto");
}

}  // namespace quorvil::chat_commands
