// The child modes: the participant reader, the recovery readback, and those whose work this
// build does not carry yet (each says so and fails).
#include "app/auxiliary_modes.h"

#include <cstdio>

#include "app/startup_mode.h"
#include "roster_reader/reader_main.h"
#include "selfcheck/reliability/recovery_readback.h"

namespace quorvil::app {
namespace {

int not_in_this_build(std::string_view flag) {
  std::fprintf(stderr, "%.*s is not part of this build\n", static_cast<int>(flag.size()), flag.data());
  return 1;
}

}  // namespace

int run_roster_reader() { return roster_reader::run_participant_reader(); }

int run_capture_recovery_readback(const std::string& root) { return selfcheck::run_recovery_readback(root); }

int run_native_import_parser(const std::string&) { return not_in_this_build(kNativeImportParserFlag); }

}  // namespace quorvil::app
