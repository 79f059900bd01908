// The answer form {success, data, error} that many handlers use: `success` is always
// written, `data` and `error` only when they hold a value. An envelope is a successful
// answer at the bridge whatever its `success` says; the front end reads `success`.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/json.h"
#include "core/record.h"

namespace quorvil::host {

template <class T = core::Json>
struct CommandEnvelope {
  bool success = false;
  std::optional<T> data;
  std::optional<std::string> error;

  static CommandEnvelope ok() { return {true, std::nullopt, std::nullopt}; }
  static CommandEnvelope ok(T value) { return {true, std::move(value), std::nullopt}; }
  static CommandEnvelope failure(std::string message) { return {false, std::nullopt, std::move(message)}; }

  static constexpr auto fields() {
    return core::record<CommandEnvelope>("CommandEnvelope", core::field("success", &CommandEnvelope::success),
                                         core::field("data", &CommandEnvelope::data).omit_when_none(),
                                         core::field("error", &CommandEnvelope::error).omit_when_none());
  }
};

}  // namespace quorvil::host
