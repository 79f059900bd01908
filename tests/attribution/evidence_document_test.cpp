// The evidence document's bytes: keys in byte order, the fitting into 16,384 bytes in its
// order of trimming, and the digest's inputs.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "attribution/evidence_document.h"
#include "core/sha256.h"

namespace quorvil::attribution {
namespace evidence_document_test {
namespace {

// Holds something for each trimming step. g0 has a duplicate and a distinct remote person, so its
// list shrinks but survives the first step; g1 has just the duplicate, so its list empties; g2 has
// a null local and no list, which the trimming must pass over.
EvidenceDocument trimmable_document(std::size_t excerpts, std::size_t excerpt_bytes) {
  EvidenceDocument document = EvidenceDocument::object();
  document["roster"] = EvidenceDocument::array();
  document["excerpts"] = EvidenceDocument::array();
  for (std::size_t i = 0; i < excerpts; ++i) document["excerpts"].push_back({{"text", std::string(excerpt_bytes, 'x')}});
  EvidenceDocument group = {{"group", "g0"}, {"local", {{"person", "p0"}, {"contexts", {{{"micOverlapMs", 5}}}}}}};
  group["uncorroboratedRemote"] = {{{"person", "p1"}, {"duplicateDisplayName", true}}, {{"person", "p2"}}};
  EvidenceDocument alone = {{"group", "g1"}};
  alone["uncorroboratedRemote"] = {{{"person", "p1"}, {"duplicateDisplayName", true}}};
  document["groups"] = {group, alone, {{"group", "g2"}, {"local", nullptr}}};
  return document;
}

// Pads the roster to make the written document exactly `size` bytes.
EvidenceDocument sized(EvidenceDocument document, std::size_t size) {
  // The size is measured with an empty string in place, so the quotes and brackets are already
  // counted. Each r then adds exactly one byte, as it needs no escape. The target must not be
  // below the measured size, or the unsigned subtraction wraps.
  document["roster"] = {""};
  const auto bytes = write_evidence_document(document).size();
  document["roster"] = {std::string(size - bytes, 'r')};
  EXPECT_EQ(write_evidence_document(document).size(), size);
  return document;
}

TEST(EvidenceDocumentTest, KeysInByteOrderAndCompact) {
  EvidenceDocument document = EvidenceDocument::object();
  document["roster"] = {{{"person", "p0"}, {"local", true}}};
  // The largest 64-bit unsigned value, which a double cannot hold exactly; the digits must come
  // out unchanged.
  document["b"] = 18446744073709551615ull;
  // Capital Z sorts before a in byte order. The quote, the newline and the control character are
  // escaped, while é stays as its own UTF-8 bytes.
  document["Z"] = "\"\n\x01é";
  document["a"] = nullptr;
  EXPECT_EQ(write_evidence_document(document),
            R"({"Z":"\"\n\u0001é","a":null,"b":18446744073709551615,"roster":[{"local":true,"person":"p0"}]})");
}

TEST(EvidenceDocumentTest, FittingTrimsInItsOrder) {
  const auto base = trimmable_document(5, 1000);
  // p2 stays in g0 because it is not marked as a duplicate. In g1 the list would be empty, and
  // then the key goes as well.
  const auto without_duplicates = [](EvidenceDocument d) {
    d["groups"][0]["uncorroboratedRemote"].erase(0);
    d["groups"][1].erase("uncorroboratedRemote");
    return d;
  };
  // Starts from the first step, as the trimming is cumulative: the remaining remote people and the
  // contexts of the local person go next.
  const auto without_partial = [&](EvidenceDocument d) {
    d = without_duplicates(std::move(d));
    d["groups"][0].erase("uncorroboratedRemote");
    d["groups"][0]["local"].erase("contexts");
    return d;
  };
  // Excerpts go from the end, and not before both earlier steps have been used up.
  const auto without_excerpts = [&](EvidenceDocument d, std::size_t n) {
    d = without_partial(std::move(d));
    for (std::size_t i = 0; i < n; ++i) d["excerpts"].erase(d["excerpts"].size() - 1);
    return d;
  };
  const std::size_t limit = kEvidenceDocumentLimit;
  // Measured from the documents and not written as numbers, so the cases stay exactly at the
  // bounds if the fixture changes.
  const std::size_t duplicate_bytes =
      write_evidence_document(base).size() - write_evidence_document(without_duplicates(base)).size();
  const std::size_t partial_bytes =
      write_evidence_document(without_duplicates(base)).size() - write_evidence_document(without_partial(base)).size();
  struct Case {
    const char* name;
    std::size_t size;
    std::function<EvidenceDocument(EvidenceDocument)> expected;
  };
  // An excerpt takes 1011 bytes and a comma. In the last case 1500 bytes are over: one excerpt
  // leaves 488 over, so a second must go and then the document fits.
  const Case cases[] = {
      {"at the limit untouched", limit, [](EvidenceDocument d) { return d; }},
      {"one byte over: the duplicate names go", limit + 1, without_duplicates},
      {"just fits without them", limit + duplicate_bytes, without_duplicates},
      {"one more: the partial evidence goes", limit + duplicate_bytes + 1, without_partial},
      {"then the last excerpt", limit + duplicate_bytes + partial_bytes + 1, [&](auto d) { return without_excerpts(d, 1); }},
      {"one excerpt at a time", limit + duplicate_bytes + partial_bytes + 1500,
       [&](auto d) { return without_excerpts(d, 2); }},
  };
  for (const auto& c : cases) {
    auto document = sized(base, c.size);
    // Worked out before the fitting, which trims the document in place.
    const auto expected = c.expected(document);
    const auto bytes = fit_evidence_document(document);
    ASSERT_TRUE(bytes) << c.name;
    EXPECT_EQ(document, expected) << c.name;
    EXPECT_EQ(*bytes, write_evidence_document(expected)) << c.name;
    EXPECT_LE(bytes->size(), limit) << c.name;
  }
  // There is no excerpt left to drop and nothing else to trim, so the fitting reports failure and
  // returns no oversized bytes.
  auto too_big = sized({{"excerpts", EvidenceDocument::array()}}, limit + 1);
  EXPECT_FALSE(fit_evidence_document(too_big));
  // The padding alone fills the limit and its key and brackets go past it. A document without an
  // excerpts key must be refused in the same way.
  EvidenceDocument no_excerpts = {{"pad", std::string(limit, 'x')}};
  EXPECT_FALSE(fit_evidence_document(no_excerpts));
}

TEST(EvidenceDocumentTest, DigestBindsEachSwitchCandidatesAndLabels) {
  const storage::EvidenceBinding binding{"a", -3, "s", "r", 1, 16000, 1, 100, "p", "j", "w"};
  const std::string document = R"({"excerpts":[]})";
  // The digest covers the compact JSON of the binding followed directly by the document, so the
  // expected input is assembled here from the same writer.
  std::string binding_bytes;
  storage::JsonTokenWriter writer(binding_bytes, storage::JsonLayout::Compact);
  storage::write_evidence_binding(writer, binding);

  const BatchModelOptions plain{};
  // With plain options, no candidates and no labels, nothing is appended to these two parts.
  EXPECT_EQ(evidence_digest(binding, document, plain, {}, std::nullopt), core::sha256_hex(binding_bytes + document));
  BatchModelOptions best = plain;
  best.best_effort = true;
  // Best effort appends the digest of its instructions and the candidate list, which is written as
  // "[]" even when empty.
  EXPECT_EQ(evidence_digest(binding, document, best, {}, std::nullopt),
            core::sha256_hex(binding_bytes + document + batch_model_instruction_digest(true) + "[]"));
  // The labels add a fixed prefix and both maps, the empty remote one included.
  storage::Labels labels{{{"dana", "Dana Li"}}, {}, false};
  EXPECT_EQ(evidence_digest(binding, document, plain, {}, labels),
            core::sha256_hex(binding_bytes + document + R"(participant-label-reconciliation-v1{"local":{"dana":"Dana Li"},"remote":{}})"));

  std::set<std::string> digests;
  const auto add = [&](const BatchModelOptions& options, const std::vector<storage::NamedCandidate>& candidates,
                       const std::optional<storage::Labels>& with) {
    // insert reports false for a digest already in the set, so each of the seven combinations must
    // differ from all those before it.
    EXPECT_TRUE(digests.insert(evidence_digest(binding, document, options, candidates, with)).second);
  };
  add(plain, {}, std::nullopt);
  add(best, {}, std::nullopt);
  add(best, {{"Ann", {}, "Room"}}, std::nullopt);
  add(plain, {}, labels);
  // Pointers to members let one loop switch on each flag alone, starting from the plain options.
  for (bool BatchModelOptions::*flag : {&BatchModelOptions::independent_local_identity,
                                        &BatchModelOptions::preserve_partial_evidence,
                                        &BatchModelOptions::preserve_duplicate_remote_activity}) {
    BatchModelOptions one = plain;
    one.*flag = true;
    add(one, {}, std::nullopt);
  }
}

}  // namespace
}  // namespace evidence_document_test
}  // namespace quorvil::attribution
