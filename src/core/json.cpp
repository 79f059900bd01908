#include "core/json.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

namespace quorvil::core {

std::string to_pretty_json(const Json& value) { return value.dump(2); }

std::string to_compact_json(const Json& value) { return value.dump(); }

Result<Json> parse_json(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  // Read through the descriptor so that a read error (a folder, an I/O failure) is told as
  // such instead of reading as empty text.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("cannot open {}: {}", path.string(), std::strerror(errno)));
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return fail(fmt::format("cannot read {}: {}", path.string(), std::strerror(error)));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

Result<Json> read_json_file(const std::filesystem::path& path) {
  auto text = QV_TRY(read_text_file(path));
  auto parsed = parse_json(text);
  if (!parsed) return fail(fmt::format("invalid JSON in {}: {}", path.string(), parsed.error().message));
  return parsed;
}

}  // namespace quorvil::core
