// The shell's page-load handler: every page start and finish of a window is noted in the
// diagnostics log.
#pragma once

#include <string_view>

#include "shell/shell.h"

namespace quorvil::app {

void on_window_page_load(std::string_view webview_label, std::string_view url, shell::PageLoadEvent event);

}  // namespace quorvil::app
