// What a command handler may ask for about its caller besides its arguments. A handler
// takes one of these as a parameter; the wrapper fills it from the request, never from
// the payload.
#pragma once

#include <string>

namespace quorvil::host {

// The window of the calling web view and the address of the page that called.
struct CallingWindow {
  std::string label;
  std::string url;
};

// The calling web view and the window it lives in.
struct CallingWebview {
  std::string label;
  std::string window_label;
};

// The calling window together with its web view; taking it fails when the calling web view
// is not the single web view of its window.
struct CallingWebviewWindow {
  std::string label;
};

}  // namespace quorvil::host
