// A SHA-256 digest fed in parts, for data that is never held whole.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace quorvil::core {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::string_view bytes);
  // The digest of everything fed so far; the state is used up.
  std::array<std::uint8_t, 32> finish();

 private:
  struct Context;
  std::unique_ptr<Context> m_context;
};

}  // namespace quorvil::core
