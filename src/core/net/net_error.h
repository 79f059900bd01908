// The failure of a network operation: a message for people and a code for callers
// (e.g. "timeout", "tls").
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace quorvil::core::net {

inline std::unexpected<Error> net_fail(std::string message, std::string_view code) {
  return fail(std::move(message), std::string(code));
}

}  // namespace quorvil::core::net
