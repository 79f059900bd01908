/*
 * Returns a fixture's bytes unchanged, with no newline translation. Only the exact value "1" makes
 * it write first, creating missing folders, and the read that follows then gives back the new
 * text.
 */
#include "support/golden_text.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvil::testing {

std::string golden_text(const std::string& relative_path, const std::string& actual) {
  const auto path = std::filesystem::path(QUORVIL_TEST_DIR) / "fixtures" / relative_path;
  if (const char* write = std::getenv("QUORVIL_WRITE_GOLDENS"); write && std::string(write) == "1") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << actual;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace quorvil::testing
