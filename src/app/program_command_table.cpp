/*
 * Builds the command table once from the command index and the rows of all areas, then hands every
 * caller that one instance.
 */
#include "app/program_command_table.h"

#include "app/bindings/bindings.h"
#include "core/fatal.h"

namespace quorvil::app {

const commands::CommandTable& command_table() {
  static const commands::CommandTable table = [] {
    auto built = commands::CommandTable::build(commands::kCommandIndex, app::bindings::all_areas());
    if (!built) core::fatal_error(built.error().message);
    return std::move(*built);
  }();
  return table;
}

}  // namespace quorvil::app
