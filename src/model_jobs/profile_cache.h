// The account's job-profile document as a job gets it: once per model-job scope and, for
// scopes bound to an account storage scope, shared process-wide for thirty minutes.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "model_jobs/profile_fetch.h"

namespace quorvil::model_jobs {

inline constexpr std::size_t kProfileCacheEntries = 32;
inline constexpr std::chrono::seconds kProfileCacheLifetime{1800};

// Documents keyed by (account storage scope id, account key). An entry lives less than
// kProfileCacheLifetime on the monotonic clock; a new key beyond kProfileCacheEntries first
// drops the oldest entry.
class JobProfileCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit JobProfileCache(Clock clock = [] { return std::chrono::steady_clock::now(); });
  JobProfileCache(const JobProfileCache&) = delete;
  JobProfileCache& operator=(const JobProfileCache&) = delete;

  // The process's cache, made on first use.
  static JobProfileCache& process();

  SharedJobProfiles lookup(const std::string& scope_id, const std::string& account_key);
  void insert(const std::string& scope_id, const std::string& account_key, SharedJobProfiles document);
  // Drops the entry only while it still holds this very document.
  void remove_document(const std::string& scope_id, const std::string& account_key, const AccountJobProfiles* document);

 private:
  struct Entry {
    std::chrono::steady_clock::time_point inserted;
    SharedJobProfiles document;
  };
  void expire(std::chrono::steady_clock::time_point now);

  Clock m_clock;
  std::mutex m_mutex;
  std::map<std::pair<std::string, std::string>, Entry> m_entries;
};

// The document for the server address and token of an agent configuration. Outside a scope,
// one fetch; inside one, the scope's document (fetched by its first caller; one initialiser
// at a time), which must belong to the same account as the scope's first call.
core::Task<FetchResult<SharedJobProfiles>> fetch_job_profiles(std::string address, std::string token,
                                                              JobProfileCache& cache = JobProfileCache::process(),
                                                              ProfileFetchOptions options = {});

}  // namespace quorvil::model_jobs
