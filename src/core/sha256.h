// SHA-256 digests.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvil::core {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);
// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
// Whether `text` is a digest written as 64 hexadecimal digits: lower-case ones only, or of
// either case.
bool is_lower_sha256_hex(std::string_view text);
bool is_sha256_hex(std::string_view text);

// A digest of bytes given in pieces (a large file read in blocks).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  void update(std::string_view bytes);
  // A digest that goes on from the bytes given so far, leaving this one as it is.
  Sha256 copy() const;
  // The digest of everything given; the state is used up by it (or by hex()).
  std::array<std::uint8_t, 32> finish();
  // The same as 64 lower-case hexadecimal digits.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// A file's bytes streamed into a digest, and how many there were.
struct FileSha256 {
  Sha256 digest;
  std::uint64_t size = 0;
};

// The file read in blocks into a digest the caller may go on feeding: "Could not read <path>"
// when it cannot be opened or read, "<path> exceeds <limit> bytes" as soon as it holds more
// than `limit` bytes.
Result<FileSha256> sha256_of_file(const std::filesystem::path& path,
                                  std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

}  // namespace quorvil::core
