#include "commands/test_hooks.h"

#include <nlohmann/json.hpp>

#include "core/json.h"

namespace quorvil::commands {
namespace {

constexpr std::string_view kChatWindow = "chatbot";

// The hooks that fill the chat window send nothing while it does not exist; when they send,
// every window receives the event. A failed emission is not the caller's concern.
void emit_when_chat_exists(const host::AppHandle& app, std::string_view event, const core::Json& payload) {
  if (!app.shell || !app.shell->window_exists(kChatWindow)) return;
  (void)app.shell->emit_all(event, payload);
}

}  // namespace

void test_set_anchor_state(const host::AppHandle& app, const std::string& anchor_state) {
  if (app.shell) (void)app.shell->emit_all("test-anchor-state", anchor_state);
}

void test_add_todo(const host::AppHandle& app, const std::string& status) {
  emit_when_chat_exists(app, "test-add-todo", status);
}

void test_add_all_todos(const host::AppHandle& app) { emit_when_chat_exists(app, "test-add-all-todos", nullptr); }

void test_add_transcript(const host::AppHandle& app) { emit_when_chat_exists(app, "test-add-transcript", nullptr); }

void test_add_notes(const host::AppHandle& app) { emit_when_chat_exists(app, "test-add-notes", nullptr); }

void test_add_edited_file(const host::AppHandle& app, const std::optional<std::string>& extension) {
  emit_when_chat_exists(app, "test-add-edited-file", extension.value_or("pptx"));
}

void test_clear_all(const host::AppHandle& app) { emit_when_chat_exists(app, "test-clear-all", nullptr); }

}  // namespace quorvil::commands
