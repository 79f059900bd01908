/*
 * Turns a stream's two client properties into a checked process id and executable name, checking
 * the id first so that a bad name can be reported with it.
 */
#include "platform/audio/audio_sessions.h"

#include <fmt/format.h>

#include <charconv>

#include "core/text.h"

namespace quorvil::platform::audio {

core::Result<std::optional<StreamProcess>> read_stream_process(const char* binary, const char* pid) {
  if (binary == nullptr || pid == nullptr) return std::nullopt;
  std::string_view pid_text(pid);
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), value);
  // Parsing "12x" yields 12 without an error, so only the end check refuses it; "2147483648" fails
  // as out of range.
  if (error != std::errc() || end != pid_text.data() + pid_text.size() || value < 1) {
    return core::fail(fmt::format("audio stream names a malformed process id \"{}\"", core::sanitize_utf8(pid_text)));
  }
  std::string_view name(binary);
  if (name.empty() || name.size() > kMaxBinaryBytes || !core::is_valid_utf8(name)) {
    return core::fail(fmt::format("audio stream of process {} names a malformed executable", value));
  }
  return StreamProcess{value, std::string(name)};
}

}  // namespace quorvil::platform::audio
