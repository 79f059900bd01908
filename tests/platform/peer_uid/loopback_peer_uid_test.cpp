// The owner of a loopback connection's client socket, from the kernel's socket table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/peer_uid/peer_uid.h"
#include "support/raw_connection.h"

namespace quorvil::platform {
namespace {

// A listening loopback socket that accepts one connection.
struct Listener {
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd); }
  int fd = -1;
  std::uint16_t port = 0;
};

TEST(LoopbackPeerUidTest, AnswersTheOwnerOfALiveConnectionAndNothingForAnyOther) {
  Listener listener;
  std::optional<core::net::HttpConnectionEnds> ends;
  {
    auto client = testing::RawConnection::open(listener.port).value();
    const int accepted = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    ends = core::net::HttpConnectionEnds{"127.0.0.1", listener.port, "127.0.0.1", client.local_port()};
    EXPECT_EQ(loopback_peer_uid(*ends), ::getuid());
    auto elsewhere = *ends;
    elsewhere.remote_port = static_cast<std::uint16_t>(ends->remote_port + 1);
    EXPECT_EQ(loopback_peer_uid(elsewhere), std::nullopt);
    auto unreadable = *ends;
    unreadable.remote_address = "::1";
    EXPECT_EQ(loopback_peer_uid(unreadable), std::nullopt);
    // The server's side closes first, so that only it lingers (in TIME_WAIT); the client's
    // socket is gone once it has closed too.
    ::close(accepted);
  }
  EXPECT_EQ(loopback_peer_uid(*ends), std::nullopt);
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A server asks at every connection: each question gives back the socket it asked through.
TEST(LoopbackPeerUidTest, LeavesNoDescriptorOpenBehind) {
  Listener listener;
  auto client = testing::RawConnection::open(listener.port).value();
  const int accepted = ::accept(listener.fd, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  const core::net::HttpConnectionEnds ends{"127.0.0.1", listener.port, "127.0.0.1", client.local_port()};
  auto elsewhere = ends;
  elsewhere.remote_port = static_cast<std::uint16_t>(ends.remote_port + 1);
  const auto before = open_descriptors();
  for (int question = 0; question < 64; ++question) {
    EXPECT_EQ(loopback_peer_uid(ends), ::getuid());
    EXPECT_EQ(loopback_peer_uid(elsewhere), std::nullopt);
  }
  EXPECT_EQ(open_descriptors(), before);
  ::close(accepted);
}

}  // namespace
}  // namespace quorvil::platform
