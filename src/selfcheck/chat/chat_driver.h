// The chat check's driver: a fixed page script, compiled in, that works the real chat window as
// a user would (the composer, send, stop, approve, history and undo controls) and reports each
// checkpoint through `standalone_ui_fixture` and its waits through `standalone_ui_progress`. It
// installs itself once per page; after the undo it reloads the page and, evaluated again there,
// resumes from the meeting's history.
#pragma once

#include <string_view>

namespace quorvil::selfcheck::chat {

std::string_view chat_driver_script();

}  // namespace quorvil::selfcheck::chat
