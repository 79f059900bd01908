// Two remote voices named after a meeting, for tests of the automatic naming: Dana Li is the
// user and stays silent, Ann Lee and Sam Roe (Guest) speak in turns through the system output
// (groups speaker_0 and speaker_1), and the product server's answers for the label clean-up
// ("Ann Lee", "Sam Roe") and for the assignment model.
#pragma once

#include <string>

#include "core/json.h"
#include "speaker_naming/label_exchange.h"
#include "speaker_naming/zav_exchange.h"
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

// The verdict naming speaker_0 Ann Lee (p1) and speaker_1 Sam Roe (p2).
inline core::Json remote_voices_verdict() {
  return {{"model", "zav-1"},
          {"assignments", {{{"group", "g0"}, {"kind", "name"}, {"person", "p1"}},
                           {{"group", "g1"}, {"kind", "name"}, {"person", "p2"}}}}};
}

// Scripts `peer` as the product server: the clean-up job's profile and its answer on the
// relay, and `zav` (a peer answer) on the assignment route.
inline void answer_remote_voices_naming(const PeerProcess& peer, const core::Json& zav) {
  core::Json profile = relay_profile_json(std::string(speaker_naming::kLabelModel));
  profile["protocol"] = "responses";
  const std::string labels = R"({"results":[{"id":0,"name":"Ann Lee"},{"id":1,"name":"Sam Roe"}]})";
  const core::Json cleanup = {
      {"status", "completed"},
      {"output", {{{"type", "message"}, {"content", {{{"type", "output_text"}, {"text", labels}}}}}}}};
  const std::string relay = "/api/model-job-relay/" + std::string(64, 'a') + "/transcript_correction/v1/responses";
  script_peer(peer, {{"/api/model-job-profiles", {{{"json", profile_document_json({{"transcript_correction", profile}})}}}},
                     {relay, {{{"json", cleanup}}}},
                     {std::string(speaker_naming::kZavRoutePath), {zav}}});
}

}  // namespace quorvil::testing
