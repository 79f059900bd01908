// The fake batch speech-to-text service (tests/peers/batch_stt_peer.py) for one test: its
// scripted answers, what it received, and a two-speaker answer to script.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "support/peer_process.h"

namespace quorvil::testing {

class BatchSttPeer {
 public:
  // `answers`: [{"status", "json" | "body"}], one per call, the last for every later call.
  // With `save_dir` each uploaded file is kept there as upload-<n><extension>.
  static core::Result<BatchSttPeer> start(const std::filesystem::path& folder, const core::Json& answers,
                                          const std::optional<std::filesystem::path>& save_dir = std::nullopt);

  std::string url() const { return m_peer.url("/v1/speech-to-text"); }
  // [{"headers", "fields", "file"}] in arrival order.
  core::Json calls() const;

 private:
  explicit BatchSttPeer(PeerProcess peer) : m_peer(std::move(peer)) {}
  PeerProcess m_peer;
};

// A timed word item of the service's answer.
core::Json batch_word(const char* text, double start, double end, const char* speaker);
// "Hello there." by speaker_0 (0 to 0.4 s), "Hi again." by speaker_1 (0.5 to 0.8 s).
core::Json two_speaker_answer();

std::string whole_file(const std::filesystem::path& path);
// The keys of an object in their order.
std::vector<std::string> json_keys(const core::Json& object);

}  // namespace quorvil::testing
