#include "desktop/image_preview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base64.h"
#include "core/file_io.h"
#include "core/image_type.h"
#include "core/text.h"

namespace quorvil::desktop {
namespace {

std::optional<std::string> type_of_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string extension = core::to_lower_ascii(std::string_view(name).substr(dot + 1));
  if (extension == "png") return "image/png";
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "gif") return "image/gif";
  if (extension == "webp") return "image/webp";
  if (extension == "bmp") return "image/bmp";
  return std::nullopt;
}

std::optional<std::string> type_of_bytes(const std::vector<std::uint8_t>& bytes) {
  const auto sniffed = core::detect_image_extension(bytes);
  if (!sniffed) return std::nullopt;
  if (*sniffed == "jpg") return "image/jpeg";
  return "image/" + *sniffed;
}

std::expected<std::vector<std::uint8_t>, std::error_code> read_whole(const std::filesystem::path& path,
                                                                   std::uint64_t size) {
  core::UniqueFd file = core::open_retrying(path, O_RDONLY | O_CLOEXEC);
  if (file.get() < 0) return std::unexpected(core::last_system_error());
  std::vector<std::uint8_t> bytes;
  bytes.reserve(size);
  std::uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(core::last_system_error());
    if (got == 0) return bytes;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
}

}  // namespace

core::Result<std::string> image_data_url(const std::filesystem::path& path) {
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) return core::fail("Failed to stat image: " + std::string(std::strerror(errno)));
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > kLargestPreviewedImage) {
    return core::fail("Image too large to preview: " + std::to_string(size) + " bytes");
  }
  auto bytes = read_whole(path, size);
  if (!bytes) return core::fail("Failed to read image: " + bytes.error().message());
  auto type = type_of_extension(path);
  if (!type) type = type_of_bytes(*bytes);
  if (!type) return core::fail("Unsupported image type for preview");
  return core::base64_data_url(*type, *bytes);
}

core::Task<core::Result<std::string>> read_image_as_data_url(std::string path) {
  auto job = [path = std::move(path)] { return image_data_url(path); };
  co_return co_await core::Runtime::global().run_blocking(std::move(job));
}

}  // namespace quorvil::desktop
