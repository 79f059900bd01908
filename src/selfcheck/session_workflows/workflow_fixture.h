// The calendar and sharing check's own meeting, as files: one second of silent audio, and the
// one digest over its five files (record, audio, transcript, notes, summary) that the check
// takes when it creates the meeting, compares when it ends and hands to the fresh process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "storage/storage_root.h"

namespace quorvil::selfcheck::session_workflows {

// Each of the meeting's files may hold at most this many bytes.
inline constexpr std::uint64_t kFixtureFileLimit = 65'536;

// A 44-byte PCM header (mono, 16 kHz, 16-bit) and 32,000 zero bytes: 32,044 bytes.
std::string build_silent_wav();

// SHA-256, in lower-case hex, over each of "session.json", "audio.wav", "data/transcript.json",
// "data/notes.json" and "summary.md" in the meeting's folder under the account's sessions
// folder: its name, its length (64 bits, little-endian) and its bytes. Each file is a regular
// file of at most 65,536 bytes, reached without a link and at its own canonical path. Codes:
// "workflows_fixture_not_owned", "workflows_fixture_unreadable", "workflows_fixture_invalid",
// "workflows_fixture_changed".
core::Result<std::string> fixture_digest(const storage::StorageRoot& root, std::string_view session_id);

}  // namespace quorvil::selfcheck::session_workflows
