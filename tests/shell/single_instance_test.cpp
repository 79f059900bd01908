// One instance per user: a later launch hands its arguments to the first and ends.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>

#include "shell/single_instance.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::shell {
namespace {

using namespace std::chrono_literals;

struct Received {
  std::mutex mutex;
  std::vector<LaunchArguments> launches;
  size_t size() {
    std::lock_guard lock(mutex);
    return launches.size();
  }
};

TEST(SingleInstanceTest, ALaterLaunchForwardsItsArgumentsToTheFirst) {
  testing::TempDir dir;
  Received received;
  auto first = SingleInstance::claim(dir.path(), "quorvil", {{"/usr/bin/quorvil"}, "/home/a"},
                                     [&](LaunchArguments launch) {
                                       std::lock_guard lock(received.mutex);
                                       received.launches.push_back(std::move(launch));
                                     });
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(first->primary);
  EXPECT_FALSE(first->forwarded);
  EXPECT_EQ(std::filesystem::status(first->primary->socket_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  LaunchArguments second{{"/usr/bin/quorvil", "quorvil://share/0b7e0c52-8a4f-4c2f-9b9d-1f7a2d3c4e5f", "ünï code"}, "/tmp/x"};
  auto again = SingleInstance::claim(dir.path(), "quorvil", second, [](LaunchArguments) { FAIL(); });
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(again->forwarded);
  EXPECT_FALSE(again->primary);
  ASSERT_TRUE(testing::wait_until([&] { return received.size() == 1; }));
  EXPECT_EQ(received.launches[0].args, second.args);
  EXPECT_EQ(received.launches[0].cwd, "/tmp/x");
}

// The first reads a launch message of up to the limit; a later launch with a longer one is
// refused before it is sent, at once, and never as a holder that did not answer.
TEST(SingleInstanceTest, ALaunchAtTheMessageLimitIsHandedOverAndALongerOneRefused) {
  testing::TempDir dir;
  Received received;
  auto first = SingleInstance::claim(dir.path(), "quorvil", {{"q"}, "/"}, [&](LaunchArguments launch) {
    std::lock_guard lock(received.mutex);
    received.launches.push_back(std::move(launch));
  });
  ASSERT_TRUE(first && first->primary);
  const std::size_t framing = std::string_view(R"({"args":[""],"cwd":"/"})").size();
  const std::string longest(kMaxLaunchMessage - framing, 'a');

  auto handed = SingleInstance::claim(dir.path(), "quorvil", {{longest}, "/"}, [](LaunchArguments) {});
  ASSERT_TRUE(handed) << handed.error().message;
  EXPECT_TRUE(handed->forwarded);
  ASSERT_TRUE(testing::wait_until([&] { return received.size() == 1; }));
  EXPECT_EQ(received.launches[0].args, std::vector<std::string>{longest});

  auto refused = SingleInstance::claim(dir.path(), "quorvil", {{longest + "a"}, "/"}, [](LaunchArguments) {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, kLaunchTooLarge) << refused.error().message;
  EXPECT_EQ(received.size(), 1u);
}

// A launch read only after its sender gave up (the first was stopped or busy) is dropped: the
// sender has told the person that it was not taken.
TEST(SingleInstanceTest, ALaunchWhoseSenderIsGoneIsNotCarriedOut) {
  testing::TempDir dir;
  Received received;
  auto first = SingleInstance::claim(dir.path(), "quorvil", {{"q"}, "/"}, [&](LaunchArguments launch) {
    std::lock_guard lock(received.mutex);
    received.launches.push_back(std::move(launch));
  });
  ASSERT_TRUE(first);
  auto connect = [&] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, first->primary->socket_path().c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  };
  // A connection that says nothing keeps the first from the next one until it closes.
  int busy = connect();
  int gone = connect();
  const std::string launch = R"({"args":["q","stale"],"cwd":"/"})" "\n";
  ASSERT_EQ(::write(gone, launch.data(), launch.size()), static_cast<ssize_t>(launch.size()));
  ::close(gone);
  ::close(busy);
  // Connections are served in turn: once this one is carried out, the one before was decided.
  ASSERT_TRUE(SingleInstance::forward(first->primary->socket_path(), {{"q", "fresh"}, "/"}, 5s));
  ASSERT_TRUE(testing::wait_until([&] { return received.size() > 0; }));
  EXPECT_EQ(received.launches[0].args, (std::vector<std::string>{"q", "fresh"}));
  EXPECT_EQ(received.size(), 1u);
}

// The hand-over's JSON carries only UTF-8 text: a later launch with other bytes is refused at
// once with its message, and the first goes on taking launches.
TEST(SingleInstanceTest, ALaunchThatIsNotUtf8IsRefused) {
  testing::TempDir dir;
  Received received;
  auto first = SingleInstance::claim(dir.path(), "quorvil", {{"q"}, "/"}, [&](LaunchArguments launch) {
    std::lock_guard lock(received.mutex);
    received.launches.push_back(std::move(launch));
  });
  ASSERT_TRUE(first && first->primary);
  struct Case {
    LaunchArguments launch;
    std::string error;
  };
  const Case cases[] = {
      {{{"/usr/bin/quorvil", "quorvil://share/\xff"}, "/"},
       "argument 1 is not UTF-8 text: the running Quorvil was not handed this launch"},
      {{{"/usr/bin/quorvil"}, "/home/\xc3("},
       "the working folder's path is not UTF-8 text: the running Quorvil was not handed this launch"},
  };
  for (const auto& c : cases) {
    // Answered as a refusal, not waited out to the deadline as an instance that does not answer.
    auto refused = SingleInstance::claim(dir.path(), "quorvil", c.launch, [](LaunchArguments) { FAIL(); }, 60s);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, c.error);
    EXPECT_EQ(refused.error().code, kLaunchRefused);
  }
  auto again = SingleInstance::claim(dir.path(), "quorvil", {{"q", "again"}, "/"}, [](LaunchArguments) { FAIL(); });
  ASSERT_TRUE(again && again->forwarded);
  ASSERT_TRUE(testing::wait_until([&] { return received.size() == 1; }));
  EXPECT_EQ(received.launches[0].args, (std::vector<std::string>{"q", "again"}));
}

TEST(SingleInstanceTest, ASocketLeftByADeadInstanceIsReplaced) {
  testing::TempDir dir;
  // A socket file nobody listens on, as a crashed instance leaves it.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  auto path = (dir.path() / "quorvil.sock").string();
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);

  auto first = SingleInstance::claim(dir.path(), "quorvil", {{"q"}, "/"}, [](LaunchArguments) {});
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first->primary);
  // Once the first instance is gone, the next launch is the first again.
  first->primary.reset();
  auto next = SingleInstance::claim(dir.path(), "quorvil", {{"q"}, "/"}, [](LaunchArguments) {});
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->primary);
}

TEST(SingleInstanceTest, MalformedMessagesAreIgnored) {
  testing::TempDir dir;
  Received received;
  auto first = SingleInstance::claim(dir.path(), "quorvil", {{"q"}, "/"}, [&](LaunchArguments launch) {
    std::lock_guard lock(received.mutex);
    received.launches.push_back(std::move(launch));
  });
  ASSERT_TRUE(first);
  auto socket = first->primary->socket_path();
  for (std::string text : {"not json\n", "{\"args\":\"x\",\"cwd\":\"/\"}\n", "{\"args\":[1],\"cwd\":\"/\"}\n"}) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    char answer[8];
    EXPECT_EQ(::read(fd, answer, sizeof answer), 0) << "no acknowledgement for " << text;
    ::close(fd);
  }
  // A well-formed launch still gets through afterwards.
  ASSERT_TRUE(SingleInstance::forward(socket, {{"q", "again"}, "/"}, 5s));
  EXPECT_TRUE(testing::wait_until([&] { return received.size() == 1; }));
}

}  // namespace
}  // namespace quorvil::shell
