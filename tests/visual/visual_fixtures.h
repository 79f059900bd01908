// What the screen-context storage tests share: screenshots made by the codec, the lines a
// folder's diagnostics hold, and the process's full-diagnostics switch for one test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/png_codec.h"
#include "diagnostics/diagnostics_log.h"
#include "visual/visual_session.h"

namespace quorvil::visual::fixtures {

inline SharedBytes shared_bytes(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// A PNG of `width` × `height` whose pixel (x, y) is `colour(x, y)` as red, green, blue.
inline std::vector<std::uint8_t> png_of(std::uint32_t width, std::uint32_t height,
                                        const std::function<std::array<std::uint8_t, 3>(std::uint32_t, std::uint32_t)>& colour) {
  core::RgbImage image{.pixels = {}, .width = width, .height = height};
  image.pixels.resize(std::size_t{width} * height * 3);
  std::uint8_t* out = image.pixels.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x, out += 3) {
      const auto c = colour(x, y);
      out[0] = c[0];
      out[1] = c[1];
      out[2] = c[2];
    }
  }
  return *core::encode_png_rgb(image);
}

inline std::vector<std::uint8_t> plain_png(std::uint32_t width, std::uint32_t height, std::uint8_t shade) {
  return png_of(width, height, [shade](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 3>{shade, shade, shade}; });
}

// A value with its members compared whatever their order (the writer sorts them).
inline nlohmann::json unordered(const core::Json& value) { return nlohmann::json::parse(value.dump()); }

struct DiagnosticsLine {
  std::string event;
  core::Json details;
};

// The event lines of the folder's "diagnostics.jsonl", oldest first. A decision's worker may be
// appending while the test reads: a last line without its line feed is still being written.
inline std::vector<DiagnosticsLine> diagnostics_lines(const std::filesystem::path& folder) {
  std::vector<DiagnosticsLine> lines;
  std::ifstream in(folder / "diagnostics.jsonl");
  for (std::string text; std::getline(in, text) && !in.eof();) {
    auto line = core::Json::parse(text);
    if (!line.contains("event")) continue;
    lines.push_back({line["event"].get<std::string>(), line["details"]});
  }
  return lines;
}

inline std::vector<core::Json> events_named(const std::filesystem::path& folder, std::string_view event) {
  std::vector<core::Json> found;
  for (auto& line : diagnostics_lines(folder)) {
    if (line.event == event) found.push_back(std::move(line.details));
  }
  return found;
}

inline bool full_diagnostics_on() { return true; }

// The process's writer in full (or normal) mode for the test's length.
class DiagnosticsMode {
 public:
  explicit DiagnosticsMode(bool full) { diagnostics::install_full_diagnostics_source(full ? &full_diagnostics_on : nullptr); }
  ~DiagnosticsMode() { diagnostics::install_full_diagnostics_source(nullptr); }
  DiagnosticsMode(const DiagnosticsMode&) = delete;
  DiagnosticsMode& operator=(const DiagnosticsMode&) = delete;
};

}  // namespace quorvil::visual::fixtures
