// Command rows of the area "Vocabulary memory".
#include "app/bindings/bindings.h"
#include "memory/memory_snapshot_json.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> memory_rows() {
  static constexpr auto kRows = commands::rows(commands::bind<"get_memory_settings", &memory::get_memory_settings>());
  return kRows;
}

}  // namespace quorvil::app::bindings
