/*
 * Turns a secret into a 16-digit tag by hashing it under a random key held for the life of the
 * process. The hash reads its input as little-endian 64-bit words, mixes each into a four-word
 * state and folds that state into one number.
 */
#include "agent/credential_tag.h"


#include <bit>
#include <fmt/format.h>

#include "core/fatal.h"
#include "core/ids.h"

namespace quorvil::agent {
namespace {

std::uint64_t read_le64(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
    v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
  }
  // The word enters v3 before the rounds and v0 after them; both halves are part of SipHash and
  // their order changes the result.
  void absorb(std::uint64_t m, int rounds) {
    v3 ^= m;
    for (int i = 0; i < rounds; ++i) round();
    v0 ^= m;
  }
};

const std::array<std::uint8_t, 16>& process_tag_key() {
  // The static's initialiser runs once even when threads race to the first call, so all tags of
  // the process share one key.
  static const std::array<std::uint8_t, 16> key = [] {
    std::array<std::uint8_t, 16> drawn{};
    if (!core::fill_random(drawn)) {
      core::fatal_error("cannot draw the credential tag key from the system's random source");
    }
    return drawn;
  }();
  return key;
}

}  // namespace

std::uint64_t siphash(const std::array<std::uint8_t, 16>& key, std::string_view bytes, int compression_rounds,
                      int finalization_rounds) {
  const std::uint64_t k0 = read_le64(key.data());
  const std::uint64_t k1 = read_le64(key.data() + 8);
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) s.absorb(read_le64(data + i), compression_rounds);
  // The closing word holds the length modulo 256 in its top byte and the 0 to 7 leftover bytes
  // below. For 11 bytes, whole is 8, bytes 8 to 10 are shifted by 0, 8 and 16, and 11 sits in the
  // top byte.
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xff) << 56;
  for (std::size_t i = whole; i < bytes.size(); ++i) last |= static_cast<std::uint64_t>(data[i]) << (8 * (i - whole));
  s.absorb(last, compression_rounds);
  s.v2 ^= 0xff;
  for (int i = 0; i < finalization_rounds; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string credential_tag(std::string_view secret) {
  std::string bytes(secret);
  bytes.push_back(static_cast<char>(0xFF));
  return fmt::format("{:016x}", siphash(process_tag_key(), bytes, 1, 3));
}

}  // namespace quorvil::agent
