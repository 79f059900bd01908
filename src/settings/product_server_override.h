// Another product server address in place of the built-in one (`product_server_base_url`),
// inside this process only: for tests, so that nothing outside the process steers where the
// sign-in token goes.
#pragma once

#include <string>

namespace quorvil::settings {

// In place for its own lifetime; not for concurrent overrides.
class ScopedProductServerBaseUrl {
 public:
  explicit ScopedProductServerBaseUrl(std::string address);
  ~ScopedProductServerBaseUrl();
  ScopedProductServerBaseUrl(const ScopedProductServerBaseUrl&) = delete;
  ScopedProductServerBaseUrl& operator=(const ScopedProductServerBaseUrl&) = delete;

 private:
  std::string m_address;
  const std::string* m_previous = nullptr;
};

}  // namespace quorvil::settings
