// The fixture page the screen-capture cases of the UI self-check show in a window of their
// own, served through a private scheme each: the marker grid of fixture_marker.h and two
// lines of text a model is to read, a page that runs no script, loads nothing and can be framed
// by nothing. A scheme serves its one address to its one window, and only while its case runs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "selfcheck/ui_check_words.h"
#include "shell/shell.h"

namespace quorvil::selfcheck {

enum class FixtureScheme { WholeMonitor, RecordingUi, NativeVisual };

// "quorvil-whole-monitor", "quorvil-recording-ui", "quorvil-native-visual".
std::string_view fixture_scheme_name(FixtureScheme scheme);

// The schemes the case needs: one for the whole-monitor, recording UI and visual cases.
std::optional<FixtureScheme> fixture_scheme_of(UiCheckCase which);

// The same 4,594 bytes for every scheme.
const std::string& fixture_page();

// The page (200) for a GET of exactly "<scheme>://localhost/fixture" from the scheme's window
// while its case runs; "Not found" (404) for anything else. Each scheme's headers either way.
shell::SchemeResponse answer_fixture_request(FixtureScheme scheme, std::optional<UiCheckCase> running,
                                             const shell::SchemeRequest& request);

// The scheme as the shell serves it, asking `running` for the case at each request.
shell::PrivateScheme fixture_private_scheme(FixtureScheme scheme,
                                            std::function<std::optional<UiCheckCase>()> running);

}  // namespace quorvil::selfcheck
