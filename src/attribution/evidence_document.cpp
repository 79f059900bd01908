/*
 * Turns the evidence tree into compact JSON bytes, shrinks the tree when those bytes are too many,
 * and hashes finished bytes together with what gives them their meaning. Writing is one recursive
 * walk, and the fitting repeats that walk each round, so the limit is checked against the real
 * output, escapes included. The digest takes bytes rather than the tree, so it covers exactly the
 * spelling handed to it. Nothing is kept between calls; trimming changes the caller's own tree.
 */
#include "attribution/evidence_document.h"

#include "core/json_string_bytes.h"
#include "core/sha256.h"
#include "core/text.h"

namespace quorvil::attribution {
namespace {

// Text that is not UTF-8 is written as the speaker records write it: U+FFFD for each bad
// sequence.
void write_text(const std::string& text, std::string& out) {
  if (core::is_valid_utf8(text)) {
    core::append_json_string(out, text);
  } else {
    core::append_json_string(out, core::sanitize_utf8(text));
  }
}

void write_value(const EvidenceDocument& value, std::string& out) {
  switch (value.type()) {
    case EvidenceDocument::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        write_text(key, out);
        out.push_back(':');
        write_value(member, out);
      }
      out.push_back('}');
      break;
    }
    case EvidenceDocument::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        write_value(element, out);
      }
      out.push_back(']');
      break;
    }
    case EvidenceDocument::value_t::string: write_text(value.get_ref<const std::string&>(), out); break;
    case EvidenceDocument::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case EvidenceDocument::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
    case EvidenceDocument::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
    // Floating-point numbers land here along with real nulls and come out as null, so an amount
    // has to be held as an integer or as text to reach the output.
    default: out += "null"; break;
  }
}

// Only a boolean true counts; an entry that lacks the key, holds another type there or is no
// object at all is not a duplicate-name entry.
bool is_duplicate_name_entry(const EvidenceDocument& entry) {
  const auto found = entry.find("duplicateDisplayName");
  return found != entry.end() && found->is_boolean() && found->get<bool>();
}

// Step 2 of the fitting: the duplicate-name entries, and a list they leave empty.
bool drop_duplicate_name_entries(EvidenceDocument& groups) {
  bool removed = false;
  for (auto& group : groups) {
    auto list = group.find("uncorroboratedRemote");
    if (list == group.end() || !list->is_array()) continue;
    const auto before = list->size();
    EvidenceDocument kept = EvidenceDocument::array();
    for (auto& entry : *list) {
      if (!is_duplicate_name_entry(entry)) kept.push_back(std::move(entry));
    }
    if (kept.size() == before) continue;
    removed = true;
    if (kept.empty()) {
      // An empty list would still cost 25 bytes for its quoted key, colon and brackets, so the key
      // goes too.
      group.erase("uncorroboratedRemote");
    } else {
      *list = std::move(kept);
    }
  }
  return removed;
}

// Step 3: every uncorroborated list and every local timing context list.
bool drop_partial_evidence(EvidenceDocument& groups) {
  bool removed = false;
  for (auto& group : groups) {
    // Erasing by key throws on a value that is not an object, so such groups are passed over.
    if (!group.is_object()) continue;
    removed |= group.erase("uncorroboratedRemote") > 0;
    auto local = group.find("local");
    // The |= does not short-circuit, so the contexts go even when the uncorroborated list has
    // already set removed, and one pass clears both.
    if (local != group.end() && local->is_object()) removed |= local->erase("contexts") > 0;
  }
  return removed;
}

}  // namespace

std::string write_evidence_document(const EvidenceDocument& document) {
  std::string out;
  write_value(document, out);
  return out;
}

std::optional<std::string> fit_evidence_document(EvidenceDocument& document) {
  // Each round either returns or removes something, which is what ends the loop.
  for (;;) {
    auto bytes = write_evidence_document(document);
    if (bytes.size() <= kEvidenceDocumentLimit) return bytes;
    auto groups = document.find("groups");
    if (groups != document.end() && groups->is_array()) {
      // The second drop runs only once the first finds nothing, and either leads back to a fresh
      // measurement, so timing contexts survive when losing the duplicate names was enough.
      if (drop_duplicate_name_entries(*groups) || drop_partial_evidence(*groups)) continue;
    }
    auto excerpts = document.find("excerpts");
    // On this exit the caller's tree has already lost everything the earlier rounds trimmed.
    if (excerpts == document.end() || !excerpts->is_array() || excerpts->empty()) return std::nullopt;
    excerpts->erase(excerpts->size() - 1);
  }
}

std::string evidence_digest(const storage::EvidenceBinding& binding, const std::string& document_bytes,
                            const BatchModelOptions& options, const std::vector<storage::NamedCandidate>& candidates,
                            const std::optional<storage::Labels>& labels) {
  // The order of the pieces is part of the result: moving one changes the digest of unchanged
  // evidence.
  std::string input;
  storage::JsonTokenWriter writer(input, storage::JsonLayout::Compact);
  storage::write_evidence_binding(writer, binding);
  input += document_bytes;
  // Without best_effort the candidates stay out, so calls that differ only in them give the same
  // digest.
  if (options.best_effort) {
    input += batch_model_instruction_digest(true);
    storage::write_named_candidates(writer, candidates);
  }
  // Labels that are present but empty still add their tag, so they hash differently from absent
  // labels.
  if (labels) {
    input += "participant-label-reconciliation-v1";
    storage::write_labels(writer, *labels);
  }
  if (options.independent_local_identity) input += "independent-local-identity-v1";
  if (options.preserve_partial_evidence) input += "partial-speaker-evidence-v1";
  if (options.preserve_duplicate_remote_activity) input += "duplicate-remote-activity-v1";
  return core::sha256_hex(input);
}

}  // namespace quorvil::attribution
