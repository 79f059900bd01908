#include "shell/software_rendering.h"

#include <cstdlib>
#include <system_error>

namespace quorvil::shell {

bool has_render_node(const std::filesystem::path& devices) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

void use_shared_memory_buffers_without_gpu(const std::filesystem::path& devices) {
  constexpr const char* kVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";
  if (std::getenv(kVariable) != nullptr || has_render_node(devices)) return;
  (void)::setenv(kVariable, "1", 0);
}

}  // namespace quorvil::shell
