// Short timed passages of each speaker group's speech that name a meeting participant, with
// every name found replaced by the participant's pseudonym ("[p0]"), each with the turn that
// followed it; and per group the people named in or just before its speech.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "attribution/batch_model_records.h"
#include "attribution/evidence_document.h"
#include "attribution/source_report.h"

namespace quorvil::attribution {

inline constexpr std::size_t kMaximumExcerpts = 12;
inline constexpr std::size_t kMaximumExcerptBytes = 320;
inline constexpr std::uint64_t kExcerptJoinGapUs = 1'500'000;
inline constexpr std::uint64_t kFollowingTurnGapUs = 4'000'000;

// A variant of a person's name: the one person it belongs to, or none when several share it.
using NameVariants = std::map<std::string, std::optional<std::size_t>>;

// The variants of every person's label in person order; an empty variant is left out (it
// would match everywhere).
NameVariants person_name_variants(const std::vector<ModelPerson>& persons,
                                  const std::vector<storage::NamedCandidate>& candidates, bool best_effort);

class NameMatchers {
 public:
  NameMatchers(NameMatchers&&) noexcept;
  NameMatchers& operator=(NameMatchers&&) noexcept;
  ~NameMatchers();

  // None when a variant cannot be compiled.
  static std::optional<NameMatchers> compile(const NameVariants& variants, bool case_insensitive);

  struct Rewritten {
    std::string text;
    std::set<std::size_t> mentioned;  // the persons named uniquely
  };
  Rewritten pseudonymize(std::string_view text) const;

 private:
  struct Compiled;
  NameMatchers();
  std::vector<std::unique_ptr<Compiled>> m_matchers;
};

// The "excerpts" array of the evidence document, at most twelve objects in time order; adds
// to the groups' named-person sets. Never fails: a problem gives fewer excerpts.
EvidenceDocument build_group_transcript_excerpts(const std::vector<WordRecord>& words,
                                                 const std::vector<WordText>& word_texts, std::vector<ModelGroup>& groups,
                                                 const std::vector<ModelPerson>& persons,
                                                 const std::vector<storage::NamedCandidate>& candidates, bool best_effort,
                                                 bool case_insensitive_aliases);

}  // namespace quorvil::attribution
