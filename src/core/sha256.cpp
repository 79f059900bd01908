#include "core/sha256.h"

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

namespace {

std::string sha256_digest_hex(const std::array<std::uint8_t, 32>& digest) {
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

std::string sha256_hex(std::string_view bytes) { return sha256_digest_hex(sha256(bytes)); }

struct Sha256::Context {
  EVP_MD_CTX* evp = nullptr;
};

Sha256::Sha256() : m_context(new Context{EVP_MD_CTX_new()}) {
  if (m_context->evp) EVP_DigestInit_ex(m_context->evp, EVP_sha256(), nullptr);
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(m_context->evp);
  delete m_context;
}

void Sha256::update(std::string_view bytes) {
  if (m_context->evp) EVP_DigestUpdate(m_context->evp, bytes.data(), bytes.size());
}

std::string Sha256::finish_hex() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  if (m_context->evp) EVP_DigestFinal_ex(m_context->evp, digest.data(), &length);
  return sha256_digest_hex(digest);
}

}  // namespace quorvil::core
