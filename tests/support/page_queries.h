// Questions the desktop tests ask of a page, for the tests of several windows.
#pragma once

#include <string>

namespace quorvil::testing {

// The widget's record button's label, or null without the button.
inline constexpr const char* kRecordButton =
    "return document.querySelector('.widget-record')?.getAttribute('aria-label') ?? null;";
// The chat's transcript lines: their texts and whether each is still partial.
inline constexpr const char* kChatLines = R"(return [...document.querySelectorAll('.chat-line')].map(l =>
    [l.textContent, l.classList.contains('partial')]);)";
// The texts of the error dialog's failures.
inline constexpr const char* kErrors =
    "return [...document.querySelectorAll('[data-testid=error-dialog] .error-text')].map(e => e.textContent);";

// The selector of the element with test id `test_id`.
inline std::string tid(const std::string& test_id) { return "[data-testid=\"" + test_id + "\"]"; }

}  // namespace quorvil::testing
