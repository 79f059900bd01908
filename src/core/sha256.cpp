#include "core/sha256.h"

#include "core/sha256_state.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace quorvil::core {
namespace {

// OpenSSL sets itself up on first use, keeping per-thread state on the thread that happens to
// do it; doing it at start on the main thread keeps that out of short-lived worker threads.
[[maybe_unused]] const int kOpenSslReady = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);

}  // namespace

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
  std::array<std::uint8_t, 32> digest{};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned int length = 0;
  // These only fail when memory runs out; the digest then stays zero.
  if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1 &&
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) == 1) {
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
  }
  return digest;
}

struct Sha256::Context {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  bool ready = false;
};

Sha256::Sha256() : m_context(std::make_unique<Context>()) {
  m_context->ready = m_context->md && EVP_DigestInit_ex(m_context->md.get(), EVP_sha256(), nullptr) == 1;
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
  if (m_context->ready) m_context->ready = EVP_DigestUpdate(m_context->md.get(), bytes.data(), bytes.size()) == 1;
}

std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  // Only a lack of memory makes these fail; the digest then stays zero, as sha256() does.
  if (m_context->ready) EVP_DigestFinal_ex(m_context->md.get(), digest.data(), &length);
  m_context->ready = false;
  return digest;
}

std::string sha256_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (std::uint8_t byte : sha256(bytes)) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

}  // namespace quorvil::core
