// The signed record of a verified speaker history: made only for verified automatic names,
// checked over the canonical bytes formed again, refused for another fingerprint, key or
// position, and the key kept in the secret store.
#include "speaker_evidence/speaker_history_signing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/base64.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "platform/secrets/linux/secret_service_store.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "summary/automatic_names.h"

namespace quorvil::speaker_evidence {
namespace {

constexpr std::string_view kService = "com.quorvil.test";

// Consecutive bytes from `seed`: 1 gives 1, 2, 3 and so on, which a test below looks for in the
// record's text. The cast wraps past 255.
HistoryFingerprint fingerprint_of(std::uint8_t seed) {
  HistoryFingerprint fingerprint{};
  for (std::size_t i = 0; i < fingerprint.size(); ++i) fingerprint[i] = static_cast<std::uint8_t>(seed + i);
  return fingerprint;
}

// A manual name, then two automatic ones.
storage::SpeakerNames names_with_two_automatic(bool verified) {
  storage::SpeakerNames names;
  // The manual name takes position 0, so the automatic ones are at 1 and 2. Records list these
  // positions, which is why the tests expect [1] or [1,2].
  names.assignments.push_back({{"a", "speaker_9"}, storage::DecisionKind::Manual, "Ada", std::nullopt});
  for (const char* name : {"Dana Li", "Kim Ito"}) {
    auto provenance = summary::testing::current_automatic_provenance(name);
    provenance.evidence_verified = verified;
    names.assignments.push_back({provenance.assignment.identity, storage::DecisionKind::Automatic, name, provenance});
  }
  return names;
}

// The verified flag of each position in order. A manual name has no provenance and reads as false.
std::vector<bool> flags(const storage::SpeakerNames& names) {
  std::vector<bool> out;
  for (const auto& assignment : names.assignments) out.push_back(assignment.provenance && assignment.provenance->evidence_verified);
  return out;
}

class SpeakerHistorySigningTest : public ::testing::Test {
 protected:
  std::shared_ptr<platform::MemorySecretStore> store = std::make_shared<platform::MemorySecretStore>();
  // Declared after `store`, because members are initialised in that order and the key takes the
  // store.
  SpeakerHistoryKey key{store, std::string(kService)};
};

TEST_F(SpeakerHistorySigningTest, ARecordIsMadeForVerifiedAutomaticNamesAndChecksBack) {
  // With no name verified there is nothing to sign, and the store is left without a key.
  EXPECT_EQ(sign_speaker_verification(fingerprint_of(1), names_with_two_automatic(false), key), std::nullopt);
  EXPECT_EQ(store->load(kService, kSpeakerHistoryKeyAccount).value(), std::nullopt) << "no record, no key";

  auto signed_names = names_with_two_automatic(true);
  // Takes the flag from position 2, so the record must list position 1 alone.
  signed_names.assignments[2].provenance->evidence_verified = false;
  auto bytes = sign_speaker_verification(fingerprint_of(1), signed_names, key);
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->starts_with(R"({"verification":{"fingerprint":[1,2,3,)")) << *bytes;
  EXPECT_NE(bytes->find(R"(],"verified_assignments":[1]},"signature":[)"), std::string::npos) << *bytes;
  // The text has no spaces or line ends; the written form is compact even though the parser takes
  // white space.
  EXPECT_EQ(bytes->find_first_of(" \n"), std::string::npos);
  auto secret = store->load(kService, kSpeakerHistoryKeyAccount).value();
  ASSERT_TRUE(secret);
  EXPECT_EQ(core::base64_decode(*secret)->size(), 32u);

  auto record = parse_signed_verification(*bytes);
  ASSERT_TRUE(record);
  // Starts with all flags clear. The check sets the one at the recorded position and leaves the
  // other automatic name unverified.
  auto names = names_with_two_automatic(false);
  EXPECT_TRUE(verify_speaker_verification(*record, fingerprint_of(1), names, key));
  EXPECT_EQ(flags(names), (std::vector<bool>{false, true, false}));
}

TEST_F(SpeakerHistorySigningTest, WhiteSpaceKeyOrderAndTheArrayFormReadTheSame) {
  auto bytes = sign_speaker_verification(fingerprint_of(3), names_with_two_automatic(true), key);
  ASSERT_TRUE(bytes);
  auto record = parse_signed_verification(*bytes);
  ASSERT_TRUE(record);
  // Writes bytes as a JSON array with spaces inside, unlike the compact form the signing makes.
  auto list = [](const auto& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) out += (i ? ", " : "") + std::to_string(bytes[i]);
    return "[ " + out + " ]";
  };
  std::string fingerprint = list(record->verification.fingerprint);
  std::string signature = list(record->signature);
  // The same record in three forms: an object with its keys turned round, an unknown key and white
  // space; arrays throughout; and an object whose verification is an array.
  for (const std::string& text : {
           "\n{ \"signature\" : " + signature + ", \"other\": {\"x\": 1},\n \"verification\": {\"verified_assignments\": [1, 2],"
               " \"fingerprint\": " + fingerprint + "} }\n",
           "[[" + fingerprint + ",[1,2]]," + signature + "]",
           "{\"verification\":[" + fingerprint + ",[1,2]],\"signature\":" + signature + "}",
       }) {
    auto parsed = parse_signed_verification(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, *record);
    auto names = names_with_two_automatic(false);
    // The signature was made over the compact form, so it can hold for these texts only because
    // the check forms its bytes from the parsed values and not from the text.
    EXPECT_TRUE(verify_speaker_verification(*parsed, fingerprint_of(3), names, key));
  }
  // Each text breaks one rule: no signature, a key given twice even with the same value, a
  // fingerprint of two bytes, a negative position, a position written as 1.0, something after the
  // record, and two records in a row.
  for (const std::string& text : {
           std::string("{\"verification\":{\"fingerprint\":") + fingerprint + ",\"verified_assignments\":[1]}}",
           "{\"verification\":{\"fingerprint\":" + fingerprint + ",\"verified_assignments\":[1],\"fingerprint\":" +
               fingerprint + "},\"signature\":" + signature + "}",
           "{\"verification\":{\"fingerprint\":[1,2],\"verified_assignments\":[1]},\"signature\":" + signature + "}",
           "{\"verification\":{\"fingerprint\":" + fingerprint + ",\"verified_assignments\":[-1]},\"signature\":" + signature + "}",
           "{\"verification\":{\"fingerprint\":" + fingerprint + ",\"verified_assignments\":[1.0]},\"signature\":" + signature + "}",
           *bytes + "x",
           *bytes + *bytes,
       }) {
    EXPECT_FALSE(parse_signed_verification(text)) << text;
  }
}

TEST_F(SpeakerHistorySigningTest, AnotherFingerprintKeyOrPositionIsNotValidAndChangesNoFlag) {
  auto bytes = sign_speaker_verification(fingerprint_of(5), names_with_two_automatic(true), key);
  ASSERT_TRUE(bytes);
  const auto record = *parse_signed_verification(*bytes);
  SpeakerHistoryKey other_key{std::make_shared<platform::MemorySecretStore>(), std::string(kService)};
  // Makes a real key in the other store, so the check fails on a different key and not on a
  // missing one.
  ASSERT_TRUE(other_key.get(true));

  struct Case {
    const char* name;
    std::function<void(SignedVerification&, storage::SpeakerNames&)> change;
    SpeakerHistoryKey* key;
  };
  const std::vector<Case> cases = {
      {"another fingerprint", [](auto& r, auto&) { r.verification.fingerprint[0] ^= 1; }, &key},
      {"another key", [](auto&, auto&) {}, &other_key},
      {"a changed signature", [](auto& r, auto&) { r.signature[31] ^= 1; }, &key},
      {"a position at the end", [](auto&, auto& names) { names.assignments.pop_back(); }, &key},
      {"a manual assignment", [](auto&, auto& names) {
         // The kind and the provenance change together, as a manual name carries no provenance.
         // Position 2 then exists but is no automatic name.
         names.assignments[2].kind = storage::DecisionKind::Manual;
         names.assignments[2].provenance.reset();
       }, &key},
      {"an unknown assignment", [](auto&, auto& names) {
         names.assignments[1].kind = storage::DecisionKind::Unknown;
         names.assignments[1].provenance.reset();
       }, &key},
  };
  for (const auto& c : cases) {
    // Each case works on its own copies, so the one change it makes is the one reason for the
    // refusal.
    SignedVerification changed = record;
    auto names = names_with_two_automatic(false);
    c.change(changed, names);
    // Taken after the change, because a case may have shortened the list.
    auto before = flags(names);
    EXPECT_FALSE(verify_speaker_verification(changed, fingerprint_of(5), names, *c.key)) << c.name;
    // With the last name removed, position 1 is still good and position 2 equals the size of the
    // list. The flag at 1 must stay clear all the same: a record counts as a whole or not at all.
    EXPECT_EQ(flags(names), before) << c.name;
  }
}

TEST_F(SpeakerHistorySigningTest, TheKeyComesFromTheStoreOnceAndACheckNeverMakesIt) {
  auto names = names_with_two_automatic(true);
  // get(false) asks for a key without making one, and the store stays empty; signing is what
  // creates it.
  EXPECT_FALSE(key.get(false));
  EXPECT_EQ(store->load(kService, kSpeakerHistoryKeyAccount).value(), std::nullopt);

  // A store that cannot be asked gives no key, and nothing of that is remembered.
  store->fail_with("locked");
  EXPECT_FALSE(sign_speaker_verification(fingerprint_of(7), names, key));
  store->fail_with(std::nullopt);
  auto bytes = sign_speaker_verification(fingerprint_of(7), names, key);
  ASSERT_TRUE(bytes);

  // The item deleted while running: the held key goes on signing and checking.
  ASSERT_TRUE(store->remove(kService, kSpeakerHistoryKeyAccount));
  auto unverified = names_with_two_automatic(false);
  EXPECT_TRUE(verify_speaker_verification(*parse_signed_verification(*bytes), fingerprint_of(7), unverified, key));
  // Another fingerprint is signed though the store no longer has the item, so the key comes from
  // memory.
  EXPECT_TRUE(sign_speaker_verification(fingerprint_of(8), names, key));

  // After a restart the old record no longer verifies; the next signing makes a new key.
  SpeakerHistoryKey restarted{store, std::string(kService)};
  // The new holder finds no key in the store, and a check does not make one. The signing after it
  // does, and saves it.
  EXPECT_FALSE(verify_speaker_verification(*parse_signed_verification(*bytes), fingerprint_of(7), unverified, restarted));
  EXPECT_TRUE(sign_speaker_verification(fingerprint_of(7), names, restarted));
  EXPECT_TRUE(store->load(kService, kSpeakerHistoryKeyAccount).value());
}

TEST_F(SpeakerHistorySigningTest, ASecretOfAnotherLengthIsNeitherUsedNorOverwritten) {
  // One secret that is no base64, and one that decodes to 31 bytes, one short of a key.
  for (const std::string& secret : {std::string("not base64!"), core::base64_encode(std::vector<std::uint8_t>(31, 1))}) {
    ASSERT_TRUE(store->save(kService, kSpeakerHistoryKeyAccount, secret));
    // A new holder for each secret, since one that already had a key would go on using it and not
    // read the store.
    SpeakerHistoryKey fresh{store, std::string(kService)};
    EXPECT_FALSE(sign_speaker_verification(fingerprint_of(9), names_with_two_automatic(true), fresh)) << secret;
    // The item is left as it was found; replacing it would destroy a secret that signing did not
    // make.
    EXPECT_EQ(store->load(kService, kSpeakerHistoryKeyAccount).value(), secret);
  }
}

TEST_F(SpeakerHistorySigningTest, ARecordOverTheLimitIsNotMade) {
  storage::SpeakerNames names;
  // Twelve thousand positions of up to five digits take more than 32,768 bytes.
  for (int i = 0; i < 12000; ++i) {
    auto provenance = summary::testing::current_automatic_provenance();
    names.assignments.push_back({provenance.assignment.identity, storage::DecisionKind::Automatic, "Dana Li", provenance});
  }
  EXPECT_EQ(sign_speaker_verification(fingerprint_of(2), names, key), std::nullopt);
  // The same names cut to 100 can be signed, so it was the size that stopped the record and not
  // the names. Positions 0 to 11,999 take 48,890 digits and 11,999 commas.
  names.assignments.resize(100);
  EXPECT_TRUE(sign_speaker_verification(fingerprint_of(2), names, key));
}

// Run by SpeakerHistorySecretService.TheKeyIsKeptForTheNextProcess, one process
// after the other on one private session bus with its own keyring.
TEST(SpeakerHistorySecretServiceChild, SignsInOneProcessAndVerifiesInTheNext) {
  // The parent test sets this variable. In an ordinary run of the whole suite it is missing and
  // the test skips itself.
  const char* record_path = std::getenv("QV_SPEAKER_HISTORY_RECORD");
  if (!record_path) GTEST_SKIP() << "runs inside SpeakerHistorySecretService.TheKeyIsKeptForTheNextProcess";
  ASSERT_TRUE(testing::secret_service_ready());
  testing::TempDir dir;
  std::shared_ptr<platform::SecretStore> secrets = platform::open_secret_store(dir / "secrets.json");
  // Makes sure the keyring is in use. Another backend could keep the key in this process's own
  // temporary directory, which the next process does not share.
  ASSERT_EQ(secrets->backend_name(), "secret-service");
  SpeakerHistoryKey key{secrets, std::string(kService)};
  // The record's file tells the two processes apart: the first finds none, signs and writes it;
  // the second finds it and checks it.
  if (!std::filesystem::exists(record_path)) {
    EXPECT_EQ(secrets->load(kService, kSpeakerHistoryKeyAccount).value(), std::nullopt);
    EXPECT_FALSE(key.get(false)) << "a check never makes the item";
    auto bytes = sign_speaker_verification(fingerprint_of(4), names_with_two_automatic(true), key);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(secrets->load(kService, kSpeakerHistoryKeyAccount).value()) << "the first signing made the item";
    std::ofstream(record_path, std::ios::binary) << *bytes;
    return;
  }
  std::stringstream bytes;
  bytes << std::ifstream(record_path, std::ios::binary).rdbuf();
  auto record = parse_signed_verification(bytes.str());
  ASSERT_TRUE(record);
  auto names = names_with_two_automatic(false);
  // This process has not signed anything, so the key that makes the check pass was read from the
  // keyring.
  EXPECT_TRUE(verify_speaker_verification(*record, fingerprint_of(4), names, key));
  EXPECT_EQ(flags(names), (std::vector<bool>{false, true, true}));
}

TEST(SpeakerHistorySecretService, TheKeyIsKeptForTheNextProcess) {
  // Without the tools for a private session bus there is no keyring to test against, so the test
  // is skipped and not failed.
  if (!testing::private_keyring_available()) {
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
  }
  testing::TempDir home;
  EXPECT_EQ(testing::run_in_private_keyring(home.path(), "SpeakerHistorySecretServiceChild.*",
                                            {{"QV_SPEAKER_HISTORY_RECORD", (home / "record.json").string()}}, 2),
            0);
  // An exit status of 0 is not enough, because a skipped test also ends with 0. The file proves
  // that the child did sign.
  EXPECT_TRUE(std::filesystem::exists(home / "record.json"));
}

}  // namespace
}  // namespace quorvil::speaker_evidence
