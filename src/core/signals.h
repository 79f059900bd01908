// Process-wide signal dispositions that library code relies on.
#pragma once

namespace quorvil::core {

// A write into a pipe whose reader has gone must fail with EPIPE rather than end the
// process. Idempotent; child processes get the default disposition back (process.cpp).
void ignore_broken_pipe_signal();

}  // namespace quorvil::core
