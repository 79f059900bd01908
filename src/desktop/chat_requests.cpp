#include "desktop/chat_requests.h"

#include <mutex>

#include "desktop/incognito_state.h"

namespace quorvil::desktop {
namespace {


void clear_holds(UiStateRecord& record) {
  record.preview_held_by_chatbot = false;
  record.preview_held_by_widget = false;
}

}  // namespace

ChatRequestOrigin chat_request_origin(std::string_view window_label) {
  if (window_label == "main") return ChatRequestOrigin::Widget;
  if (window_label == "chatbot") return ChatRequestOrigin::Chatbot;
  return ChatRequestOrigin::Other;
}

bool chat_request_number_current(const UiStateRecord& record, std::uint64_t hide_mark, std::uint64_t number) {
  return number >= record.request_seq && number >= hide_mark;
}

ChatRequestOutcome apply_visibility_request(UiStateRecord& record, std::uint64_t hide_mark, std::uint64_t number,
                                            ChatbotMode mode, ChatRequestOrigin origin) {
  const ChatbotMode effective = desktop::effective_chatbot_mode(record, hide_mark);
  if (mode == ChatbotMode::Preview && effective == ChatbotMode::Pinned) return {};
  if (!chat_request_number_current(record, hide_mark, number)) return {};
  record.chatbot_mode = mode;
  record.request_seq = number;
  if (mode != ChatbotMode::Preview) {
    clear_holds(record);
    return {true, true};
  }
  if (effective != ChatbotMode::Preview) clear_holds(record);
  if (origin == ChatRequestOrigin::Widget) record.preview_held_by_widget = true;
  if (origin == ChatRequestOrigin::Chatbot) record.preview_held_by_chatbot = true;
  // A preview that is already open only records who holds it.
  return {true, effective != ChatbotMode::Preview};
}

ChatRequestOutcome apply_toggle_request(UiStateRecord& record, std::uint64_t hide_mark, std::uint64_t number,
                                        ChatbotMode pinned_outcome) {
  if (!chat_request_number_current(record, hide_mark, number)) return {};
  const ChatbotMode effective = desktop::effective_chatbot_mode(record, hide_mark);
  record.chatbot_mode = effective == ChatbotMode::Pinned ? pinned_outcome : ChatbotMode::Pinned;
  record.request_seq = number;
  clear_holds(record);
  return {true, true};
}

ChatRequestOutcome apply_hide_request(UiStateRecord& record, std::uint64_t hide_mark, std::uint64_t number,
                                      ChatRequestOrigin origin) {
  if (!chat_request_number_current(record, hide_mark, number)) return {};
  if (origin == ChatRequestOrigin::Widget) record.preview_held_by_widget = false;
  if (origin == ChatRequestOrigin::Chatbot) record.preview_held_by_chatbot = false;
  const bool held = record.preview_held_by_widget || record.preview_held_by_chatbot;
  if (desktop::effective_chatbot_mode(record, hide_mark) != ChatbotMode::Preview || held) return {};
  record.chatbot_mode = ChatbotMode::Hidden;
  record.request_seq = number;
  clear_holds(record);
  return {true, true};
}

ChatRequestOutcome apply_force_hide(UiStateRecord& record, std::uint64_t hide_mark, std::uint64_t number) {
  if (!chat_request_number_current(record, hide_mark, number)) return {};
  record.chatbot_mode = ChatbotMode::Hidden;
  record.request_seq = number;
  clear_holds(record);
  return {true, true};
}

ChatRequestOutcome apply_withdrawal(UiStateRecord& record, std::uint64_t hide_mark, std::uint64_t number) {
  if (!chat_request_number_current(record, hide_mark, number)) return {};
  record.request_seq = number;
  clear_holds(record);
  return {true, true};
}

void request_chatbot_visibility(ChatbotMode mode, UiStateWrapper& ui, const host::AppHandle& app,
                                ChatRequestOrigin origin) {
  const std::uint64_t number = ui.take_request_number();
  if (app.states->state<IncognitoState>().active.load()) return;
  ChatRequestOutcome outcome;
  {
    std::lock_guard lock(ui.mutex);
    outcome = apply_visibility_request(ui.record, ui.hide_mark(), number, mode, origin);
  }
  if (outcome.sync) desktop::sync_ui_state(app, desktop::WindowSync::ApplyWindows);
}

void force_hide_chatbot_state(UiStateWrapper& ui, const host::AppHandle& app, std::uint64_t number) {
  ChatRequestOutcome outcome;
  {
    std::lock_guard lock(ui.mutex);
    outcome = apply_force_hide(ui.record, ui.hide_mark(), number);
  }
  if (outcome.sync) desktop::sync_ui_state(app, desktop::WindowSync::ApplyWindows);
}

void pin_chatbot(const host::AppHandle& app) {
  auto ui = app.states ? app.states->try_state<UiStateWrapper>() : nullptr;
  if (ui) request_chatbot_visibility(ChatbotMode::Pinned, *ui, app, ChatRequestOrigin::Widget);
}

}  // namespace quorvil::desktop
