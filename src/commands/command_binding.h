// Binding a handler to a command of the index: one row per command.
//
// Adding a command (the row goes in commands/bindings/<area>.cpp, the area of the index):
//
//   bind<"rename_session", &sessions::rename_session, "sessionId", "newTitle", "state">(),
//
// - the name must be in the index (commands/command_index.h); the mode comes from there, and
//   a name that is not in it fails to compile;
// - the handler is an ordinary function of its subsystem; give one key per parameter, in
//   order: the camelCase argument key, or for a state, app or window parameter the name it
//   is reported under in error texts (`state`, `app`, `window`);
// - parameter and result types decide extraction and answer (commands/command_wrapper.h);
//   record and enumeration arguments declare their JSON fields once (core/record.h);
// - a handler of an asynchronous command may return core::Task<R> and await inside.
#pragma once

#include <array>
#include <string_view>

#include "commands/command_index.h"
#include "commands/command_request.h"
#include "commands/command_wrapper.h"
#include "core/runtime.h"

namespace quorvil::commands {

struct CommandBinding {
  std::string_view name;
  CommandMode mode;
  void (*run_on_caller)(CommandRequest&&);       // Inline and Sync
  core::Task<void> (*run_as_task)(CommandRequest);  // Async
};

// A binding with an explicit mode, for tables other than the index (tests).
template <CommandMode Mode, FixedString Name, auto Handler, FixedString... Keys>
consteval CommandBinding bind_as() {
  static_assert(sizeof...(Keys) == wrapper::HandlerTraits<decltype(Handler)>::arity,
                "give one key for each handler parameter");
  if constexpr (runs_on_caller(Mode)) {
    return CommandBinding{Name.view(), Mode, &wrapper::run_on_caller<Handler, Keys...>, nullptr};
  } else {
    return CommandBinding{Name.view(), Mode, nullptr, &wrapper::run_as_task<Handler, Keys...>};
  }
}

template <FixedString Name, auto Handler, FixedString... Keys>
consteval CommandBinding bind() {
  constexpr auto entry = index_entry(Name.view());
  static_assert(entry.has_value(), "this name is not in the command index");
  return bind_as<entry.value_or(IndexEntry{}).mode, Name, Handler, Keys...>();
}

// The rows of one area file.
template <class... Bindings>
consteval auto rows(Bindings... bindings) {
  return std::array<CommandBinding, sizeof...(Bindings)>{bindings...};
}

}  // namespace quorvil::commands
