// Writing a zip archive in memory: every entry deflated and dated 1980-01-01 00:00:00, with no
// extra fields and no comments, so the same entries always give the same bytes. Archives that
// would need ZIP64 are refused.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvil::core {

struct ZipSource {
  std::string_view name;  // "/" separated
  std::string_view content;
};

// The entries in the order given.
Result<std::string> write_zip_archive(std::span<const ZipSource> entries);

}  // namespace quorvil::core
