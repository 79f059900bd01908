// The desktop's applications for links of a URL scheme: which one the desktop chose as the
// scheme's handler, and a link opened in that very application. The Linux backend asks GIO;
// tests use the fake one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvil::platform {

// The handler the desktop chose for a scheme.
struct SchemeHandler {
  // The desktop entry's id ("x.desktop"); empty when the handler is not a desktop entry.
  std::string entry_id;
  // The program its command line starts, as the entry names it (a bare name is looked up on
  // PATH); empty when it names none.
  std::string program;
};

class DesktopApps {
 public:
  virtual ~DesktopApps() = default;

  // The desktop's default application for links of `scheme` ("claude"); none when no
  // application handles them.
  virtual std::optional<SchemeHandler> default_for_scheme(std::string_view scheme) = 0;

  // Opens `url` in the desktop entry `entry_id`. `done` is called once, on a thread of the
  // backend's, with success once the application was started (or, for an entry activated over
  // D-Bus, once it accepted the link), or with the backend's failure text. Fails at once, without
  // calling `done`, when the entry cannot be found.
  virtual core::Status open_url(std::string_view entry_id, std::string_view url,
                                std::function<void(core::Status)> done) = 0;
};

// The desktop's own lookup and launch (GIO).
std::shared_ptr<DesktopApps> make_desktop_apps();

}  // namespace quorvil::platform
