#include "app/composer_file_choice.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/file_pickers.h"
#include "host/check_seam.h"

namespace quorvil::app {

core::Task<core::Result<core::Json>> pick_composer_files(host::CallingWindow window, host::AppHandle app) {
  const auto ticket = host::check_seam().admit_file_choice(window.label);
  auto chosen = co_await desktop::pick_files(app);
  if (ticket) {
    host::check_seam().observe_files_chosen(
        *ticket, chosen ? chosen->get<std::vector<std::string>>() : std::vector<std::string>{});
  }
  co_return chosen;
}

}  // namespace quorvil::app
