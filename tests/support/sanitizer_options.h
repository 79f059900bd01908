#pragma once

// The undefined-behaviour checker's options for our processes: the test program sets them as
// its defaults, and tests hand them to the application they start, which also runs web views.
// JavaScriptCore releases its own shared objects through the copy of the standard library's
// shared-pointer code that an executable exports; the type check on those objects fails
// although they are sound. Our own code keeps every check.
#define QUORVIL_UBSAN_OPTIONS "suppressions=" QUORVIL_TEST_DIR "/support/ubsan_suppressions.txt"
