// Which name a speaker identity shows, whether a stored automatic name still counts, and how
// raw labels from a meeting app's roster or a speech recogniser are cleaned or refused: one
// rule for every part of the program that shows or takes speaker names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "storage/speaker_assignments.h"

namespace quorvil::summary {

inline constexpr std::string_view kInvalidSpeakerName =
    "Enter a speaker name between 1 and 120 characters without line breaks.";

// The name trimmed of Unicode white space; refused (kInvalidSpeakerName) when empty, longer
// than 120 characters, or holding a control character.
core::Result<std::string> validate_speaker_name(std::string_view name);

// "Unknown speaker", "unknown" and "speaker_" followed by digits only; case-sensitive.
bool is_placeholder_speaker_label(std::string_view label);

// The validated label, or none when it is invalid or a roster placeholder ("me", "you", ...).
std::optional<std::string> clean_participant_label(std::string_view label);

// The person's name in a roster entry ("Dana Li, Video is off", "Dana Li unverified").
std::optional<std::string> participant_roster_name(std::string_view label);

// Whether `name` occurs in `text` (both lower-cased) with no Unicode letter or digit and no
// "_" right before or after it; the text's ends count as such boundaries.
bool contains_whole_word(std::string_view text, std::string_view name);

// The owner in "<owner>’s connection · Voice <code>", the code one of "A" ... "DX".
std::optional<std::string_view> teams_connection_label_owner(std::string_view label);

struct AssignedName {
  std::string_view name;
  // Set for an automatic name, so that callers can read its basis.
  const storage::AutomaticProvenance* provenance = nullptr;
};

// The first assignment of the identity decides: a manual name, an automatic name only while
// it counts, none otherwise. The view points into `assignments`.
std::optional<AssignedName> assigned_speaker_name(const std::vector<storage::SpeakerAssignment>& assignments,
                                                  const storage::SpeakerIdentity& identity);

// The name a transcript line of this identity shows: the assigned name, else "Unknown
// speaker" for an unnamed "voice:" label, else the provider's label itself.
std::string speaker_display_name(const std::vector<storage::SpeakerAssignment>& assignments,
                                 const storage::SpeakerIdentity& identity);

// Whether an automatic decision still counts: verified evidence, a current built-in policy,
// and a well-formed binding of this identity and name.
bool is_current_automatic_binding(const storage::AutomaticProvenance& provenance, const storage::SpeakerIdentity& identity,
                                  std::string_view name);

}  // namespace quorvil::summary
