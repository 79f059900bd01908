/*
 * Serves job-profile documents from three places in turn: the running scope, the process cache,
 * then the server. The scope's gate lets one caller fill the scope while others wait, and the
 * cache has its own mutex, held only for short map operations and not during a fetch. Outside a
 * scope neither store is used.
 */
#include "model_jobs/profile_cache.h"

#include <algorithm>

#include "model_jobs/routing_address.h"

namespace quorvil::model_jobs {

namespace {

// Built outside the coroutine: GCC 12 miscompiles a braced aggregate in one.
JobProfileFetchError cache_fetch_error(std::string message) { return JobProfileFetchError{std::move(message), false}; }

}  // namespace

JobProfileCache::JobProfileCache(Clock clock) : m_clock(std::move(clock)) {}

JobProfileCache& JobProfileCache::process() {
  static JobProfileCache cache;
  return cache;
}

// The caller must hold m_mutex, which is not recursive. An entry aged exactly 1800 seconds is
// dropped; one aged 1799 stays.
void JobProfileCache::expire(std::chrono::steady_clock::time_point now) {
  std::erase_if(m_entries, [&](const auto& item) { return now - item.second.inserted >= kProfileCacheLifetime; });
}

SharedJobProfiles JobProfileCache::lookup(const std::string& scope_id, const std::string& account_key) {
  std::lock_guard lock(m_mutex);
  expire(m_clock());
  auto found = m_entries.find({scope_id, account_key});
  return found == m_entries.end() ? nullptr : found->second.document;
}

void JobProfileCache::insert(const std::string& scope_id, const std::string& account_key, SharedJobProfiles document) {
  std::lock_guard lock(m_mutex);
  const auto now = m_clock();
  expire(now);
  const std::pair<std::string, std::string> key{scope_id, account_key};
  // Replacing a known key evicts nothing. With 32 live entries, a new key first removes the one
  // inserted longest ago; lookups do not renew an entry.
  if (!m_entries.contains(key) && m_entries.size() >= kProfileCacheEntries) {
    auto oldest = std::min_element(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
      return a.second.inserted < b.second.inserted;
    });
    m_entries.erase(oldest);
  }
  m_entries[key] = Entry{now, std::move(document)};
}

void JobProfileCache::remove_document(const std::string& scope_id, const std::string& account_key,
                                      const AccountJobProfiles* document) {
  std::lock_guard lock(m_mutex);
  auto found = m_entries.find({scope_id, account_key});
  // Compares pointers, not contents, so an error found in an old document cannot remove its
  // replacement.
  if (found != m_entries.end() && found->second.document.get() == document) m_entries.erase(found);
}

core::Task<FetchResult<SharedJobProfiles>> fetch_job_profiles(std::string address, std::string token,
                                                              JobProfileCache& cache, ProfileFetchOptions options) {
  auto base = normalize_routing_base(address);
  if (!base) co_return std::unexpected(cache_fetch_error(base.error().message));
  const std::string key = routing_account_key(*base, token);
  const std::shared_ptr<ModelJobScope> scope = current_model_job_scope();
  if (!scope) {
    auto fetched = co_await fetch_job_profile_document(std::move(address), std::move(token), options);
    co_return fetched;
  }
  // Claimed before any wait, so a job with another address or token fails here without a request.
  if (scope->claim_account_key(key) != key) {
    co_return std::unexpected(cache_fetch_error(std::string(kAccountChanged)));
  }
  if (SharedJobProfiles held = scope->document()) co_return held;

  core::AsyncMutex::Guard permit = co_await scope->document_gate().lock();
  // Checked again because another caller may have stored the document while this one waited for
  // the gate.
  if (SharedJobProfiles held = scope->document()) co_return held;
  const std::optional<std::string>& scope_id = scope->account_storage_scope_id();
  SharedJobProfiles document = scope_id ? cache.lookup(*scope_id, key) : nullptr;
  if (!document) {
    auto loaded = co_await fetch_job_profile_document(std::move(address), std::move(token), options);
    // A failed fetch stores nothing, so the next caller through the gate tries again.
    auto fetched = QV_CO_TRY(std::move(loaded));
    // The document carries the key it was fetched under; a mismatch must not reach the cache or
    // the scope.
    if (fetched->account_key != key) {
      co_return std::unexpected(cache_fetch_error(std::string(kAccountChanged)));
    }
    document = std::move(fetched);
    if (scope_id) cache.insert(*scope_id, key, document);
  }
  // Cache hits are stored too, so later jobs of the scope keep this document even after its cache
  // entry expires or is removed.
  scope->store_document(document);
  co_return document;
}

}  // namespace quorvil::model_jobs
