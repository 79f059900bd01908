// The participant reader mode of the executable: the protocol on standard input and output,
// scans over the desktop's AT-SPI tree. Answers the process's exit status.
#pragma once

namespace quorvil::roster_reader {

int run_participant_reader();

}  // namespace quorvil::roster_reader
