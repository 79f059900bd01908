#include "core/sha256.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/file_io.h"

namespace quorvil::core {
namespace {

// OpenSSL sets itself up on first use, keeping per-thread state on the thread that happens to
// do it; doing it at start on the main thread keeps that out of short-lived worker threads.
[[maybe_unused]] const int kOpenSslReady = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);

// The digest looked up once: `EVP_sha256()` makes every start look it up in the providers
// again, under their lock, which costs more than hashing a short text. Null when no provider
// has it, and every start then fails as it would have.
const EVP_MD* sha256_digest() {
  static const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> digest(EVP_MD_fetch(nullptr, "SHA256", nullptr),
                                                                      &EVP_MD_free);
  return digest.get();
}

}  // namespace

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
  std::array<std::uint8_t, 32> digest{};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned int length = 0;
  // These only fail when memory runs out; the digest then stays zero.
  if (context && EVP_DigestInit_ex(context.get(), sha256_digest(), nullptr) == 1 &&
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) == 1) {
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
  }
  return digest;
}

namespace {

std::string hex_of(const std::array<std::uint8_t, 32>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (std::uint8_t byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) { return hex_of(sha256(bytes)); }

bool is_lower_sha256_hex(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

struct Sha256::State {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  bool ok = false;
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
  m_state->ok = m_state->context && EVP_DigestInit_ex(m_state->context.get(), sha256_digest(), nullptr) == 1;
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
  if (m_state->ok) m_state->ok = EVP_DigestUpdate(m_state->context.get(), bytes.data(), bytes.size()) == 1;
}

Sha256 Sha256::copy() const {
  Sha256 other;
  other.m_state->ok = m_state->ok && other.m_state->ok &&
                      EVP_MD_CTX_copy_ex(other.m_state->context.get(), m_state->context.get()) == 1;
  return other;
}

std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  // Like sha256: only a lack of memory fails, and the digest then stays zero.
  if (m_state->ok) EVP_DigestFinal_ex(m_state->context.get(), digest.data(), &length);
  m_state->ok = false;
  return digest;
}

std::string Sha256::hex() { return hex_of(finish()); }

Result<FileSha256> sha256_of_file(const std::filesystem::path& path, std::uint64_t limit) {
  const UniqueFd fd = open_retrying(path, O_RDONLY | O_CLOEXEC);
  if (fd.get() < 0) return fail("Could not read " + path.string());
  FileSha256 read;
  std::string block(std::size_t{1} << 20, '\0');
  for (;;) {
    const auto n = ::read(fd.get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("Could not read " + path.string());
    if (n == 0) return read;
    read.size += static_cast<std::uint64_t>(n);
    if (read.size > limit) return fail(path.string() + " exceeds " + std::to_string(limit) + " bytes");
    read.digest.update(std::string_view(block.data(), static_cast<std::size_t>(n)));
  }
}

}  // namespace quorvil::core
