// The X server's raw button events (XInput 2.1 and on) reach every client that selected them on
// the root window, whoever holds the pointer's grab; they come in among GDK's own events.
// Compiled on its own (CMakeLists.txt): Xlib's macros (Status, None, Bool) would break the files
// compiled after it.
#include "shell/gtk/gtk_button_releases.h"

#include <fmt/format.h>

#include "shell/pointer_crossings.h"

// Last: Xlib's macros would rename what the headers above declare.
#include <gdk/gdkx.h>
#include <X11/extensions/XInput2.h>

namespace quorvil::shell {
namespace {

// The XInput extension's opcode on the display; 0 while no release is watched. Main thread only.
int g_input_opcode = 0;

GdkFilterReturn on_x_event(GdkXEvent* native, GdkEvent*, gpointer) {
  const auto* event = static_cast<const XEvent*>(native);
  if (event->type != GenericEvent || event->xcookie.extension != g_input_opcode ||
      event->xcookie.evtype != XI_RawButtonRelease) {
    return GDK_FILTER_CONTINUE;
  }
  notify_button_release();
  return GDK_FILTER_REMOVE;
}

}  // namespace

core::Result<void> watch_button_releases() {
  if (g_input_opcode != 0) return core::ok();
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return core::fail("the display is no X11 display");
  ::Display* x = gdk_x11_display_get_xdisplay(display);
  int opcode = 0, first_event = 0, first_error = 0;
  if (!XQueryExtension(x, "XInputExtension", &opcode, &first_event, &first_error)) {
    return core::fail("the X server has no XInput extension");
  }
  // Selected for the pointer's own device: GDK keeps its selections on the root window for all
  // devices and for all master devices, which a selection of these would replace.
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawButtonRelease);
  XIEventMask mask{gdk_x11_device_get_id(pointer), sizeof bits, bits};
  gdk_x11_display_error_trap_push(display);
  XISelectEvents(x, DefaultRootWindow(x), &mask, 1);
  if (const int error = gdk_x11_display_error_trap_pop(display); error != 0) {
    return core::fail(fmt::format("the X server refused the raw button events (error {})", error));
  }
  g_input_opcode = opcode;
  gdk_window_add_filter(nullptr, on_x_event, nullptr);
  return core::ok();
}

void stop_watching_button_releases() {
  if (g_input_opcode == 0) return;
  gdk_window_remove_filter(nullptr, on_x_event, nullptr);
  g_input_opcode = 0;
}

}  // namespace quorvil::shell
