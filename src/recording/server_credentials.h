// The product-server credentials a recording start resolves before it needs a server-routed
// live transcription.
#pragma once

#include <string>

namespace quorvil::recording {

struct ServerCredentials {
  std::string base_url;
  std::string token;

  friend bool operator==(const ServerCredentials&, const ServerCredentials&) = default;
};

}  // namespace quorvil::recording
