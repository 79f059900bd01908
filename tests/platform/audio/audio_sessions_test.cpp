// The process a sound-server stream names through its two properties.
#include "platform/audio/audio_sessions.h"

#include <gtest/gtest.h>

namespace quorvil::platform::audio {
namespace audio_sessions_test {

// Three outcomes are told apart: a process, no process without an error, and an error. A stream
// lacking either property gives the second, even if the other is present. A process id must be
// plain decimal digits from 1 to 2147483647, so a sign, a leading space or a trailing letter is
// refused.
TEST(ReadStreamProcessTest, NamesAProcessSkipsServerStreamsRefusesMalformedOnes) {
  // The limit is inclusive: a name of exactly this many bytes reads, and one more byte is
  // malformed.
  const std::string longest(kMaxBinaryBytes, 'z');
  const std::string too_long = longest + "z";
  // In the last row the byte 0xFF cannot occur in UTF-8; the escape ends there because `o` is not
  // a hex digit.
  const struct {
    const char* binary;
    const char* pid;
    std::optional<StreamProcess> process;
    const char* error;  // nullptr: no error
  } cases[] = {
      {"zoom", "4242", StreamProcess{4242, "zoom"}, nullptr},
      {"zoom", "2147483647", StreamProcess{2147483647, "zoom"}, nullptr},
      {longest.c_str(), "1", StreamProcess{1, longest}, nullptr},
      {nullptr, nullptr, std::nullopt, nullptr},
      {"zoom", nullptr, std::nullopt, nullptr},
      {nullptr, "4242", std::nullopt, nullptr},
      {"zoom", "0", std::nullopt, "audio stream names a malformed process id \"0\""},
      {"zoom", "-7", std::nullopt, "audio stream names a malformed process id \"-7\""},
      {"zoom", "", std::nullopt, "audio stream names a malformed process id \"\""},
      {"zoom", "12x", std::nullopt, "audio stream names a malformed process id \"12x\""},
      {"zoom", " 12", std::nullopt, "audio stream names a malformed process id \" 12\""},
      {"zoom", "2147483648", std::nullopt, "audio stream names a malformed process id \"2147483648\""},
      {"", "12", std::nullopt, "audio stream of process 12 names a malformed executable"},
      {too_long.c_str(), "12", std::nullopt, "audio stream of process 12 names a malformed executable"},
      {"zo\xFFom", "12", std::nullopt, "audio stream of process 12 names a malformed executable"},
  };
  for (const auto& c : cases) {
    // Replaces null pointers, from which no string may be built, and cuts the very long names.
    SCOPED_TRACE(std::string(c.binary ? c.binary : "(none)").substr(0, 20) + " / " + (c.pid ? c.pid : "(none)"));
    auto read = read_stream_process(c.binary, c.pid);
    if (c.error) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(read) << read.error().message;
    // Must stop on a mismatch, because the optional is dereferenced below.
    ASSERT_EQ(read->has_value(), c.process.has_value());
    if (c.process) {
      EXPECT_EQ((*read)->pid, c.process->pid);
      EXPECT_EQ((*read)->binary, c.process->binary);
    }
  }
}

}  // namespace audio_sessions_test
}  // namespace quorvil::platform::audio
