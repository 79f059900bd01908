/*
 * Draws random letters and digits for temporary names; the generator is seeded once per thread, so
 * threads share no state.
 */
#include "storage/temp_names.h"

#include <random>
#include <string_view>

namespace quorvil::storage {

std::string random_alphanumeric(std::size_t length) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // The distribution includes both ends, hence the size minus one.
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string name;
  name.reserve(length);
  for (std::size_t i = 0; i < length; ++i) name.push_back(kAlphabet[pick(generator)]);
  return name;
}

}  // namespace quorvil::storage
