/*
 * Remembers, per server address, one pid and the digests found to match under it. A caller first
 * takes a RunCheck, compares the configuration only if that is not verified, and hands the same
 * RunCheck back after a match. The answer is thus filed under the pid seen before the compare, and
 * a server restarted meanwhile under another pid does not inherit it.
 */
#include "agent/verified_routing.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>

#include "agent/managed_sidecar.h"

namespace quorvil::agent {
namespace {

struct VerifiedRun {
  std::uint32_t pid = 0;
  std::set<std::size_t> fingerprints;
};

struct VerifiedTable {
  std::mutex mutex;
  std::map<std::string, VerifiedRun, std::less<>> runs;
};

VerifiedTable& verified_table() {
  static VerifiedTable table;
  return table;
}

// The zero byte after each part keeps the boundaries in the digest: "ab", "c" and "a", "bc" give
// different texts. std::hash is only consistent within one program run, so digests must not be
// stored.
std::size_t digest(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part).push_back('\0');
  return std::hash<std::string>{}(text);
}

}  // namespace

std::size_t registration_fingerprint(const nlohmann::json& document, std::string_view provider_id) {
  return digest({"registration", document.dump(), provider_id});
}

std::size_t routing_fingerprint(std::string_view compare, std::string_view api_base, std::string_view api_key) {
  return digest({"routing", compare, api_base, api_key});
}

bool routing_verified(const std::string& base_url, std::uint32_t pid, std::size_t fingerprint) {
  auto& table = verified_table();
  std::lock_guard lock(table.mutex);
  auto run = table.runs.find(base_url);
  return run != table.runs.end() && run->second.pid == pid && run->second.fingerprints.contains(fingerprint);
}

void remember_verified_routing(const std::string& base_url, std::uint32_t pid, std::size_t fingerprint) {
  auto& table = verified_table();
  std::lock_guard lock(table.mutex);
  // A new entry starts with pid 0. A different pid discards the old digests: after pid 10 with A,
  // remembering B for pid 11 leaves only B.
  VerifiedRun& run = table.runs[base_url];
  if (run.pid != pid) run = VerifiedRun{pid, {}};
  run.fingerprints.insert(fingerprint);
}

void forget_verified_routing(const std::string& base_url) {
  auto& table = verified_table();
  std::lock_guard lock(table.mutex);
  table.runs.erase(base_url);
}

core::Task<RunCheck> check_current_run(const OpencodeAgentService& service, std::size_t fingerprint) {
  RunCheck check;
  check.pid = co_await managed_pid(service.sidecar_manager, "opencode");
  // With no managed pid the lookup is skipped and verified stays false.
  check.verified = check.pid && routing_verified(service.base_url, *check.pid, fingerprint);
  co_return check;
}

void remember_run(const OpencodeAgentService& service, const RunCheck& check, std::size_t fingerprint) {
  if (check.pid) remember_verified_routing(service.base_url, *check.pid, fingerprint);
}

}  // namespace quorvil::agent
