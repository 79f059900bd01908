/*
 * Checks the rules that decide whether a show, toggle, hide or force-hide request changes the
 * chat's mode. Each row of one table builds a fresh UiStateRecord, passes it with a hide mark and
 * a request number to the matching function, and compares the outcome, the mode, both preview
 * holds and the stored number. A request number lower than the last accepted one or the hide mark
 * loses. A second test maps window labels to request origins.
 */
#include "desktop/chat_requests.h"

#include <gtest/gtest.h>

namespace quorvil::desktop {
namespace {


enum class Kind { Show, Toggle, Hide, ForceHide };

// The defaults describe a hidden chat that has seen no request, so a row writes {} for it. The
// hide mark is passed to the rules beside the record and is not stored in it.
struct Start {
  ChatbotMode mode = ChatbotMode::Hidden;
  std::uint64_t request_seq = 0;
  std::uint64_t hide_mark = 0;
  bool held_by_widget = false;
  bool held_by_chatbot = false;
};

// Rows are filled by position, so the order of these members matters. Hide and ForceHide do not
// use requested, and Toggle and ForceHide do not use origin; such rows still carry a value there.
struct RuleCase {
  const char* name;
  Start start;
  Kind kind;
  std::uint64_t number;
  ChatbotMode requested;  // Show: the mode; Toggle: the outcome for a pinned chat
  ChatRequestOrigin origin;
  ChatRequestOutcome outcome;
  ChatbotMode mode_after;
  bool widget_hold_after;
  bool chatbot_hold_after;
};

constexpr auto W = ChatRequestOrigin::Widget;
constexpr auto C = ChatRequestOrigin::Chatbot;
constexpr auto O = ChatRequestOrigin::Other;
// kNothing does not promise an untouched record: when the widget hides a preview that the chat
// still holds, the widget's hold is dropped although the outcome is kNothing. kHoldOnly is the
// preview that is already open and gains a hold.
constexpr ChatRequestOutcome kNothing{false, false};
constexpr ChatRequestOutcome kSynced{true, true};
constexpr ChatRequestOutcome kHoldOnly{true, false};

TEST(ChatRequestRules, OneTableForEveryRequest) {
  // Two rows show the number rule: 4 loses to a last request of 5, and 5 loses to a hide mark of 6
  // although the last request was 1. The force-hidden row starts Pinned with request 1 and mark 3.
  // The mark is newer, so the chat counts as hidden and toggle 4 pins it, instead of applying the
  // Hidden that is given for a pinned chat.
  const RuleCase cases[] = {
      {"preview opens from hidden and records the widget's hold", {}, Kind::Show, 1, ChatbotMode::Preview, W, kSynced,
       ChatbotMode::Preview, true, false},
      {"preview while pinned is ignored and sets no hold", {ChatbotMode::Pinned, 1}, Kind::Show, 2,
       ChatbotMode::Preview, W, kNothing, ChatbotMode::Pinned, false, false},
      {"preview already open only adds the chat's hold", {ChatbotMode::Preview, 1, 0, true, false}, Kind::Show, 2,
       ChatbotMode::Preview, C, kHoldOnly, ChatbotMode::Preview, true, true},
      {"preview from another origin holds nothing", {}, Kind::Show, 1, ChatbotMode::Preview, O, kSynced,
       ChatbotMode::Preview, false, false},
      {"pinned clears the holds", {ChatbotMode::Preview, 1, 0, true, true}, Kind::Show, 2, ChatbotMode::Pinned, W,
       kSynced, ChatbotMode::Pinned, false, false},
      {"a number older than the last request loses", {ChatbotMode::Hidden, 5}, Kind::Show, 4, ChatbotMode::Pinned, W,
       kNothing, ChatbotMode::Hidden, false, false},
      {"a number older than the hide mark loses", {ChatbotMode::Hidden, 1, 6}, Kind::Show, 5, ChatbotMode::Pinned, W,
       kNothing, ChatbotMode::Hidden, false, false},
      {"toggle pins a hidden chat", {ChatbotMode::Hidden, 1}, Kind::Toggle, 2, ChatbotMode::Hidden, O, kSynced,
       ChatbotMode::Pinned, false, false},
      {"toggle hides a pinned chat on screen", {ChatbotMode::Pinned, 1}, Kind::Toggle, 2, ChatbotMode::Hidden, O,
       kSynced, ChatbotMode::Hidden, false, false},
      {"toggle keeps a minimized pinned chat pinned", {ChatbotMode::Pinned, 1}, Kind::Toggle, 2, ChatbotMode::Pinned,
       O, kSynced, ChatbotMode::Pinned, false, false},
      {"toggle pins a force-hidden chat whose stored mode is pinned", {ChatbotMode::Pinned, 1, 3}, Kind::Toggle, 4,
       ChatbotMode::Hidden, O, kSynced, ChatbotMode::Pinned, false, false},
      {"hide from the widget keeps a preview the chat still holds", {ChatbotMode::Preview, 1, 0, true, true},
       Kind::Hide, 2, ChatbotMode::Hidden, W, kNothing, ChatbotMode::Preview, false, true},
      {"hide from the chat closes a preview nobody holds", {ChatbotMode::Preview, 1, 0, false, true}, Kind::Hide, 2,
       ChatbotMode::Hidden, C, kSynced, ChatbotMode::Hidden, false, false},
      {"hide never closes a pinned chat", {ChatbotMode::Pinned, 1}, Kind::Hide, 2, ChatbotMode::Hidden, C, kNothing,
       ChatbotMode::Pinned, false, false},
      {"force-hide closes a pinned chat", {ChatbotMode::Pinned, 1, 0, true, true}, Kind::ForceHide, 2,
       ChatbotMode::Hidden, O, kSynced, ChatbotMode::Hidden, false, false},
      {"force-hide with a stale number does nothing", {ChatbotMode::Pinned, 3}, Kind::ForceHide, 2,
       ChatbotMode::Hidden, O, kNothing, ChatbotMode::Pinned, false, false},
  };
  // All rows share the same assertions, so the row's name is added to each message to tell which
  // one failed.
  for (const auto& c : cases) {
    UiStateRecord record;
    record.chatbot_mode = c.start.mode;
    record.request_seq = c.start.request_seq;
    record.preview_held_by_widget = c.start.held_by_widget;
    record.preview_held_by_chatbot = c.start.held_by_chatbot;
    ChatRequestOutcome outcome;
    switch (c.kind) {
      case Kind::Show:
        outcome = apply_visibility_request(record, c.start.hide_mark, c.number, c.requested, c.origin);
        break;
      case Kind::Toggle:
        outcome = apply_toggle_request(record, c.start.hide_mark, c.number, c.requested);
        break;
      case Kind::Hide:
        outcome = apply_hide_request(record, c.start.hide_mark, c.number, c.origin);
        break;
      case Kind::ForceHide:
        outcome = apply_force_hide(record, c.start.hide_mark, c.number);
        break;
    }
    EXPECT_EQ(outcome, c.outcome) << c.name;
    EXPECT_EQ(record.chatbot_mode, c.mode_after) << c.name;
    EXPECT_EQ(record.preview_held_by_widget, c.widget_hold_after) << c.name;
    EXPECT_EQ(record.preview_held_by_chatbot, c.chatbot_hold_after) << c.name;
    // The stored number moves only with an applied request. The widget's hide with number 2 drops
    // a hold but is not applied, so the number stays 1.
    if (outcome.applied) {
      EXPECT_EQ(record.request_seq, c.number) << c.name;
    } else {
      EXPECT_EQ(record.request_seq, c.start.request_seq) << c.name;
    }
  }
}

// The window labelled "main" is the widget. A label such as "settings" gives Other, an origin that
// holds no preview open.
TEST(ChatRequestRules, OriginFollowsTheCallingWindow) {
  EXPECT_EQ(chat_request_origin("main"), ChatRequestOrigin::Widget);
  EXPECT_EQ(chat_request_origin("chatbot"), ChatRequestOrigin::Chatbot);
  EXPECT_EQ(chat_request_origin("settings"), ChatRequestOrigin::Other);
}

}  // namespace
}  // namespace quorvil::desktop
