#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "account/account_restore.h"
#include "account/token_store.h"
#include "platform/secrets/linux/file_secret_store.h"
#include "platform/secrets/linux/secret_service_store.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::platform {
namespace {

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// The same behaviour from every backend: load, save, replace, remove.
void exercise(SecretStore& store) {
  EXPECT_EQ(store.load("svc", "acct").value(), std::nullopt);
  ASSERT_TRUE(store.save("svc", "acct", "first"));
  ASSERT_TRUE(store.save("svc", "other", "second"));
  ASSERT_TRUE(store.save("svc", "acct", "replaced"));
  EXPECT_EQ(store.load("svc", "acct").value(), "replaced");
  EXPECT_EQ(store.load("svc", "other").value(), "second");
  EXPECT_EQ(store.load("other-svc", "acct").value(), std::nullopt);
  ASSERT_TRUE(store.remove("svc", "acct"));
  ASSERT_TRUE(store.remove("svc", "acct"));
  EXPECT_EQ(store.load("svc", "acct").value(), std::nullopt);
  EXPECT_EQ(store.load("svc", "other").value(), "second");
}

TEST(FileSecretStoreTest, KeepsSecretsInAFileOnlyTheUserCanRead) {
  testing::TempDir dir;
  auto file = dir / "data" / "secrets.json";
  FileSecretStore store(file);
  exercise(store);
  EXPECT_EQ(mode_of(file), 0600);
  EXPECT_EQ(mode_of(file.parent_path()), 0700);
}

TEST(FileSecretStoreTest, ADamagedFileIsReportedAndNeverOverwritten) {
  testing::TempDir dir;
  auto file = dir / "secrets.json";
  testing::write_file(file, "{\"svc\": {\"acct\": 5}}");
  FileSecretStore store(file);
  EXPECT_FALSE(store.load("svc", "acct"));
  EXPECT_FALSE(store.save("svc", "acct", "new"));
  EXPECT_EQ(testing::read_file(file), "{\"svc\": {\"acct\": 5}}");
}

TEST(SecretStoreChoiceTest, WithoutASessionBusTheFileIsUsed) {
  auto saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string previous = saved ? saved : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  testing::TempDir dir;
  auto store = account::choose_token_store(dir.path());
  if (saved) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  EXPECT_EQ(store->secrets().backend_name(), "file");
  ASSERT_TRUE(store->save("token"));
  EXPECT_EQ(mode_of(dir / "secrets.json"), 0600);
  EXPECT_EQ(store->load().value(), "token");
}

// Runs inside a private session bus with GNOME Keyring (see the test below).
TEST(SecretServiceChild, StoresInTheRealSecretService) {
  if (!std::getenv("QV_SECRET_SERVICE_CHILD")) GTEST_SKIP() << "runs inside SecretServiceTest";
  ASSERT_TRUE(testing::secret_service_ready());
  testing::TempDir dir;
  auto store = open_secret_store(dir / "secrets.json");
  ASSERT_EQ(store->backend_name(), "secret-service");
  exercise(*store);
  EXPECT_FALSE(std::filesystem::exists(dir / "secrets.json"));
}

TEST(SecretServiceTest, ARealSecretServiceOnAPrivateBus) {
  if (!testing::private_keyring_available()) {
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
  }
  testing::TempDir home;
  const int status =
      testing::run_in_private_keyring(home.path(), "SecretServiceChild.*", {{"QV_SECRET_SERVICE_CHILD", "1"}});
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace quorvil::platform
