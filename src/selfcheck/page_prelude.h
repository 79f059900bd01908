#pragma once

#include <string>
#include <string_view>

namespace quorvil::selfcheck {

// A UI check's driver as a window's page runs it: `body` in a function called at once, which
// leaves at once on a page that ran it already (its window property `flag` set) and gives `body`
// the page's IPC as `bridge`. In front of it stand the page helpers every driver reads the page
// through, the two together in one block so that the helpers stay out of the page's own scope:
// `sleep`, `fail`, `all`, `visible`, `enabled` (not disabled nor aria-disabled), `text` (its
// whitespace folded), `testId` (the first element of a test id), `testIds` (all of them),
// `shown` (a test id with a visible element), `first` (the first visible match), `firstOrHidden`
// (the first visible match, else the first match), `clickEnabled` (a click that fails with the
// code given when the control is not enabled), `pageErrorShown` (an error dialog, the error
// boundary or an alert telling of a failure), `historyRow(id)` (the meeting's enabled row in the
// history, or null) and `openFromHistory(id, until, click)` (the meeting opened from the
// history, through the header's history button where the history is not shown).
std::string page_driver(std::string_view flag, std::string_view body);

// The driver of a case that follows its case's plan: `head`, then the lines every such driver
// shares, then `body`, as page_driver's body under `flag`. The shared lines read the driver's `bridge`, `command` (its case's fixture command), `plan` (a variable: the plan the
// case answered last), `failOnPageError` (an async function that fails while the page shows an
// error) and `timeoutCode`, and declare `report(step, observed)` (the step sent with what the page
// shows, the plan answered kept), `refresh()` (the plan asked for), `until(check, limit)` (polls
// every 100 ms for `limit` ms, 45 s unless given, and only waits while a ready plan's first-run
// welcome is being taken; past the limit it reports "driver-timeout" and fails with
// `timeoutCode`), `planSays(check, limit)` (until the plan asked for passes `check`) and
// `readyPlan(mode, invalidCode)` (until the case's plan is ready; fails with `invalidCode` unless
// it is of `mode` and names its meeting by a plain id).
std::string plan_following_driver(std::string_view flag, std::string_view head, std::string_view body);

}  // namespace quorvil::selfcheck
