/*
 * Scripts a fake speech-to-text process and reads back what it was sent. start writes the answers
 * to a JSON file, launches the peer with that file and wraps the process; calls then asks the
 * running peer for its record over HTTP. The remaining functions build answers to script and help
 * to inspect files and JSON.
 */
#include "support/batch_stt_peer.h"

#include <fstream>
#include <sstream>

#include "support/net_helpers.h"

namespace quorvil::testing {

core::Result<BatchSttPeer> BatchSttPeer::start(const std::filesystem::path& folder, const core::Json& answers,
                                               const std::optional<std::filesystem::path>& save_dir) {
  const auto script = folder / "batch-script.json";
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before the peer starts. A second start in the same folder overwrites it.
  std::ofstream(script) << core::Json{{"answers", answers}}.dump();
  std::vector<std::string> args = {"--script", script.string()};
  if (save_dir) {
    args.push_back("--save-dir");
    args.push_back(save_dir->string());
  }
  auto peer = PeerProcess::start("batch_stt_peer.py", std::move(args));
  if (!peer) return std::unexpected(peer.error());
  return BatchSttPeer(std::move(*peer));
}

core::Json BatchSttPeer::calls() const {
  auto recorded = fetch_json(m_peer.url("/__peer/requests"));
  // A failed fetch also gives an empty array, so an empty result alone does not prove that no call
  // was made.
  return recorded ? *recorded : core::Json::array();
}

core::Json batch_word(const char* text, double start, double end, const char* speaker) {
  return core::Json{{"text", text}, {"start", start}, {"end", end}, {"type", "word"}, {"speaker_id", speaker}};
}

core::Json two_speaker_answer() {
  // Spacing items carry neither times nor a speaker, unlike the words around them.
  const core::Json space{{"text", " "}, {"type", "spacing"}};
  return core::Json{{"language_code", "en"},
                    {"text", "Hello there. Hi again."},
                    {"words", core::Json::array({batch_word("Hello", 0.0, 0.2, "speaker_0"), space,
                                                 batch_word("there.", 0.25, 0.4, "speaker_0"), space,
                                                 batch_word("Hi", 0.5, 0.6, "speaker_1"), space,
                                                 batch_word("again.", 0.65, 0.8, "speaker_1")})}};
}

std::string whole_file(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
  // string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> json_keys(const core::Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

}  // namespace quorvil::testing
