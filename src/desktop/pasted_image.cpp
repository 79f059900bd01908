#include "desktop/pasted_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "core/base64.h"
#include "core/file_io.h"
#include "core/image_type.h"
#include "core/private_folder.h"
#include "core/text.h"

namespace quorvil::desktop {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> extension_of_type(std::string_view type) {
  if (type == "image/png") return "png";
  if (type == "image/jpeg" || type == "image/jpg") return "jpg";
  if (type == "image/gif") return "gif";
  if (type == "image/webp") return "webp";
  return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

std::string local_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H%M%S", &local);
  return text;
}

}  // namespace

core::Result<fs::path> save_pasted_image_in(std::string_view data_url, const fs::path& folder, std::string_view stamp) {
  constexpr std::string_view kPrefix = "data:";
  if (!data_url.starts_with(kPrefix)) return core::fail("Invalid data URL (missing data: prefix)");
  const auto comma = data_url.find(',', kPrefix.size());
  if (comma == std::string_view::npos) return core::fail("Invalid data URL (missing payload)");
  const std::string_view header = data_url.substr(kPrefix.size(), comma - kPrefix.size());
  const std::string type = core::to_lower_ascii(header.substr(0, header.find(';')));
  auto bytes = core::base64_decode(trimmed(data_url.substr(comma + 1)));
  if (!bytes) return core::fail("Base64 decode failed: " + bytes.error().message);
  if (bytes->empty()) return core::fail("Pasted image is empty");
  auto extension = extension_of_type(type);
  if (!extension) extension = core::detect_image_extension(*bytes);
  if (!extension) return core::fail("Unsupported pasted image type: " + type);

  const std::string base = "Screenshot " + std::string(stamp);
  for (int counter = 0;; ++counter) {
    const fs::path path =
        folder / (counter == 0 ? base + "." + *extension : base + " (" + std::to_string(counter) + ")." + *extension);
    core::UniqueFd file = core::open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file.get() < 0) {
      if (errno == EEXIST) continue;
      return core::fail("Failed to write pasted image: " + std::string(std::strerror(errno)));
    }
    const std::string_view content(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    std::error_code ec = core::write_all(file.get(), content);
    if (!ec) ec = file.close();
    if (ec) {
      (void)::unlink(path.c_str());
      return core::fail("Failed to write pasted image: " + ec.message());
    }
    return path;
  }
}

core::Task<core::Result<std::string>> save_pasted_image(std::string data_url) {
  auto job = [data_url = std::move(data_url)]() -> core::Result<std::string> {
    auto folder = core::private_user_folder(kPastedImagesFolder);
    if (!folder) return core::fail("Failed to create temp dir: " + folder.error().message);
    auto saved = save_pasted_image_in(data_url, *folder, local_stamp());
    if (!saved) return std::unexpected(saved.error());
    return saved->string();
  };
  co_return co_await core::Runtime::global().run_blocking(std::move(job));
}

}  // namespace quorvil::desktop
