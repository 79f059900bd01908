// The native import case's driver: a fixed page script, compiled in and evaluated in the chat
// window, that only clicks the mounted controls (the attach button, the history, Send) and types
// the fixed prompt, while a person picks, cancels and drags the files. It reports each step and
// what the page shows through `standalone_native_import_fixture` until the step is accepted; any
// error sends `fail` once. After the request it reloads the page and continues from the history.
#pragma once

#include <string_view>

namespace quorvil::selfcheck::native_import {

std::string_view native_import_driver_script();

}  // namespace quorvil::selfcheck::native_import
