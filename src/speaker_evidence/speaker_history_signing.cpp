/*
 * Turns the outcome of a replay into a small signed JSON record and back into verified flags.
 * Signing lists the positions of the verified assignments, writes them with the fingerprint as
 * canonical text and adds an HMAC-SHA-256 tag; parsing checks only the form, and verifying
 * recomputes the tag before it marks anything. The key comes from the platform's secret store, is
 * held in memory after the first success and is created only when signing. Until
 * install_speaker_history_secrets has run, the overloads without a key argument sign nothing and
 * accept nothing.
 */
#include "speaker_evidence/speaker_history_signing.h"

#include <sys/random.h>

#include <cerrno>
#include <fmt/format.h>

#include "core/base64.h"
#include "core/hmac_sha256.h"
#include "core/json_tree.h"

namespace quorvil::speaker_evidence {
namespace {

using KeyBytes = std::array<std::uint8_t, 32>;

// getrandom may be interrupted or deliver fewer bytes than asked, so the loop runs until all 32
// are filled. Any other error gives no key rather than a partly filled one.
std::optional<KeyBytes> entropy_key() {
  KeyBytes bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

std::optional<KeyBytes> key_of_secret(std::string_view secret) {
  auto decoded = core::base64_decode(secret);
  if (!decoded || decoded->size() != 32) return std::nullopt;
  KeyBytes bytes{};
  std::copy(decoded->begin(), decoded->end(), bytes.begin());
  return bytes;
}

// Decimal numbers without spaces: bytes 0 and 255 give [0,255]. A 32-byte tag takes at most 96
// digits, 31 commas and 2 brackets, 129 characters.
void append_bytes(std::string& out, std::span<const std::uint8_t> bytes) {
  out += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    out += fmt::format("{}", bytes[i]);
  }
  out += ']';
}

// Exactly 32 integers 0..255.
std::optional<std::array<std::uint8_t, 32>> byte_array(const core::JsonNode& node) {
  if (node.kind != core::JsonNode::Kind::Array || node.elements.size() != 32) return std::nullopt;
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < 32; ++i) {
    const auto& element = node.elements[i];
    // The range is tested before the cast, which would turn 256 into 0. Negative numbers,
    // fractions and strings fail on their kind.
    if (element.kind != core::JsonNode::Kind::Unsigned || element.unsigned_value > 255) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(element.unsigned_value);
  }
  return bytes;
}

// The two values of a record written as an object (each key once, others skipped) or as the
// array of its two values.
std::optional<std::array<const core::JsonNode*, 2>> two_members(const core::JsonNode& node, std::string_view name,
                                                                 const std::array<std::string_view, 2>& keys) {
  // The pointers returned refer to members inside the node, so the parsed tree must outlive them.
  if (node.kind == core::JsonNode::Kind::Array) {
    if (node.elements.size() != 2) return std::nullopt;
    return std::array<const core::JsonNode*, 2>{&node.elements[0], &node.elements[1]};
  }
  if (node.kind != core::JsonNode::Kind::Object) return std::nullopt;
  auto found = core::record_members(node, name, keys, core::UnknownMembers::Skipped);
  if (!found || !(*found)[0] || !(*found)[1]) return std::nullopt;
  return std::array<const core::JsonNode*, 2>{(*found)[0], (*found)[1]};
}

// Positions are only checked to be unsigned here; whether they fit the meeting's assignments is
// for verify_speaker_verification to decide, which has the names.
std::optional<Verification> verification_of(const core::JsonNode& node) {
  auto members = two_members(node, "Verification", {"fingerprint", "verified_assignments"});
  if (!members) return std::nullopt;
  auto fingerprint = byte_array(*(*members)[0]);
  const core::JsonNode& positions = *(*members)[1];
  if (!fingerprint || positions.kind != core::JsonNode::Kind::Array) return std::nullopt;
  Verification verification{*fingerprint, {}};
  for (const auto& position : positions.elements) {
    if (position.kind != core::JsonNode::Kind::Unsigned) return std::nullopt;
    verification.verified_assignments.push_back(position.unsigned_value);
  }
  return verification;
}

// Shared by signing and verifying, so both count the same assignments as markable. A true result
// also means provenance is present and may be dereferenced.
bool is_automatic(const storage::SpeakerAssignment& assignment) {
  return assignment.kind == storage::DecisionKind::Automatic && assignment.provenance;
}

std::mutex g_process_key_mutex;
std::shared_ptr<SpeakerHistoryKey> g_process_key;

}  // namespace

SpeakerHistoryKey::SpeakerHistoryKey(std::shared_ptr<platform::SecretStore> secrets, std::string service)
    : m_secrets(std::move(secrets)), m_service(std::move(service)) {}

// m_held owns its key and is freed only here. get hands out copies, so no caller is left with a
// pointer into it.
SpeakerHistoryKey::~SpeakerHistoryKey() { delete m_held.load(); }

std::optional<KeyBytes> SpeakerHistoryKey::get(bool create) {
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees all the key's bytes, without taking the lock.
  if (const auto* held = m_held.load(std::memory_order_acquire)) return *held;
  std::lock_guard lock(m_lock);
  // Looked at again because another thread may have loaded or created the key while this one
  // waited for the lock.
  if (const auto* held = m_held.load(std::memory_order_acquire)) return *held;
  if (!m_secrets) return std::nullopt;
  auto stored = m_secrets->load(m_service, kSpeakerHistoryKeyAccount);
  // A store that fails to answer is not the same as one without a key: creating one here could
  // overwrite a key that exists.
  if (!stored) return std::nullopt;
  std::optional<KeyBytes> key;
  if (*stored) {
    // A secret of another length is left as it is: no record can be made or checked.
    key = key_of_secret(**stored);
  } else if (create) {
    key = entropy_key();
    // A new key counts only once it is saved. Otherwise records would be signed with a key that is
    // gone after a restart.
    if (key && !m_secrets->save(m_service, kSpeakerHistoryKeyAccount, core::base64_encode(*key))) key.reset();
  }
  // m_held is still null at this point, as checked under the lock, so no earlier key is lost. A
  // failure is not remembered, and the next call asks the store again.
  if (key) m_held.store(new KeyBytes(*key), std::memory_order_release);
  return key;
}

void install_speaker_history_secrets(std::shared_ptr<platform::SecretStore> secrets, std::string service) {
  auto key = std::make_shared<SpeakerHistoryKey>(std::move(secrets), std::move(service));
  std::lock_guard lock(g_process_key_mutex);
  g_process_key = std::move(key);
}

// Gives out a share, so a key replaced by a later install stays alive for whoever is using it.
std::shared_ptr<SpeakerHistoryKey> process_speaker_history_key() {
  std::lock_guard lock(g_process_key_mutex);
  return g_process_key;
}

std::optional<KeyBytes> speaker_history_key(bool create) {
  auto key = process_speaker_history_key();
  if (!key) return std::nullopt;
  return key->get(create);
}

// This text is what the tag covers, so the member order and the lack of spaces are fixed; any
// change makes saved records fail. Positions 0 and 2 end it with "verified_assignments":[0,2]}.
std::string verification_canonical_bytes(const Verification& verification) {
  std::string out = "{\"fingerprint\":";
  append_bytes(out, verification.fingerprint);
  out += ",\"verified_assignments\":[";
  for (std::size_t i = 0; i < verification.verified_assignments.size(); ++i) {
    if (i) out += ',';
    out += fmt::format("{}", verification.verified_assignments[i]);
  }
  out += "]}";
  return out;
}

// The signature is not checked here. Spacing and member order in the text do not matter, since
// verifying rebuilds the canonical form from the parsed values.
std::optional<SignedVerification> parse_signed_verification(std::string_view text) {
  auto tree = core::parse_json_tree(text);
  if (!tree) return std::nullopt;
  auto members = two_members(*tree, "SignedVerification", {"verification", "signature"});
  if (!members) return std::nullopt;
  auto verification = verification_of(*(*members)[0]);
  auto signature = byte_array(*(*members)[1]);
  if (!verification || !signature) return std::nullopt;
  return SignedVerification{std::move(*verification), *signature};
}

std::optional<std::string> sign_speaker_verification(const HistoryFingerprint& fingerprint,
                                                     const storage::SpeakerNames& names, SpeakerHistoryKey& key) {
  Verification verification{fingerprint, {}};
  for (std::size_t i = 0; i < names.assignments.size(); ++i) {
    const auto& assignment = names.assignments[i];
    if (is_automatic(assignment) && assignment.provenance->evidence_verified) verification.verified_assignments.push_back(i);
  }
  // Tested before the key is asked for, so a meeting with nothing verified does not cause a key to
  // be created.
  if (verification.verified_assignments.empty()) return std::nullopt;
  std::string canonical = verification_canonical_bytes(verification);
  auto secret = key.get(true);
  if (!secret) return std::nullopt;
  auto tag = core::hmac_sha256(*secret, canonical);
  if (!tag) return std::nullopt;
  std::string stored = "{\"verification\":" + canonical + ",\"signature\":";
  append_bytes(stored, *tag);
  stored += '}';
  // read_verified_speaker_history refuses anything longer, so a larger record would be saved in
  // vain.
  if (stored.size() > kVerifiedHistoryMaxBytes) return std::nullopt;
  return stored;
}

std::optional<std::string> sign_speaker_verification(const HistoryFingerprint& fingerprint,
                                                     const storage::SpeakerNames& names) {
  auto key = process_speaker_history_key();
  if (!key) return std::nullopt;
  return sign_speaker_verification(fingerprint, names, *key);
}

bool verify_speaker_verification(const SignedVerification& record, const HistoryFingerprint& fingerprint,
                                 storage::SpeakerNames& names, SpeakerHistoryKey& key) {
  // Compared first, so another meeting's record is turned down without touching the secret store.
  if (record.verification.fingerprint != fingerprint) return false;
  std::string canonical = verification_canonical_bytes(record.verification);
  // Does not create a key: a new one could not match a tag made earlier.
  auto secret = key.get(false);
  if (!secret) return false;
  auto tag = core::hmac_sha256(*secret, canonical);
  if (!tag || !core::tags_equal(*tag, record.signature)) return false;
  // All positions are checked before the first flag is set, so a refusal leaves the names
  // untouched. With 3 assignments, positions 0 and 9 return false and 0 stays unmarked.
  for (std::uint64_t position : record.verification.verified_assignments) {
    if (position >= names.assignments.size() || !is_automatic(names.assignments[position])) return false;
  }
  for (std::uint64_t position : record.verification.verified_assignments) {
    names.assignments[position].provenance->evidence_verified = true;
  }
  return true;
}

bool verify_speaker_verification(const SignedVerification& record, const HistoryFingerprint& fingerprint,
                                 storage::SpeakerNames& names) {
  auto key = process_speaker_history_key();
  if (!key) return false;
  return verify_speaker_verification(record, fingerprint, names, *key);
}

}  // namespace quorvil::speaker_evidence
