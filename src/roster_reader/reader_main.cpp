#include "roster_reader/reader_main.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "platform/accessibility/linux/atspi_tree.h"
#include "roster_reader/reader_process.h"
#include "roster_reader/roster_scan.h"

namespace quorvil::roster_reader {

int run_participant_reader() {
  // The reader never outlives the application that started it: it is killed when its parent
  // ends, and a parent gone before this line closed its input, which ends the reader too.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  auto tree = platform::open_atspi_tree();
  ReaderState state;
  return run_reader_process(STDIN_FILENO, STDOUT_FILENO,
                            [&](ProgressSink& progress) { return scan_request(state, *tree, progress); });
}

}  // namespace quorvil::roster_reader
