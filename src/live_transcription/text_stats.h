// Counting statistics of provider texts (the diagnostics keep no text), and the detector of
// runaway digit sequences that the realtime service sometimes hallucinates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvil::live_transcription {

inline constexpr std::size_t kTextStatsCharacterLimit = 16384;
inline constexpr std::uint64_t kDegenerateDigitRun = 30;

struct TextStats {
  std::uint64_t texts = 0;
  std::uint64_t characters = 0;
  std::uint64_t cjk = 0;
  std::uint64_t latin = 0;
  std::uint64_t truncated = 0;

  // Saturating.
  void add(const TextStats& other);
  friend bool operator==(const TextStats&, const TextStats&) = default;
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

TextStats compute_text_stats(std::string_view text);

// The byte length to keep (the start of the run) when the text holds 30 digits in one run.
std::optional<std::size_t> find_degenerate_digit_run(std::string_view text);

}  // namespace quorvil::live_transcription
