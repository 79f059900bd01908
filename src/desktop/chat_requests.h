// The chat-visibility requests: every request takes a number, and only a number that is not
// older than the last applied request nor than the last forced hide may change the chat
// mode, so that requests from several windows and tasks apply in the order they were made.
#pragma once

#include <cstdint>
#include <string_view>

#include "desktop/ui_state.h"
#include "host/app_handle.h"

namespace quorvil::desktop {

enum class ChatRequestOrigin { Widget, Chatbot, Other };

// "main" is the widget, "chatbot" the chat window, anything else another origin.
ChatRequestOrigin chat_request_origin(std::string_view window_label);

// What a request did to the record: whether it changed it, and whether the windows must be
// brought in line afterwards.
struct ChatRequestOutcome {
  bool applied = false;
  bool sync = false;
  friend bool operator==(const ChatRequestOutcome&, const ChatRequestOutcome&) = default;
};

// The rules on the record alone (the caller holds the UI state's lock).
bool chat_request_number_current(const UiStateRecord& record, std::uint64_t hide_mark, std::uint64_t number);
ChatRequestOutcome apply_visibility_request(UiStateRecord& record, std::uint64_t hide_mark, std::uint64_t number,
                                            ChatbotMode mode, ChatRequestOrigin origin);
// `pinned_outcome` is what a pinned chat becomes: pinned again when its window is minimized
// (the refresh restores it), hidden otherwise.
ChatRequestOutcome apply_toggle_request(UiStateRecord& record, std::uint64_t hide_mark, std::uint64_t number,
                                        ChatbotMode pinned_outcome);
ChatRequestOutcome apply_hide_request(UiStateRecord& record, std::uint64_t hide_mark, std::uint64_t number,
                                      ChatRequestOrigin origin);
ChatRequestOutcome apply_force_hide(UiStateRecord& record, std::uint64_t hide_mark, std::uint64_t number);
// A pending show or hide request is withdrawn: the number is stored, the mode left as it is
// and both holds cleared.
ChatRequestOutcome apply_withdrawal(UiStateRecord& record, std::uint64_t hide_mark, std::uint64_t number);

// The requests as the rest of the program makes them: number, rule, refresh.
void request_chatbot_visibility(ChatbotMode mode, UiStateWrapper& ui, const host::AppHandle& app,
                                ChatRequestOrigin origin);
void force_hide_chatbot_state(UiStateWrapper& ui, const host::AppHandle& app, std::uint64_t number);
// The chat window pinned open, as a click on the widget opens it (nothing while incognito or
// without the UI state).
void pin_chatbot(const host::AppHandle& app);

}  // namespace quorvil::desktop
