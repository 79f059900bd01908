// How one term correction changes the meeting's user notes and term list.
#include <algorithm>

#include "core/unicode_case.h"
#include "vocabulary_commands/term_correction.h"

namespace quorvil::vocabulary_commands {

namespace {

using vocabulary::CorrectionNote;
using vocabulary::SessionTerm;
using vocabulary::SessionTermKind;
using vocabulary::SessionTermSource;

// Scans the set linearly because std::set orders by bytes: contains("jon") would miss a stored
// "Jon".
bool in_set_ignoring_case(const std::set<std::string>& set, std::string_view spelling) {
  return std::ranges::any_of(set, [&](const std::string& s) { return eq_ignore_case(s, spelling); });
}

// The spellings the correction redirects, in byte order.
std::set<std::string> spellings_to_replace(const TermCorrectionRequest& request, const CorrectionWork& work,
                                           const std::vector<CorrectionNote>& all) {
  // `all` holds the user notes before the model notes, and resolving takes the first match, so a
  // user note wins over a model note for the same corrected spelling.
  std::set<std::string> out;
  for (const auto& variant : request.variants) out.insert(resolve_original_spelling(work.terms, all, variant));
  // A confirming request has no variants to resolve, so its original is the single spelling in the
  // set.
  if (request.variants.empty()) out.insert(resolve_original_spelling(work.terms, all, request.original));
  // Resolving a variant yields one source only; this loop adds the others that now read as the
  // variant. With user notes "Jon" to "John" and "Jhon" to "John", no matching term and the
  // variant "John", resolving gives "Jon" and the loop adds "Jhon" too.
  for (const auto& variant : request.variants) {
    for (const auto& note : work.user_notes) {
      if (note.original != note.corrected && lower_case_equal(note.corrected, variant)) out.insert(note.original);
    }
    for (const auto& term : work.terms) {
      if (term.original != term.term && lower_case_equal(term.term, variant)) out.insert(term.original);
    }
  }
  return out;
}

// The notes that carry every spelling the term had become before to the new canonical one.
std::vector<CorrectionNote> retargeting_notes(const TermCorrectionRequest& request, const CorrectionWork& work,
                                              const std::vector<CorrectionNote>& all,
                                              const std::set<std::string>& to_replace) {
  // Spellings are unique ignoring case and the first one added wins. The variants go in first, so
  // their casing is kept over that of a later note or term.
  std::vector<CorrectionNote> added;
  auto add = [&](const std::string& original) {
    const bool present = std::ranges::any_of(added, [&](const CorrectionNote& n) { return eq_ignore_case(n.original, original); });
    if (!present) added.push_back(vocabulary::new_user_spelling_note(original, request.canonical));
  };
  for (const auto& variant : request.variants) add(variant);
  // Texts may show what a replaced spelling was corrected to earlier. If "Jon" became "John" and
  // the canonical is now "Joan", a note from "John" to "Joan" is needed; a spelling that already
  // equals the canonical ignoring case needs none.
  for (const auto& spelling : to_replace) {
    for (const auto& note : all) {
      if (eq_ignore_case(resolve_original_spelling(work.terms, all, note.original), spelling) &&
          !eq_ignore_case(note.corrected, request.canonical)) {
        add(note.corrected);
      }
    }
    for (const auto& term : work.terms) {
      if (eq_ignore_case(term.original, spelling) && !eq_ignore_case(term.term, request.canonical)) add(term.term);
    }
  }
  return added;
}

// A draft whose term is exactly the canonical decides the kind. Failing that, the first term entry
// that shows the original or comes from a replaced spelling does, and with neither the kind is
// Term.
SessionTermKind settled_kind(const TermCorrectionRequest& request, const CorrectionWork& work,
                             const std::set<std::string>& to_replace) {
  if (work.edits) {
    auto draft = std::ranges::find(work.edits->drafts, request.canonical, &meeting_vocabulary::VocabularyDraft::term);
    if (draft != work.edits->drafts.end()) return draft->kind;
  }
  auto term = std::ranges::find_if(work.terms, [&](const SessionTerm& t) {
    return eq_ignore_case(t.term, request.original) || in_set_ignoring_case(to_replace, t.original);
  });
  return term != work.terms.end() ? term->kind : SessionTermKind::Term;
}

// The settled term's original: a respelled entry's, canonical itself when it is replaced, else
// the first spelling it replaces.
std::string settled_original(const TermCorrectionRequest& request, const CorrectionWork& work,
                             const std::set<std::string>& to_replace) {
  auto respelled = std::ranges::find_if(work.terms, [&](const SessionTerm& t) {
    return t.original != t.term && eq_ignore_case(t.term, request.canonical);
  });
  if (respelled != work.terms.end()) return respelled->original;
  if (to_replace.contains(request.canonical) || to_replace.empty()) return request.canonical;
  // The set is sorted by bytes, so of "Jhon" and "Jon" this takes "Jhon".
  return *to_replace.begin();
}

void settle_term(const TermCorrectionRequest& request, CorrectionWork& work, const std::set<std::string>& to_replace) {
  const auto& canonical = request.canonical;
  // Built before the erase below, because both the original and the kind are looked up in the
  // entries that are about to go.
  SessionTerm settled{settled_original(request, work, to_replace), canonical, settled_kind(request, work, to_replace),
                      SessionTermSource::UserEdit, false};
  std::erase_if(work.terms, [&](const SessionTerm& t) {
    const bool goes = eq_ignore_case(t.term, canonical) || in_set_ignoring_case(to_replace, t.original);
    // The new entry counts as from memory if at least one entry it replaces did, so the mark
    // survives the merge.
    if (goes && t.from_memory) settled.from_memory = true;
    return goes;
  });
  vocabulary::merge_session_terms(work.terms, {std::move(settled)});
}

}  // namespace

// Works in a fixed order: the spellings and added notes are derived from the untouched notes and
// terms, then the user notes are replaced, and the term list is settled last. Settling earlier
// would change what resolve_original_spelling answers.
void apply_request_to_notes(const TermCorrectionRequest& request, CorrectionWork& work) {
  std::vector<CorrectionNote> all = work.user_notes;
  all.insert(all.end(), work.model_notes.begin(), work.model_notes.end());
  const auto to_replace = spellings_to_replace(request, work, all);
  auto added = retargeting_notes(request, work, all, to_replace);

  // The predicate reads the copy in `all`, not the vector being erased from, so removing one note
  // cannot change how the next one resolves.
  std::erase_if(work.user_notes, [&](const CorrectionNote& note) {
    return in_set_ignoring_case(to_replace, resolve_original_spelling(work.terms, all, note.original));
  });
  for (const auto& spelling : to_replace) {
    // Confirming a spelling that no note starts from adds nothing. If a note does start from it,
    // say a model note "Acme" to "Acne", the user note "Acme" to "Acme" is added.
    const bool keeps_itself = request.variants.empty() && spelling == request.canonical &&
                              std::ranges::none_of(all, [&](const CorrectionNote& n) { return eq_ignore_case(n.original, spelling); });
    if (!keeps_itself) work.user_notes.push_back(vocabulary::new_user_spelling_note(spelling, request.canonical));
  }
  settle_term(request, work, to_replace);

  work.retargeting.insert(work.retargeting.end(), added.begin(), added.end());
  if (!request.variants.empty()) {
    // Walks the user notes as they now stand, so notes kept from before that lead to the same
    // canonical are paired too. Notes that keep a spelling as it is are left out, and the lookup
    // prevents duplicates across requests.
    for (const auto& note : work.user_notes) {
      if (!eq_ignore_case(note.corrected, request.canonical) || note.original == note.corrected) continue;
      meeting_vocabulary::SpellingPair pair{note.original, request.canonical};
      if (std::ranges::find(work.pairs, pair) == work.pairs.end()) work.pairs.push_back(std::move(pair));
    }
  }
  work.corrected.insert(to_replace.begin(), to_replace.end());
}

}  // namespace quorvil::vocabulary_commands
