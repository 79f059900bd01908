// The shell's page-load handler: every page start and finish of a window is noted in the
// diagnostics log; while a UI self-check runs, a finished load of the application's page in the
// chat window has the window proven private and its driver started.
#pragma once

#include <string_view>

#include "host/app_handle.h"
#include "shell/shell.h"

namespace quorvil::app {

void on_window_page_load(host::AppHandle app, std::string_view webview_label, std::string_view url,
                         shell::PageLoadEvent event);

}  // namespace quorvil::app
