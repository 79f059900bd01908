/*
 * Looks for a GPU render node and, finding none, sets the environment variable that steers WebKit
 * to shared-memory buffers; a later query reads it back.
 */
#include "shell/software_rendering.h"

#include <system_error>

#include "core/environment.h"

namespace quorvil::shell {

bool has_render_node(const std::filesystem::path& devices) {
  std::error_code ec;
  // A folder that cannot be opened sets `ec` and so counts as having no render node.
  for (std::filesystem::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

void use_shared_memory_buffers_without_gpu(const std::filesystem::path& devices) {
  constexpr const char* kVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";
  // Even a value of 0 counts as set and stays.
  if (core::environment_variable(kVariable) || has_render_node(devices)) return;
  (void)core::set_environment_variable(kVariable, "1");
}

bool pages_drawn_on_cpu() {
  auto value = core::environment_variable("WEBKIT_DISABLE_DMABUF_RENDERER");
  return value && !value->empty() && *value != "0";
}

}  // namespace quorvil::shell
