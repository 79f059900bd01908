// Pictures that desktop tests judge: painted by a window's own web view after the test has
// asserted the page's state (the X server's copy of a window can lag behind its page), kept
// in the screenshot folder for people, and checked against the page's own layout.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shell.h"
#include "support/gtk_host.h"

namespace quorvil::testing {

// The picture of `label` as its web view paints it now, saved as <screenshot folder>/<name>.png.
core::Result<shell::WindowPicture> take_picture(GtkHost& host, const std::string& label, const std::string& name);

// Takes the picture of `label` and checks that it shows the page as it is: the picture has
// the page's size, and each element of `selectors` is painted where the page lays it out,
// with the opaque colour it sits on (its own or its nearest painted ancestor's) filling most
// of its box and something else (text, a border, content) drawn there as well.
::testing::AssertionResult pictured(GtkHost& host, const std::string& label, const std::string& name,
                                    const std::vector<std::string>& selectors);

// `pictured` once `scroll` (a script) has brought the elements into view, scrolling again on
// each try: the page is painted a moment after a scroll, and a part filled in meanwhile (a
// panel's answer) moves what lies below it. The last try's result.
::testing::AssertionResult pictured_scrolled(GtkHost& host, const std::string& label, const std::string& name,
                                             const std::string& scroll, const std::vector<std::string>& selectors);

}  // namespace quorvil::testing
