// The participant reader child.
#include "app/auxiliary_modes.h"

#include "roster_reader/reader_main.h"

namespace quorvil::app {

int run_roster_reader() { return roster_reader::run_participant_reader(); }

}  // namespace quorvil::app
