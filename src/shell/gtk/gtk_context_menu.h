// The engine's own right-click menu in the program's windows: its browser entries (back,
// forward, stop, reload, and opening or saving a link, image, frame or media elsewhere) would
// navigate or reload the program's page, so they go; the editing entries of a text field or a
// selection (cut, copy, paste, select all, spelling) stay.
#pragma once

#include <webkit2/webkit2.h>

namespace quorvil::shell {

// Takes the browser entries out of `menu`; true when nothing worth showing is left, so that
// no menu opens.
bool strip_browser_entries(WebKitContextMenu* menu);

}  // namespace quorvil::shell
