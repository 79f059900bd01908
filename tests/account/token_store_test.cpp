/*
 * Puts one set of token rules to UserKeychainTokenStore twice, over an in-memory backend and over
 * the Secret Service, and uses two stub backends to see how errors and unconfirmed deletes
 * surface. The Secret Service run is split in two: the outer test hands the child test's filter
 * and an environment variable to run_in_private_keyring, and the child skips itself when that
 * variable is absent. The shared routine also writes to the backend directly, to plant entries the
 * token store itself would refuse.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "account/token_store.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "platform/secrets/linux/secret_service_store.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"

namespace quorvil::account {
namespace {

// The store's rules over any backend: empty tokens, replacement, invalid bytes and the
// confirmed delete.
void exercise_token_store(platform::SecretStore& secrets) {
  // The empty deleter makes this pointer non-owning: the caller keeps the backend, which is a
  // stack object in the memory test and must not be deleted here.
  UserKeychainTokenStore store(std::shared_ptr<platform::SecretStore>(&secrets, [](auto*) {}), "com.quorvil.test");
  ASSERT_TRUE(store.remove());
  EXPECT_EQ(store.load().value(), std::nullopt);
  ASSERT_TRUE(store.save("first"));
  // A refused save must leave the earlier token alone, so the load after it still answers "first".
  auto empty = store.save("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, kEmptyToken);
  EXPECT_EQ(store.load().value(), "first");
  ASSERT_TRUE(store.save("second"));
  EXPECT_EQ(store.load().value(), "second");
  // Written past the token store, whose own save refuses an empty token. An empty entry reads as
  // no token, not as an error.
  ASSERT_TRUE(secrets.save("com.quorvil.test", kTokenAccount, ""));
  EXPECT_EQ(store.load().value(), std::nullopt);
  // 0xC3 opens a two-byte UTF-8 sequence and needs a byte from 0x80 to 0xBF after it; 0x28 is a
  // plain bracket, so the pair is invalid.
  ASSERT_TRUE(secrets.save("com.quorvil.test", kTokenAccount, "\xC3\x28"));
  auto invalid = store.load();
  if (secrets.backend_name() == "memory") {
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message, kTokenNotUtf8);
  } else if (invalid) {
    EXPECT_EQ(*invalid, std::nullopt) << "a backend may refuse to keep invalid UTF-8, never hand it on";
  }
  ASSERT_TRUE(store.remove());
  EXPECT_EQ(store.load().value(), std::nullopt);

  // The sign-in token's own entry: the product's service and the account "desktop_login_token".
  UserKeychainTokenStore desktop(std::shared_ptr<platform::SecretStore>(&secrets, [](auto*) {}));
  EXPECT_EQ(desktop.service(), kTokenService);
  // The account is spelled out instead of using kTokenAccount, so a changed constant fails here.
  ASSERT_TRUE(secrets.save(kTokenService, "desktop_login_token", "desktop-token"));
  EXPECT_EQ(desktop.load().value(), "desktop-token");
  ASSERT_TRUE(desktop.remove());
  // A deleted entry may come back as absent or as empty; both pass.
  EXPECT_EQ(secrets.load(kTokenService, "desktop_login_token").value().value_or(""), "");
}

TEST(TokenStoreTest, TheRulesHoldOverTheMemoryStore) {
  platform::MemorySecretStore secrets;
  exercise_token_store(secrets);
}

// A backend whose delete does nothing: the delete must not report success.
class StickySecretStore final : public platform::SecretStore {
 public:
  // Answers a token for every key, even after a remove, which is what makes the delete below
  // unconfirmed.
  core::Result<std::optional<std::string>> load(std::string_view, std::string_view) override { return "stays"; }
  core::Status save(std::string_view, std::string_view, std::string_view) override { return core::ok(); }
  core::Status remove(std::string_view, std::string_view) override { return core::ok(); }
  std::string_view backend_name() const override { return "sticky"; }
};

// A backend that refuses every operation with its own text.
class RefusingSecretStore final : public platform::SecretStore {
 public:
  core::Result<std::optional<std::string>> load(std::string_view, std::string_view) override {
    return core::fail("Secret Service lookup failed: the collection is locked");
  }
  core::Status save(std::string_view, std::string_view, std::string_view) override {
    return core::fail("Secret Service store failed: the collection is locked");
  }
  core::Status remove(std::string_view, std::string_view) override {
    return core::fail("Secret Service removal failed: the collection is locked");
  }
  std::string_view backend_name() const override { return "refusing"; }
};

TEST(TokenStoreTest, TheStoresOwnErrorTextIsHandedOn) {
  UserKeychainTokenStore store(std::make_shared<RefusingSecretStore>());
  EXPECT_EQ(store.load().error().message, "Secret Service lookup failed: the collection is locked");
  EXPECT_EQ(store.save("t").error().message, "Secret Service store failed: the collection is locked");
  EXPECT_EQ(store.remove().error().message, "Secret Service removal failed: the collection is locked");
}

TEST(TokenStoreTest, ADeleteThatDoesNotTakeIsReported) {
  UserKeychainTokenStore store(std::make_shared<StickySecretStore>());
  // The backend itself reports success, so the failure has to come from the token store.
  auto removed = store.remove();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message, kDeleteNotConfirmed);
}

TEST(TokenStoreSecretServiceChild, TheRulesHoldOverTheSecretService) {
  if (!std::getenv("QV_TOKEN_STORE_CHILD")) GTEST_SKIP() << "runs inside TokenStoreTest.TheRulesHoldOverTheSecretService";
  ASSERT_TRUE(testing::secret_service_ready());
  testing::TempDir dir;
  auto secrets = platform::open_secret_store(dir / "secrets.json");
  // Without this check the rules could pass over some other backend that open_secret_store chose.
  ASSERT_EQ(secrets->backend_name(), "secret-service");
  exercise_token_store(*secrets);
}

TEST(TokenStoreTest, TheRulesHoldOverTheSecretService) {
  if (!testing::private_keyring_available()) {
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
  }
  testing::TempDir home;
  // The suite name and the variable are plain strings here, so renaming either in the child test
  // means changing them here too.
  const int status =
      testing::run_in_private_keyring(home.path(), "TokenStoreSecretServiceChild.*", {{"QV_TOKEN_STORE_CHILD", "1"}});
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace quorvil::account
