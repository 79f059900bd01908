#pragma once

#include <string>
#include <string_view>

namespace quorvil::selfcheck {

// A UI check's driver with the page helpers every driver reads the page through in front of it,
// the two together in one block so that the helpers stay out of the page's own scope:
// `sleep`, `fail`, `all`, `visible`, `enabled` (not disabled nor aria-disabled), `text` (its
// whitespace folded), `testId` (the first element of a test id), `testIds` (all of them),
// `shown` (a test id with a visible element), `first` (the first visible match), `firstOrHidden`
// (the first visible match, else the first match), `clickEnabled` (a click that fails with the
// code given when the control is not enabled) and `pageErrorShown` (an error dialog, the error
// boundary or an alert telling of a failure).
std::string with_page_prelude(std::string_view driver);

}  // namespace quorvil::selfcheck
