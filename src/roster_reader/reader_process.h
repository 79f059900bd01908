// The participant reader child's two threads: the input thread reads and checks requests from
// standard input and hands each accepted one to the main thread, which answers them one at a
// time on standard output. A request that breaks the protocol ends the process with status 2
// and no reply; "stop" and the end of input end it with status 0.
#pragma once

#include <functional>

#include "observation/observation_records.h"
#include "roster_reader/progress_sink.h"

namespace quorvil::roster_reader {

// What one scan request runs on the main thread: it may send progress through the sink.
using ScanFunction = std::function<observation::TeamsScan(ProgressSink&)>;

// Serves requests from `in_fd` on `out_fd` until the process is to end; answers its exit
// status. Called once per process: a fault found by the input thread ends the process there.
int run_reader_process(int in_fd, int out_fd, const ScanFunction& scan);

}  // namespace quorvil::roster_reader
