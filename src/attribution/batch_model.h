// The batch speaker model: a batch attempt's speakers described without a single name, for an
// assignment model to judge. People are numbered p0, p1, ... and the attempt's speaker groups
// g0, g1, ...; each group carries its timing statistics, the people the roster timeline and the
// local microphone support in it, and up to twelve transcript excerpts with every name replaced
// by its pseudonym. One compact document of at most 16,384 bytes says all of it, and its digest
// binds the evidence, the switches, the candidates and the label overrides it was made with.
//
// A verdict on that document (group pseudonym to person pseudonym) is trusted only when the
// receipt it came in matches the model and the verdict names every group once within the
// rules of its policy; it then becomes the attempt's automatic names, connection voices and
// unresolved groups. Both entries are pure and never fail: a refusal is nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attribution/archive_clock_evidence.h"
#include "attribution/batch_model_records.h"
#include "attribution/speaker_attribution.h"
#include "storage/speaker_exchange_records.h"

namespace quorvil::attribution {

// Every switch on: how the automatic naming builds its model.
BatchModelOptions every_batch_model_option();
// The switches a receipt was made with.
BatchModelOptions batch_model_options(const storage::ModelReceipt& receipt);

// The request that rebuilds the model a receipt was made from.
BatchModelRequest batch_model_request(const storage::ModelReceipt& receipt, std::optional<std::vector<WordText>> word_texts);

// The receipt of a verdict on `model`: the evidence's digest, the options, candidates and labels
// the model was built with, and `assignments`. The service's own flags are left unset.
storage::ModelReceipt batch_model_receipt(const BatchSpeakerModel& model, std::vector<storage::Choice> assignments);

std::optional<BatchSpeakerModel> build_batch_speaker_model(const ArchiveClockEvidence& evidence, const BatchModelRequest& request);

// The verdict of `receipt` on `model` as the attempt's attribution; nothing when refused.
std::optional<SpeakerAttribution> check_batch_model_verdict(const ArchiveClockEvidence& evidence,
                                                            const BatchSpeakerModel& model,
                                                            const storage::ModelReceipt& receipt);

// A group heard mostly through the system output of a meeting with one local and one remote
// roster person, which no roster timeline puts anyone in: the remote connection speaking.
bool is_system_connection_candidate(bool two_connections, bool source_aware, std::uint64_t speech_us,
                                    std::uint64_t loopback_us, bool has_timeline_entries);

// The microphone time of a group's words on spans without loopback, each frame counted once,
// in milliseconds rounded down; 0 without the capture's profile.
std::uint64_t microphone_without_loopback_ms(const ArchiveClockEvidence& evidence, const storage::SpeakerIdentity& group);

}  // namespace quorvil::attribution
