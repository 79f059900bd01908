// The files around a whole-monitor fixture as the harness lays them out: a marked check root
// (the fixture directory), the fixture executable at its fixed place beside it, and the scene
// proof that vouches for a manifest, the executable's digest and the fixture source's.
#pragma once

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace quorvil::testing {

class FixtureScene {
 public:
  // `program` is copied to the executable's place.
  explicit FixtureScene(const std::filesystem::path& program);
  const std::filesystem::path& root() const { return m_root; }
  const std::filesystem::path& executable() const { return m_executable; }
  std::filesystem::path parent() const { return m_parent.path(); }
  // A manifest of the compact form the fixture publishes.
  static std::string manifest(std::uint32_t pid, std::uint32_t width = 1280, std::uint32_t height = 720);
  // The proof's text for `manifest_text`, with the executable's present digest.
  std::string proof(const std::string& manifest_text) const;
  // Both files written, in their places.
  void publish(const std::string& manifest_text) const;

 private:
  TempDir m_parent;
  std::filesystem::path m_root;
  std::filesystem::path m_executable;
};

}  // namespace quorvil::testing
