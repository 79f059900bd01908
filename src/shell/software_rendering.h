// The window buffers on a machine without a GPU. WebKit hands a page's pixels to the window in
// DMA buffers by default; with no render node to allocate them from, it creates them through
// Mesa's software renderer, which starts about thirty threads in this process (and their
// stacks and arenas) for buffers it could as well have in shared memory. The opaque pages are
// drawn on the CPU either way (those views never ask for acceleration), so their screen is the
// same; a transparent page asks for it and, with shared-memory buffers, does not get it.
#pragma once

#include <filesystem>

namespace quorvil::shell {

// Whether `devices` (the DRM device folder) holds a render node ("renderD128" and on).
bool has_render_node(const std::filesystem::path& devices);

// Without a render node under `devices`, asks WebKit for shared-memory buffers
// (WEBKIT_DISABLE_DMABUF_RENDERER=1), unless the variable is already set either way. Called
// first thing, before the process starts its threads; the web processes inherit it.
void use_shared_memory_buffers_without_gpu(const std::filesystem::path& devices = "/dev/dri");

// Whether WebKit was asked for shared-memory buffers, and so draws every page of this process
// on the CPU without compositing, whatever its views ask. Drawn so, a transparent page's each
// change is laid over the view's previous picture: what the page stops drawing stays.
bool pages_drawn_on_cpu();

}  // namespace quorvil::shell
