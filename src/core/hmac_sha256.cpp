#include "core/hmac_sha256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace quorvil::core {

std::optional<Sha256Tag> hmac_sha256(std::span<const std::uint8_t> key, std::string_view bytes) {
  Sha256Tag tag{};
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(bytes.data()),
            bytes.size(), tag.data(), &length) ||
      length != tag.size()) {
    return std::nullopt;
  }
  return tag;
}

bool tags_equal(const Sha256Tag& a, const Sha256Tag& b) { return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0; }

}  // namespace quorvil::core
