// Errors as values: every fallible function answers `Result<T>`; the message is the text the
// caller (and often the user) sees, so it is written once, where the failure is detected.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace quorvil::core {

struct Error {
  std::string message;
  // Optional machine-readable code (e.g. "meeting:busy"); empty when the message is enough.
  std::string code;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message, std::string code = {}) {
  return std::unexpected<Error>(Error{std::move(message), std::move(code)});
}

inline Status ok() { return {}; }

}  // namespace quorvil::core

// Evaluates a Result-returning expression; on error returns the error from the enclosing
// function (which must return some Result), otherwise yields the value.
#define QV_TRY(expr)                                                   \
  ({                                                                   \
    auto&& qv_try_result_ = (expr);                                    \
    if (!qv_try_result_)                                               \
      return std::unexpected(std::move(qv_try_result_).error());       \
    *std::move(qv_try_result_);                                        \
  })

// QV_TRY for coroutines: on error co_returns the error from the enclosing coroutine (whose
// task yields some Result), otherwise yields the value. GCC 12 cannot compile a co_await
// inside it: await into a variable first, then pass the variable.
#define QV_CO_TRY(expr)                                                \
  ({                                                                   \
    auto&& qv_try_result_ = (expr);                                    \
    if (!qv_try_result_)                                               \
      co_return std::unexpected(std::move(qv_try_result_).error());    \
    *std::move(qv_try_result_);                                        \
  })
