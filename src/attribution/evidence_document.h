// The speaker evidence document as one tree whose objects keep their keys in ascending byte
// order, written compactly with the speaker records' string escaping; the rule that fits it
// into 16,384 bytes; and the digest that binds it to its evidence and switches.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "attribution/batch_model_records.h"

namespace quorvil::attribution {

// Objects are std::maps: their keys come out in byte order whatever order they were added in.
using EvidenceDocument = nlohmann::json;

// Compact bytes: no white space, unsigned integers in plain decimal.
std::string write_evidence_document(const EvidenceDocument& document);

// The document's bytes once they fit the limit, trimming the document in place: first the
// duplicate-name entries of every group's uncorroborated list, then those lists and the local
// timing contexts, then excerpts one at a time from the end. None when even that is not enough.
std::optional<std::string> fit_evidence_document(EvidenceDocument& document);

// SHA-256 over the binding, the document's bytes, and the switches, candidates and labels that
// change what the document means.
std::string evidence_digest(const storage::EvidenceBinding& binding, const std::string& document_bytes,
                            const BatchModelOptions& options, const std::vector<storage::NamedCandidate>& candidates,
                            const std::optional<storage::Labels>& labels);

}  // namespace quorvil::attribution
