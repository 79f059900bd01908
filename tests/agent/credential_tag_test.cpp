/*
 * Checks how the agent's secrets are handled: a keyed hash turns a credential into a short tag,
 * and a password made once per run is sent as HTTP Basic authorization. The hash is checked with a
 * fixed key and known results, while the tag is only required to stay the same within the run and
 * to differ for another credential.
 */
#include <gtest/gtest.h>

#include "agent/credential_tag.h"
#include "agent/server_password.h"
#include "core/base64.h"

namespace quorvil::agent {
namespace {

std::array<std::uint8_t, 16> reference_key() {
  std::array<std::uint8_t, 16> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  return key;
}

std::string reference_message(std::size_t length) {
  std::string message;
  for (std::size_t i = 0; i < length; ++i) message.push_back(static_cast<char>(i));
  return message;
}

// The published SipHash-2-4 vectors check the rounds that the tag runs with 1 and 3.
TEST(CredentialTag, HashMatchesTheReferenceVectors) {
  // The lengths cover the block edges: 0 bytes leaves just the final block, 15 is one 8-byte word
  // plus 7 bytes, and 8 is one full word with nothing left over.
  EXPECT_EQ(siphash(reference_key(), "", 2, 4), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(siphash(reference_key(), reference_message(15), 2, 4), 0xa129ca6149be45e5ULL);
  EXPECT_EQ(siphash(reference_key(), reference_message(8), 2, 4), 0x93f5f5799a932462ULL);
}

TEST(CredentialTag, StableWithinTheRunAndNeverTheSecret) {
  const std::string tag = credential_tag("relay-token");
  EXPECT_EQ(tag, credential_tag("relay-token"));
  EXPECT_NE(tag, credential_tag("relay-token2"));
  // A 64-bit hash written as hex takes 16 digits, leading zeros included.
  EXPECT_EQ(tag.size(), 16u);
  EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(AgentServerPassword, OneRandomPasswordPerRunInTheBasicHeader) {
  const std::string& password = agent_server_password();
  EXPECT_EQ(password.size(), 48u);
  // Compares addresses, not text: both calls must hand out the same object.
  EXPECT_EQ(&password, &agent_server_password());
  const std::string header = agent_server_authorization();
  ASSERT_TRUE(header.starts_with("Basic "));
  auto decoded = core::base64_decode(header.substr(6));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), "opencode:" + password);
}

}  // namespace
}  // namespace quorvil::agent
