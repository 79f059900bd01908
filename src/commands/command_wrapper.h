// The wrapper of a command, generated from its handler's parameter list: take each
// parameter out of the request in declaration order, stop at the first failure with a
// rejection, call the handler, answer with its value or error.
//
// How a handler parameter is filled, by its type:
//   std::optional<T>                 optional argument: absent, null or a non-object payload give none
//   T, const T&                      required argument, read by core::read_json<T>
//   S& or std::shared_ptr<S>         the managed state of type S (non-const reference)
//   app::AppHandle                   the application
//   CallingWindow, CallingWebview, CallingWebviewWindow   the caller (commands/caller.h)
// How the handler's result answers:
//   void                             null
//   std::expected<T, E>              T resolves (void: null); E rejects (core::Error and
//                                    std::string as a JSON string, others as their JSON)
//   commands::JsonText               resolves with its text as it is (also as such a T)
//   core::Task<R> (async only)       awaited, then as above
//   anything else                    resolves with its JSON
#pragma once

#include <array>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "commands/bridge_messages.h"
#include "commands/command_request.h"
#include "commands/json_text.h"
#include "core/json_read.h"
#include "core/json_write.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/caller.h"

namespace quorvil::commands {

// A string usable as a template argument: command names and parameter keys.
template <std::size_t N>
struct FixedString {
  char text[N]{};
  consteval FixedString(const char (&source)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = source[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace wrapper {

template <class F>
struct HandlerTraits;
template <class R, class... A>
struct HandlerTraits<R (*)(A...)> {
  using result = R;
  using params = std::tuple<A...>;
  static constexpr std::size_t arity = sizeof...(A);
};
template <class R, class... A>
struct HandlerTraits<R (*)(A...) noexcept> : HandlerTraits<R (*)(A...)> {};

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class T>
inline constexpr bool kIsSharedPtr = false;
template <class T>
inline constexpr bool kIsSharedPtr<std::shared_ptr<T>> = true;

template <class T>
inline constexpr bool kIsExpected = false;
template <class T, class E>
inline constexpr bool kIsExpected<std::expected<T, E>> = true;

template <class T>
struct TaskTraits {
  static constexpr bool is_task = false;
};
template <class T, class Executor>
struct TaskTraits<boost::asio::awaitable<T, Executor>> {
  static constexpr bool is_task = true;
  using value = T;
};

template <class D, class P>
struct StateOf {
  using type = std::remove_reference_t<P>;
};
template <class T, class P>
struct StateOf<std::shared_ptr<T>, P> {
  using type = T;
};

enum class ParamKind { Required, Optional, State, App, Window, Webview, WebviewWindow };

template <class P>
struct Param {
  using D = std::remove_cvref_t<P>;
  static constexpr ParamKind kind = [] {
    if constexpr (std::is_same_v<D, host::AppHandle>) return ParamKind::App;
    else if constexpr (std::is_same_v<D, host::CallingWindow>) return ParamKind::Window;
    else if constexpr (std::is_same_v<D, host::CallingWebview>) return ParamKind::Webview;
    else if constexpr (std::is_same_v<D, host::CallingWebviewWindow>) return ParamKind::WebviewWindow;
    else if constexpr (kIsSharedPtr<D>) return ParamKind::State;
    else if constexpr (std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>)
      return ParamKind::State;
    else if constexpr (kIsOptional<D>) return ParamKind::Optional;
    else return ParamKind::Required;
  }();

  using StateType = typename StateOf<D, P>::type;

  using Slot = std::conditional_t<
      kind == ParamKind::Required, std::optional<D>,
      std::conditional_t<kind == ParamKind::State, std::shared_ptr<StateType>, D>>;
};

template <class Params>
struct Slots;
template <class... P>
struct Slots<std::tuple<P...>> {
  using type = std::tuple<typename Param<P>::Slot...>;
};

// The JSON value under `key`, null when absent or when the payload is no object; the
// bytes-payload rejection text when the payload is bytes.
std::optional<std::string> find_argument(const CommandRequest& request, std::string_view key, const core::Json*& found);
std::string argument_failure(const CommandRequest& request, std::string_view key, std::string_view detail);
// Whether the application whose command this is has begun to end (its task scope closes).
bool ended_with_application(const host::AppHandle& app);

template <class P>
bool extract(const CommandRequest& request, std::string_view key, typename Param<P>::Slot& slot, std::string& error) {
  using Info = Param<P>;
  if constexpr (Info::kind == ParamKind::Required || Info::kind == ParamKind::Optional) {
    const core::Json* found = nullptr;
    if (auto failure = find_argument(request, key, found)) {
      error = std::move(*failure);
      return false;
    }
    if constexpr (Info::kind == ParamKind::Required) {
      if (!found) {
        error = argument_failure(request, key, missing_key_detail(request.name, key));
        return false;
      }
      auto read = core::read_json<typename Info::D>(*found);
      if (!read) {
        error = argument_failure(request, key, read.error().message);
        return false;
      }
      slot.emplace(std::move(*read));
    } else {
      if (!found) return true;
      auto read = core::read_json<typename Info::D>(*found);
      if (!read) {
        error = argument_failure(request, key, read.error().message);
        return false;
      }
      slot = std::move(*read);
    }
    return true;
  } else if constexpr (Info::kind == ParamKind::State) {
    if (request.caller.app.states) slot = request.caller.app.states->template try_state<typename Info::StateType>();
    if (!slot) {
      error = state_not_managed_message(request.name, key);
      return false;
    }
    return true;
  } else if constexpr (Info::kind == ParamKind::App) {
    slot = request.caller.app;
    return true;
  } else if constexpr (Info::kind == ParamKind::Window) {
    slot = host::CallingWindow{request.caller.window_label, request.caller.page_url};
    return true;
  } else if constexpr (Info::kind == ParamKind::Webview) {
    slot = host::CallingWebview{request.caller.webview_label, request.caller.window_label};
    return true;
  } else {
    if (!request.caller.is_window_webview) {
      error = not_window_webview_message();
      return false;
    }
    slot = host::CallingWebviewWindow{request.caller.window_label};
    return true;
  }
}

template <class P>
decltype(auto) pass(typename Param<P>::Slot& slot) {
  using Info = Param<P>;
  if constexpr (Info::kind == ParamKind::Required) {
    return std::move(*slot);
  } else if constexpr (Info::kind == ParamKind::State) {
    if constexpr (kIsSharedPtr<typename Info::D>) {
      return (slot);
    } else {
      return (*slot);
    }
  } else {
    return std::move(slot);
  }
}

template <class Params, std::size_t N, std::size_t... I>
bool extract_all(const CommandRequest& request, const std::array<std::string_view, N>& keys,
                 typename Slots<Params>::type& slots, std::string& error, std::index_sequence<I...>) {
  return (extract<std::tuple_element_t<I, Params>>(request, keys[I], std::get<I>(slots), error) && ...);
}

template <auto Handler, class Params, std::size_t... I>
decltype(auto) call(typename Slots<Params>::type& slots, std::index_sequence<I...>) {
  return Handler(pass<std::tuple_element_t<I, Params>>(std::get<I>(slots))...);
}

// Success and error values as replies; serialisation failures become rejections carrying
// the serialiser's message.
CommandReply success_reply(const core::Json& value);
CommandReply error_reply(const core::Json& value);
CommandReply null_reply();

template <class E>
CommandReply error_of(const E& error) {
  if constexpr (std::is_same_v<E, core::Error>) {
    return CommandReply::rejected_with(error.message);
  } else if constexpr (std::is_same_v<E, std::string>) {
    return CommandReply::rejected_with(error);
  } else {
    return error_reply(core::to_json_value(error));
  }
}

template <class R>
CommandReply reply_of(R&& result) {
  using V = std::remove_cvref_t<R>;
  if constexpr (kIsExpected<V>) {
    if (!result) return error_of(result.error());
    if constexpr (std::is_void_v<typename V::value_type>) {
      return null_reply();
    } else if constexpr (std::is_same_v<typename V::value_type, JsonText>) {
      return CommandReply::resolved(std::move(result->text));
    } else {
      return success_reply(core::to_json_value(*result));
    }
  } else if constexpr (std::is_same_v<V, JsonText>) {
    return CommandReply::resolved(std::move(result.text));
  } else if constexpr (std::is_same_v<V, core::Json>) {
    return success_reply(result);
  } else {
    return success_reply(core::to_json_value(result));
  }
}

// Runs on the thread that delivered the request and answers before returning.
template <auto Handler, FixedString... Keys>
void run_on_caller(CommandRequest&& request) {
  using Traits = HandlerTraits<decltype(Handler)>;
  using Params = typename Traits::params;
  using R = typename Traits::result;
  static_assert(!TaskTraits<R>::is_task, "a handler that returns a task runs as an asynchronous command");
  static constexpr std::array<std::string_view, sizeof...(Keys)> kKeys{Keys.view()...};
  constexpr auto kIndices = std::make_index_sequence<Traits::arity>{};

  typename Slots<Params>::type slots;
  std::string error;
  if (!extract_all<Params>(request, kKeys, slots, error, kIndices)) {
    (void)request.reply.answer(CommandReply::rejected_with(error));
    return;
  }
  CommandReply reply;
  try {
    if constexpr (std::is_void_v<R>) {
      call<Handler, Params>(slots, kIndices);
      reply = null_reply();
    } else {
      reply = reply_of(call<Handler, Params>(slots, kIndices));
    }
  } catch (const std::exception& e) {
    reply = CommandReply::rejected_with(handler_failed_message(request.name, e.what()));
  } catch (...) {
    reply = CommandReply::rejected_with(handler_failed_message(request.name, "unknown exception"));
  }
  (void)request.reply.answer(std::move(reply));
}

// The task of an asynchronous command: it owns the request and answers from a worker thread.
template <auto Handler, FixedString... Keys>
core::Task<void> run_as_task(CommandRequest request) {
  using Traits = HandlerTraits<decltype(Handler)>;
  using Params = typename Traits::params;
  using R = typename Traits::result;
  static constexpr std::array<std::string_view, sizeof...(Keys)> kKeys{Keys.view()...};
  constexpr auto kIndices = std::make_index_sequence<Traits::arity>{};

  typename Slots<Params>::type slots;
  std::string error;
  if (!extract_all<Params>(request, kKeys, slots, error, kIndices)) {
    (void)request.reply.answer(CommandReply::rejected_with(error));
    co_return;
  }
  CommandReply reply;
  std::optional<std::string> failure;
  try {
    if constexpr (TaskTraits<R>::is_task) {
      if constexpr (std::is_void_v<typename TaskTraits<R>::value>) {
        co_await call<Handler, Params>(slots, kIndices);
        reply = null_reply();
      } else {
        reply = reply_of(co_await call<Handler, Params>(slots, kIndices));
      }
    } else if constexpr (std::is_void_v<R>) {
      call<Handler, Params>(slots, kIndices);
      reply = null_reply();
    } else {
      reply = reply_of(call<Handler, Params>(slots, kIndices));
    }
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  // A task aborted because the application ends says so, not only that it was cancelled.
  if (failure && ended_with_application(request.caller.app)) failure = application_ended_message();
  if (failure) reply = CommandReply::rejected_with(handler_failed_message(request.name, *failure));
  (void)request.reply.answer(std::move(reply));
}

}  // namespace wrapper
}  // namespace quorvil::commands
