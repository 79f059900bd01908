// check_key_file: what the provider key file holds for the settings window, as yes-or-no
// answers (never a key): whether a file is read at all, whether it loads, and whether its
// model and speech keys are filled in. The runtime check probes the built-in configuration
// instead; the window shows both.
#pragma once

#include "core/json.h"

namespace quorvil::settings {

// {"path": the file the loader reads or null (none: the built-in record), "error": the load
// failure's text or null, "modelKeyConfigured": [qwen].api_key is not blank,
// "speechKeyConfigured": [asr.elevenlabs].api_key is not blank}. A file that does not load
// answers both keys false.
core::Json check_key_file();

}  // namespace quorvil::settings
