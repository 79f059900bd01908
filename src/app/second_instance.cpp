#include "app/second_instance.h"

#include "app/run_events.h"
#include "core/log.h"
#include "shell/deep_links.h"

namespace quorvil::app {

void on_second_instance(AppHandle app, const std::vector<std::string>& args, const std::string&) {
  core::log::info("quorvil::app::second_instance", "desktop-lifecycle second_instance",
                  {{"arguments", static_cast<long>(args.size())}});
  if (!shell::DeepLinks::links_in(args, {"quorvil"}).empty()) return;
  handle_reopen(app, ReopenSource::SecondInstance);
}

}  // namespace quorvil::app
