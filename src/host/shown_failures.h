// The failures the person was last shown, kept for a problem report: each command the front
// end called that answered with an error (its name and the error's text) and each "error"
// event (its code and message), with the moment it happened. The process keeps the newest 20
// different ones (a repeated failure only moves to its latest moment), each text cut to 2,000
// characters; a report reduces them further.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"

namespace quorvil::host {

inline constexpr std::size_t kMaxShownFailures = 20;
inline constexpr std::size_t kMaxShownFailureChars = 2000;

struct ShownFailure {
  std::string command;  // the failed command's name; empty for an "error" event
  std::string code;     // the event's code; empty for a command
  std::string message;
  core::SystemTime at;
};

// A command's rejected answer: `error_json` is the JSON text of its error value (a string
// nearly always; anything else is kept as its JSON text).
void record_failed_command(std::string_view command, std::string_view error_json);
void record_error_event(std::string_view code, std::string_view message);

// The kept failures, oldest first.
std::vector<ShownFailure> shown_failures();

// Forgets every kept failure (for tests that put back what they used).
void forget_shown_failures();

}  // namespace quorvil::host
