// What a later launch that reached the running application does there.
#pragma once

#include <string>
#include <vector>

#include "host/app_handle.h"

namespace quorvil::app {

// A launch that carries a link of the program's own scheme is the deep-link plug-in's; any
// other launch brings the application back (reopen).
void on_second_instance(host::AppHandle app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace quorvil::app
