/*
 * Records the sizes X clients ask for in ConfigureWindow requests, so a test can look one up
 * later. A control connection creates and ends the recording, while a reader thread stays inside
 * XRecordEnableContext on the data connection and passes each intercepted block to the callback.
 * The callback and the test meet in the started flag and the list of sizes, both used under one
 * mutex.
 */
#include "support/size_requests.h"

#include <algorithm>
#include <optional>

#include "support/wait.h"

// Last: Xlib's macros (Status, None, True) would rename the project's names after them.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

namespace quorvil::testing {

struct SizeRequests::Connections {
  // One connection sets the recording up and ends it; the other carries the recorded requests,
  // read on a thread of its own.
  Display* control = nullptr;
  Display* data = nullptr;
  XRecordContext context = 0;
};

SizeRequests::SizeRequests() : m_x(std::make_unique<Connections>()) {}

core::Result<std::unique_ptr<SizeRequests>> SizeRequests::watch(const std::string& display) {
  // Owned from the start, so an early return runs the destructor, which copes with a missing
  // display, context or thread.
  std::unique_ptr<SizeRequests> watch(new SizeRequests());
  Connections& x = *watch->m_x;
  x.control = XOpenDisplay(display.c_str());
  x.data = XOpenDisplay(display.c_str());
  if (!x.control || !x.data) return core::fail("could not open the display " + display);
  int major = 0, minor = 0;
  if (!XRecordQueryVersion(x.control, &major, &minor)) return core::fail("the X server records no requests");
  XRecordRange* range = XRecordAllocRange();
  if (!range) return core::fail("could not allocate a range of requests to record");
  range->core_requests.first = X_ConfigureWindow;
  range->core_requests.last = X_ConfigureWindow;
  XRecordClientSpec clients = XRecordAllClients;
  x.context = XRecordCreateContext(x.control, 0, &clients, 1, &range, 1);
  XFree(range);
  if (!x.context) return core::fail("could not make a recording context");
  // The context is made on one connection and enabled on the other, so the server must have
  // processed its creation before the reader starts.
  XSync(x.control, False);
  SizeRequests* self = watch.get();
  watch->m_reader = std::thread([self] {
    const auto take = [](XPointer closure, XRecordInterceptData* data) { SizeRequests::take(closure, data); };
    XRecordEnableContext(self->m_x->data, self->m_x->context, take, reinterpret_cast<XPointer>(self));
  });
  // A start-of-data block arrives once recording is on; waiting for it keeps requests made after
  // the return from being missed.
  if (!wait_until([self] {
        std::lock_guard lock(self->m_mutex);
        return self->m_started;
      })) {
    return core::fail("the X server did not start recording");
  }
  return watch;
}

SizeRequests::~SizeRequests() {
  Connections& x = *m_x;
  if (x.context) {
    // Disabling from the control connection makes the reader's blocking call return; without it
    // the join below would wait forever.
    XRecordDisableContext(x.control, x.context);
    XSync(x.control, False);
  }
  if (m_reader.joinable()) m_reader.join();
  if (x.context) XRecordFreeContext(x.control, x.context);
  if (x.data) XCloseDisplay(x.data);
  if (x.control) XCloseDisplay(x.control);
}

bool SizeRequests::asked(int width, int height) const {
  std::lock_guard lock(m_mutex);
  return std::find(m_sizes.begin(), m_sizes.end(), std::pair{width, height}) != m_sizes.end();
}

// A ConfigureWindow request: its header, then a value for each bit of its mask, in the bits'
// order (x, y, width, height, ...). The clients of this machine send in its own byte order.
void SizeRequests::take(char* closure, void* intercepted) {
  auto* self = reinterpret_cast<SizeRequests*>(closure);
  auto* data = static_cast<XRecordInterceptData*>(intercepted);
  std::lock_guard lock(self->m_mutex);
  if (data->category == XRecordStartOfData) self->m_started = true;
  if (data->category == XRecordFromClient && !data->client_swapped &&
      data->data_len * 4 >= sizeof(xConfigureWindowReq)) {
    const auto* request = reinterpret_cast<const xConfigureWindowReq*>(data->data);
    const auto* values = reinterpret_cast<const CARD32*>(data->data + sizeof(xConfigureWindowReq));
    // Lengths count 4-byte units and the header takes 12 bytes: a data_len of 5 is 20 bytes, which
    // leaves 2 values.
    const std::size_t count = (data->data_len * 4 - sizeof(xConfigureWindowReq)) / 4;
    std::optional<int> width, height;
    std::size_t index = 0;
    for (unsigned bit = 0; bit < 16 && index < count; ++bit) {
      // A clear bit has no value in the list, so the index moves for set bits alone: mask 0x0C
      // puts the width at value 0, mask 0x0F, with x and y before it, at value 2.
      if (!(request->mask & (1u << bit))) continue;
      if ((1u << bit) == CWWidth) width = static_cast<int>(values[index]);
      if ((1u << bit) == CWHeight) height = static_cast<int>(values[index]);
      ++index;
    }
    if (request->reqType == X_ConfigureWindow && width && height) self->m_sizes.emplace_back(*width, *height);
  }
  XRecordFreeData(data);
}

}  // namespace quorvil::testing
