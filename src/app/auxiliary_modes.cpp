// The child modes: the participant reader, the recovery readback and the native-import parser.
#include "app/auxiliary_modes.h"

#include "roster_reader/reader_main.h"
#include "selfcheck/recording/native_parser_child.h"
#include "selfcheck/reliability/recovery_readback.h"

namespace quorvil::app {

int run_roster_reader() { return roster_reader::run_participant_reader(); }

int run_capture_recovery_readback(const std::string& root) { return selfcheck::run_recovery_readback(root); }

int run_native_import_parser(const std::string& root) { return selfcheck::recording::run_native_parser_child(root); }

}  // namespace quorvil::app
