#include "app/second_instance.h"

#include "app/run_events.h"
#include "core/log.h"
#include "sharing/share_links.h"

namespace quorvil::app {

void on_second_instance(host::AppHandle app, const std::vector<std::string>& args, const std::string&) {
  core::log::info("quorvil::app::second_instance", "desktop-lifecycle second_instance",
                  {{"arguments", static_cast<long>(args.size())}});
  // The deep-link plug-in delivers product links itself; only a launch without one reopens.
  for (const auto& arg : args) {
    if (sharing::parse_share_link(arg) || sharing::parse_visual_report_link(arg)) return;
  }
  handle_reopen(app, ReopenSource::SecondInstance);
}

}  // namespace quorvil::app
