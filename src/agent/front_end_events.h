// Where the agent client's front-end events go: the desktop shell (every web view, with the
// UI self-check's chat observers shown each "chat:event" first), or a capture callback of the
// feature self-check that keeps only the chat tokens.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "shell/shell.h"

namespace quorvil::agent {

struct ShellTarget {
  shell::Shell* shell = nullptr;
};
struct CaptureTarget {
  std::shared_ptr<std::function<void(std::string)>> on_token;
};
using EventTarget = std::variant<ShellTarget, CaptureTarget>;

// Emits one event; failures of the shell's emission are ignored.
void emit_front_end_event(const EventTarget& target, std::string_view name, const core::Json& payload);

}  // namespace quorvil::agent
