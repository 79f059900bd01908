// The body of the product's own auxiliary process mode. It answers the process's exit status.
#pragma once

namespace quorvil::app {

// The participant-roster reader child (only argument "--quorvil-teams-reader-v1").
int run_roster_reader();

}  // namespace quorvil::app
