// The desktop's opener as the page's "show in folder" runs it: started with its standard streams
// on /dev/null, and its verdict awaited, so that a desktop without a file manager is told.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace quorvil::shell {

// Runs `argv` (its first word looked up on PATH) and waits a few seconds for it to end: an exit
// status of 0, or a program still running then (one that stays with what it started, reaped in
// the background), is success. Otherwise "{program} was not found on PATH", "{program} exited
// with status {code}" or "{program} was ended by signal {signal}".
core::Status run_opener_for_verdict(const std::vector<std::string>& argv);

}  // namespace quorvil::shell
