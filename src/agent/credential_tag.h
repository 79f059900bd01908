// A key or token made recognisable in logs without being shown: the 64-bit SipHash-1-3 of its
// UTF-8 bytes followed by one byte 0xFF, under a key drawn at random once per process, in
// lower-case hexadecimal (16 digits). Tags compare only within one run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvil::agent {

std::string credential_tag(std::string_view secret);

// SipHash with the given numbers of rounds (1 and 3 for the tag) under a 128-bit key.
std::uint64_t siphash(const std::array<std::uint8_t, 16>& key, std::string_view bytes, int compression_rounds,
                      int finalization_rounds);

}  // namespace quorvil::agent
