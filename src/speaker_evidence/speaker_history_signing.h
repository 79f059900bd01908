// The signed record of a verified speaker history, "data/speaker_history_verified.json":
// which automatic speaker assignments a replay found valid, for which state of the evidence
// (its fingerprint), signed with HMAC-SHA-256 under a key kept in the platform's secret
// store. Nothing here reports or logs: a failure is no key, nothing to store or not valid,
// and the caller replays the evidence instead.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secrets/secret_store.h"
#include "storage/speaker_names.h"

namespace quorvil::speaker_evidence {

using HistoryFingerprint = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kVerifiedHistoryMaxBytes = 32768;
// The secret store item that holds the key, under the sign-in token's service.
inline constexpr std::string_view kSpeakerHistoryKeyAccount = "speaker-history-cache";

struct Verification {
  HistoryFingerprint fingerprint{};
  std::vector<std::uint64_t> verified_assignments;  // positions in the assignment list, ascending

  friend bool operator==(const Verification&, const Verification&) = default;
};

struct SignedVerification {
  Verification verification;
  std::array<std::uint8_t, 32> signature{};

  friend bool operator==(const SignedVerification&, const SignedVerification&) = default;
};

// The signing key of one secret store item: read (or made, on the first signing) once and
// then held; the held key is published once under the key lock and read without it.
class SpeakerHistoryKey {
 public:
  SpeakerHistoryKey(std::shared_ptr<platform::SecretStore> secrets, std::string service);
  ~SpeakerHistoryKey();
  SpeakerHistoryKey(const SpeakerHistoryKey&) = delete;
  SpeakerHistoryKey& operator=(const SpeakerHistoryKey&) = delete;

  // The 32 key bytes; with `create` the item is made when the store has none. A none is not
  // remembered: the next call asks the store again.
  std::optional<std::array<std::uint8_t, 32>> get(bool create);

 private:
  std::shared_ptr<platform::SecretStore> m_secrets;
  std::string m_service;
  std::mutex m_lock;
  std::atomic<const std::array<std::uint8_t, 32>*> m_held{nullptr};
};

// The process's key: the store the application installed at start (none before, so nothing
// is signed or verified).
void install_speaker_history_secrets(std::shared_ptr<platform::SecretStore> secrets, std::string service);
std::shared_ptr<SpeakerHistoryKey> process_speaker_history_key();
std::optional<std::array<std::uint8_t, 32>> speaker_history_key(bool create);

// Compact JSON, keys "fingerprint" then "verified_assignments", decimal integers.
std::string verification_canonical_bytes(const Verification& verification);

// The stored form: any key order and white space, or a two-element array in place of either
// object; each key exactly once, other keys skipped. None for anything else.
std::optional<SignedVerification> parse_signed_verification(std::string_view text);

// The bytes to store, or none when no automatic assignment is verified, there is no key or the
// record would exceed 32768 bytes.
std::optional<std::string> sign_speaker_verification(const HistoryFingerprint& fingerprint,
                                                     const storage::SpeakerNames& names,
                                                     SpeakerHistoryKey& key);
std::optional<std::string> sign_speaker_verification(const HistoryFingerprint& fingerprint,
                                                     const storage::SpeakerNames& names);

// True when the record holds for this fingerprint and these names; then the listed automatic
// assignments are marked verified. Never creates a key.
bool verify_speaker_verification(const SignedVerification& record, const HistoryFingerprint& fingerprint,
                                 storage::SpeakerNames& names, SpeakerHistoryKey& key);
bool verify_speaker_verification(const SignedVerification& record, const HistoryFingerprint& fingerprint,
                                 storage::SpeakerNames& names);

}  // namespace quorvil::speaker_evidence
