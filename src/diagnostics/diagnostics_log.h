// The one writer of the program's "diagnostics.jsonl" files: every caller names a folder, an
// event and a JSON payload; the writer reduces the payload (unless full diagnostics are on),
// sanitizes it, numbers the line, caps its size, appends it under one process-wide lock and
// rotates the file into three numbered archives. Failures are logged, never returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quorvil::diagnostics {

inline constexpr std::string_view kDiagnosticsFileName = "diagnostics.jsonl";
// The longest line kept whole, the line feed not counted.
inline constexpr std::size_t kMaxDiagnosticsLineBytes = 131072;
inline constexpr std::uint64_t kNormalDiagnosticsFileLimit = 262144;
inline constexpr std::uint64_t kFullDiagnosticsFileLimit = 16777216;
inline constexpr int kDiagnosticsArchiveCount = 3;
inline constexpr std::size_t kDiagnosticsMaxDepth = 10;
inline constexpr std::size_t kDiagnosticsMaxStringChars = 16000;
inline constexpr std::string_view kDiagnosticsWriteWarning = "Could not write screen-context diagnostics";

// Appends one line for `event` to `folder`/"diagnostics.jsonl" through the process's writer.
// Blocks briefly on the writer's lock and the file; may be called from any thread.
void append_diagnostics_event(const std::filesystem::path& folder, std::string_view event, core::Json details);

// The sanitizing step applied to every payload: past depth 10 "[depth limit]"; image data and
// bearer credentials "[redacted]"; strings over 16,000 characters cut with " [truncated]";
// members whose key names a secret "[redacted]". `depth` is 0 for the payload itself.
core::Json truncate_diagnostic_value(const core::Json& value, std::size_t depth);

// Full diagnostics follow the process's developer-mode answer: start-up installs the function
// that reads (once, and caches) that setting. Until one is installed diagnostics are reduced.
void install_full_diagnostics_source(bool (*source)());
// The installed source's answer; false while none is installed.
bool full_diagnostics_enabled();

// The envelope of one line besides its payload.
struct DiagnosticsEnvelope {
  std::string_view run_id;
  std::uint64_t sequence = 0;
  std::int64_t recorded_at_ms = 0;
  std::string_view event;
};

// The serialized line of one event, line feed included: keys in byte order at every depth;
// the payload (already sanitized) replaced by the omission note when the line would be longer
// than kMaxDiagnosticsLineBytes.
std::string diagnostics_line(const DiagnosticsEnvelope& envelope, const core::Json& details);

// The first line of a file a rotation has just started, line feed included.
std::string rotation_marker_line(std::uint64_t file_limit, std::int64_t recorded_at_ms);

// The state behind append_diagnostics_event: its lock (with the broken flag), line counter,
// run id and the source of the full-diagnostics answer. The process holds one; each instance
// numbers its own lines.
class DiagnosticsWriter {
 public:
  explicit DiagnosticsWriter(bool (*full_diagnostics)());
  DiagnosticsWriter(const DiagnosticsWriter&) = delete;
  DiagnosticsWriter& operator=(const DiagnosticsWriter&) = delete;

  void append(const std::filesystem::path& folder, std::string_view event, core::Json details);

 private:
  void append_locked(const std::filesystem::path& folder, std::string_view event, const core::Json& details,
                     bool full);

  bool (*m_full_diagnostics)();
  std::mutex m_mutex;
  bool m_broken = false;
  std::uint64_t m_next_sequence = 0;
  std::string m_run_id;
};

}  // namespace quorvil::diagnostics
