// Two remote voices named after a meeting, for tests of the automatic naming: Dana Li is the
// user and stays silent, Ann Lee and Sam Roe (Guest) speak in turns through the system output
// (groups speaker_0 and speaker_1), and the product server's answers for the label clean-up
// ("Ann Lee", "Sam Roe") and for the assignment model. For a real recording of them: the
// roster the meeting app shows at a moment (only Ann's hand state is known) and the batch
// speech service's answer with the turns' words.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/version.h"
#include "observation/observation_records.h"
#include "speaker_naming/label_exchange.h"
#include "speaker_naming/zav_exchange.h"
#include "support/batch_stt_peer.h"
#include "support/profile_peer.h"
#include "support/speaker_evidence_script.h"

namespace quorvil::testing {

inline SpeakerScript two_remote_voices() {
  SpeakerScript script;
  script.duration = 12'000'000;
  script.self = "Dana Li";
  script.others = {"Ann Lee", "Sam Roe (Guest)"};
  script.turns = {{"Ann Lee", "speaker_0", 500'000, 3'500'000, 8},
                  {"Sam Roe (Guest)", "speaker_1", 4'000'000, 7'500'000, 8},
                  {"Ann Lee", "speaker_0", 8'000'000, 9'500'000, 4},
                  {"Sam Roe (Guest)", "speaker_1", 10'000'000, 11'500'000, 4}};
  return script;
}

// The same call as the user records it in the default mode: Dana Li, the user, speaks into
// the microphone in Sam's turns (group speaker_1), Ann Lee through the system output as before.
inline SpeakerScript local_and_remote_voices() {
  SpeakerScript script = two_remote_voices();
  script.capture = observation::CaptureSource::Mix;
  script.others = {"Ann Lee"};
  for (auto& turn : script.turns) {
    if (turn.group == "speaker_1") turn.speaker = script.self;
  }
  return script;
}

// What each of the script's turns says, a word for each of its words.
inline const std::vector<std::string>& remote_voices_sentences() {
  static const std::vector<std::string> sentences = {"The draft for the launch plan is ready.",
                                                     "Thanks, I will review it before Friday noon.",
                                                     "Send comments by Thursday.", "Sounds good, will do."};
  return sentences;
}

// The roster `at` microseconds into the meeting of `script`, as this program's own participant
// reader reports it: Dana (silent in a call of two remote voices) with her hand down, Ann
// active in her turns with her hand down, Sam active in his with no hand state read.
inline observation::CompleteScan script_roster(const SpeakerScript& script, std::uint64_t at) {
  auto speaking = [&](const std::string& name) {
    for (const auto& turn : script.turns) {
      if (turn.speaker == name && turn.start <= at && at < turn.end) return observation::ParticipantActivity::Active;
    }
    return observation::ParticipantActivity::Inactive;
  };
  observation::CompleteScan scan;
  scan.surface = 1;
  scan.layout = observation::TeamsLayout::Gallery;
  scan.build = observation::LinuxReaderVersion{"quorvil-atspi-reader", std::string(core::kAppVersion)};
  scan.participants = {{script.self, speaking(script.self), true, false}, {"Ann Lee", speaking("Ann Lee"), false, false}};
  if (std::ranges::find(script.others, "Sam Roe (Guest)") != script.others.end()) {
    scan.participants.push_back({"Sam Roe (Guest)", speaking("Sam Roe (Guest)"), false, std::nullopt});
  }
  return scan;
}

inline observation::CompleteScan remote_voices_roster(std::uint64_t at) { return script_roster(two_remote_voices(), at); }

// Dana active in her turns, with her hand down.
inline observation::CompleteScan local_and_remote_roster(std::uint64_t at) {
  return script_roster(local_and_remote_voices(), at);
}

// The batch speech service's answer: the turns' sentences on the script's word times, in the
// groups speaker_0 and speaker_1.
inline core::Json remote_voices_batch_answer(const SpeakerScript& script = two_remote_voices()) {
  std::vector<std::string> words;
  for (const auto& sentence : remote_voices_sentences()) {
    for (std::size_t at = 0; at < sentence.size();) {
      const std::size_t space = std::min(sentence.find(' ', at), sentence.size());
      words.push_back(sentence.substr(at, space - at));
      at = space + 1;
    }
  }
  const auto timed = script_words(script);
  core::Json items = core::Json::array();
  std::string text;
  for (std::size_t n = 0; n < timed.size() && n < words.size(); ++n) {
    if (n > 0) {
      items.push_back({{"text", " "}, {"type", "spacing"}});
      text += ' ';
    }
    items.push_back(batch_word(words[n].c_str(), static_cast<double>(timed[n].start) / 1e6,
                               static_cast<double>(timed[n].end) / 1e6, timed[n].identity.provider_speaker_id.c_str()));
    text += words[n];
  }
  return {{"language_code", "en"}, {"text", text}, {"words", items}};
}

// The verdict naming speaker_0 Ann Lee (p1) and speaker_1 Sam Roe (p2).
inline core::Json remote_voices_verdict() {
  return {{"model", "zav-1"},
          {"assignments", {{{"group", "g0"}, {"kind", "name"}, {"person", "p1"}},
                           {{"group", "g1"}, {"kind", "name"}, {"person", "p2"}}}}};
}

// Scripts `peer` as the product server: the clean-up job's profile and its answer on the
// relay, and `zav` (a peer answer) on the assignment route.
// `profiles` are the document's other job profiles by kind.
inline void answer_remote_voices_naming(const PeerProcess& peer, const core::Json& zav,
                                        core::Json profiles = core::Json::object()) {
  core::Json profile = relay_profile_json(std::string(speaker_naming::kLabelModel));
  profile["protocol"] = "responses";
  const std::string labels = R"({"results":[{"id":0,"name":"Ann Lee"},{"id":1,"name":"Sam Roe"}]})";
  const core::Json cleanup = {
      {"status", "completed"},
      {"output", {{{"type", "message"}, {"content", {{{"type", "output_text"}, {"text", labels}}}}}}}};
  const std::string relay = "/api/model-job-relay/" + std::string(64, 'a') + "/transcript_correction/v1/responses";
  profiles["transcript_correction"] = profile;
  script_peer(peer, {{"/api/model-job-profiles", {{{"json", profile_document_json(profiles)}}}},
                     {relay, {{{"json", cleanup}}}},
                     {std::string(speaker_naming::kZavRoutePath), {zav}}});
}

}  // namespace quorvil::testing
