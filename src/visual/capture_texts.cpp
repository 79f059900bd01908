/*
 * Appends the Wayland reason to a permission text as a second sentence; in other sessions the text
 * is returned unchanged.
 */
#include "visual/capture_texts.h"

namespace quorvil::visual {

std::string permission_text(std::string_view text, bool wayland_session) {
  std::string shown(text);
  if (!wayland_session) return shown;
  if (!shown.ends_with('.')) shown += '.';
  shown += ' ';
  shown += kWaylandReason;
  return shown;
}

}  // namespace quorvil::visual
