#include "core/json.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/json_depth.h"
#include "core/json_numbers.h"
#include "core/json_string_bytes.h"
#include "core/text.h"

namespace quorvil::core {

namespace {

// The library's own text of the value, written several times quicker: records hold long texts
// (a file's whole content), which its writer copies byte by byte. Every string that is not
// plain UTF-8 (it then fails as the library fails) is left to the library.
class JsonText {
 public:
  explicit JsonText(int indent) : m_indent(indent) {}

  std::string take(const Json& value) {
    write(value, 0);
    return std::move(m_out);
  }

 private:
  void write(const Json& value, std::size_t depth) {
    if (value.is_object()) {
      write_members(value, depth);
    } else if (value.is_array()) {
      write_elements(value, depth);
    } else if (value.is_string()) {
      write_string(value.get_ref<const std::string&>());
    } else if (value.is_number_unsigned()) {
      append_json_number(m_out, value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
      append_json_number(m_out, value.get<std::int64_t>());
    } else if (value.is_number_float()) {
      append_json_number(m_out, value.get<double>());
    } else {
      m_out += value.dump();
    }
  }

  void write_members(const Json& value, std::size_t depth) {
    if (value.empty()) {
      m_out += "{}";
      return;
    }
    m_out.push_back('{');
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      if (!first) m_out.push_back(',');
      first = false;
      break_line(depth + 1);
      write_string(key);
      m_out += m_indent < 0 ? ":" : ": ";
      write(member, depth + 1);
    }
    break_line(depth);
    m_out.push_back('}');
  }

  void write_elements(const Json& value, std::size_t depth) {
    if (value.empty()) {
      m_out += "[]";
      return;
    }
    m_out.push_back('[');
    bool first = true;
    for (const auto& element : value) {
      if (!first) m_out.push_back(',');
      first = false;
      break_line(depth + 1);
      write(element, depth + 1);
    }
    break_line(depth);
    m_out.push_back(']');
  }

  void break_line(std::size_t depth) {
    if (m_indent < 0) return;
    m_out.push_back('\n');
    m_out.append(depth * static_cast<std::size_t>(m_indent), ' ');
  }

  void write_string(const std::string& text) {
    if (!is_valid_utf8(text)) {
      m_out += Json(text).dump();
      return;
    }
    // A long text (a file's whole content) gets its room at once, an eighth more for its
    // escapes, instead of the output doubling and being copied again as the text fills it.
    if (text.size() >= kLongText) m_out.reserve(m_out.size() + text.size() + text.size() / 8 + 2);
    append_json_string(m_out, text);
  }

  static constexpr std::size_t kLongText = 64 * 1024;

  int m_indent;
  std::string m_out;
};

}  // namespace

std::string to_pretty_json(const Json& value) { return JsonText(2).take(value); }

std::string to_compact_json(const Json& value) { return JsonText(-1).take(value); }

std::string to_lenient_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Result<Json> parse_json(std::string_view text) { return parse_json_bounded<Json>(text); }

Result<std::string> read_text_file(const std::filesystem::path& path) {
  // Read through the descriptor so that a read error (a folder, an I/O failure) is told as
  // such instead of reading as empty text.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("cannot open {}: {}", path.string(), std::strerror(errno)));
  std::string text;
  // A file of megabytes is given its whole size at once, not a buffer doubled and copied as it
  // fills; what it has grown by since is appended all the same.
  struct stat status{};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    text.reserve(static_cast<std::size_t>(status.st_size));
  }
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
