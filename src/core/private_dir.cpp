#include "core/private_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/ids.h"

namespace quorvil::core {
namespace {

constexpr std::string_view kNameAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kNameAttempts = 1 << 16;

Result<std::string> random_name_part(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  QV_TRY(fill_random(bytes));
  std::string text;
  text.reserve(count);
  // 62 letters and digits: the small bias of the modulo does not matter for a folder name.
  for (const auto byte : bytes) text.push_back(kNameAlphabet[byte % kNameAlphabet.size()]);
  return text;
}

}  // namespace

PrivateDir::~PrivateDir() {
  if (m_path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

Result<PrivateDir> create_private_dir(const std::filesystem::path& parent, std::string_view prefix,
                                      std::size_t random_chars, unsigned mode) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const auto name = std::string(prefix) + QV_TRY(random_name_part(random_chars));
    const auto path = parent / name;
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) {
      PrivateDir made(path);
      // The process's umask may have taken bits away; the mode asked for is the mode kept.
      if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) return fail(last_system_error().message());
      return made;
    }
    if (errno != EEXIST) return fail(last_system_error().message());
  }
  return fail("too many temporary files exist");
}

std::error_code write_all_and_close(int fd, std::string_view bytes) {
  UniqueFd file(fd);
  const auto written = write_all(file.get(), bytes);
  const auto closed = file.close();
  return written ? written : closed;
}

}  // namespace quorvil::core
