// The transcript correction job of a finished meeting: the model reads the transcript with the
// meeting's reference documents (its attached files, else the terminology of its screenshots)
// and the account's remembered spellings, and answers the spelling corrections as notes. The
// job writes only its timing journal and diagnostics; the context-correction flow stores the
// notes.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/opencode_agent_service.h"
#include "core/error.h"
#include "core/runtime.h"
#include "storage/storage_root.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary/parsed_file.h"

namespace quorvil::meeting_vocabulary {

inline constexpr std::string_view kInvalidMeetingIdentifier = "Invalid meeting identifier";
inline constexpr std::string_view kScreenshotTerminologyTimedOut = "Screenshot terminology timed out";
inline constexpr std::string_view kNoParseableContext = "No parseable context content is available";
inline constexpr std::string_view kCorrectionFailedPrefix = "Correction generation failed: ";
inline constexpr std::string_view kCorrectionNoSecureConnection =
    "Transcript correction could not establish a secure connection after three attempts";
inline constexpr std::string_view kCorrectionIncomplete = "Correction generation did not complete";
inline constexpr std::string_view kCertificateVerificationError =
    "[UnknownError] Error: unknown certificate verification error";
inline constexpr std::string_view kCorrectionPromptTemplate = "context-correction-notes-generation.md";
inline constexpr std::chrono::seconds kScreenshotGlossaryLimit{90};

// How one model turn ended: completed with its answer, failed with its error, or neither.
struct CorrectionTurn {
  enum class Kind { Completed, Failed, Unfinished };
  Kind kind = Kind::Unfinished;
  std::string text;
};
// Sends one prompt; an error is the operation's own failure.
using CorrectionExchange = std::function<core::Task<core::Result<CorrectionTurn>>(std::string prompt)>;
// The terminology of the meeting's screenshots as one reference document, none without terms.
using ScreenshotGlossary =
    std::function<core::Task<core::Result<std::optional<vocabulary::ParsedFile>>>(std::filesystem::path folder)>;

struct CorrectionJobInput {
  std::string session_id;
  std::string transcript_text;
  std::vector<vocabulary::ParsedFile> parsed_files;
  bool has_context_files = false;
  // Used only without context files.
  std::optional<std::string> agent_session_id;
  std::optional<std::vector<vocabulary::CorrectionNote>> fallback_notes;
};

struct CorrectionJobSeams {
  storage::StorageRoot root;
  CorrectionExchange exchange;
  // The terminology of the meeting's screenshots; none set finds no terms.
  ScreenshotGlossary glossary;
  std::chrono::milliseconds glossary_limit = kScreenshotGlossaryLimit;
  // The waits before the second and the third attempt after a certificate error.
  std::function<core::Task<void>(std::chrono::milliseconds)> wait;
};

// The job's agent turns: in the given agent session, else as a task of its own.
CorrectionExchange agent_correction_exchange(agent::OpencodeAgentService service,
                                             std::optional<std::string> agent_session_id);

// The notes, or the job's error message. Runs inside the caller's memory scope, whose
// collector learns which remembered spellings the notes brought into the transcript.
core::Task<core::Result<std::vector<vocabulary::CorrectionNote>>> generate_correction_notes(CorrectionJobInput input,
                                                                                              CorrectionJobSeams seams);

}  // namespace quorvil::meeting_vocabulary
