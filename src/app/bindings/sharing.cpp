// Command rows of the area "Sharing".
#include "app/bindings/bindings.h"
#include "sharing_commands/sharing_request.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> sharing_rows() {
  static constexpr auto kRows = commands::rows(commands::bind<"sharing_request", &sharing_commands::sharing_request,
                                                              "operation", "id", "body", "expectedUserId", "auth">());
  return kRows;
}

}  // namespace quorvil::app::bindings
