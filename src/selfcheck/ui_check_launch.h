// The start of the UI self-check: "--standalone-ui-check <root> [word]" checked step by step,
// the process moved into the root, the chat check's attachment and first report written and
// the check state installed, before the application runs. Every failure is one static code.
#pragma once

#include <span>
#include <string>

#include "core/error.h"

namespace quorvil::selfcheck {

// The arguments after the flag. Nothing is written into the root before the environment is
// moved into it; a failure after that leaves the folders made so far.
core::Status prepare_ui_check(std::span<const std::string> args);

}  // namespace quorvil::selfcheck
