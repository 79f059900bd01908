#include "selfcheck/whole_monitor/frame_statistics.h"

#include "core/json_read.h"
#include "selfcheck/check_code.h"

namespace quorvil::selfcheck {

core::Result<FrameStatistics> read_frame_statistics(const core::Json& object) {
  if (!object.is_object()) return check_failure("invalid type: expected an object");
  // The record admits members it does not know: only its own eighteen are read.
  return core::read_json<FrameStatistics>(object);
}

void append_members(core::Json& object, const core::Json& record) {
  for (const auto& [key, value] : record.items()) object[key] = value;
}

}  // namespace quorvil::selfcheck
