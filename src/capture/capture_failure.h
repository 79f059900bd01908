// The shared vocabulary of capture failures: which input, what kind of native failure, why
// a source or the whole capture stopped, and the transcription mode recorded with it. Each
// has a compact JSON form (diagnostics files) and a log form (structured log fields).
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/json_write.h"
#include "core/record.h"

namespace quorvil::capture {

enum class CaptureInput : std::uint8_t { Microphone, System };

enum class CaptureFailureCategory : std::uint8_t { Stream, Os, Permission, Content, Configuration, Timeout };

// Variants in stored tag order.
enum class CaptureFailureTag : std::uint8_t {
  SystemNative,
  InvalidSystemPcm,
  MicrophoneStream,
  DeviceStream,
  CaptureQueueFull,
  CaptureQueueClosed,
  ControlledTestFault,
  // The recording's own files could not be written or flushed (a full or failing disk).
  StorageWrite,
};

struct CaptureFailureKind {
  CaptureFailureTag tag = CaptureFailureTag::DeviceStream;
  // SystemNative only.
  CaptureFailureCategory category = CaptureFailureCategory::Stream;
  // SystemNative, and StorageWrite's error number.
  std::optional<std::int32_t> native_code;
  // CaptureQueueFull and CaptureQueueClosed only.
  CaptureInput input = CaptureInput::Microphone;

  static CaptureFailureKind system_native(CaptureFailureCategory category, std::optional<std::int32_t> code);
  static CaptureFailureKind storage_write(std::int32_t error_number);
  static CaptureFailureKind of(CaptureFailureTag tag);
  static CaptureFailureKind queue_full(CaptureInput input);
  static CaptureFailureKind queue_closed(CaptureInput input);

  // Source recovery reopens a source after these; every other kind ends the capture.
  bool recoverable() const;
  bool operator==(const CaptureFailureKind& other) const;
};

struct SourceFailureEvent {
  CaptureFailureKind reason;
  std::optional<std::uint64_t> occurred_at_unix_ms;
  static constexpr auto fields() {
    return core::record<SourceFailureEvent>("SourceFailureEvent", core::field("reason", &SourceFailureEvent::reason),
                                            core::field("occurredAtUnixMs", &SourceFailureEvent::occurred_at_unix_ms));
  }
};

// Which transcription a recording uses.
enum class AsrMode : std::uint8_t { Batch, Realtime, RealtimeBatch };

// The capture-source setting, in stored order.
enum class CaptureSource : std::uint8_t { System, Microphone, Mix };

std::string_view json_word(CaptureInput input);
std::string_view json_word(CaptureFailureCategory category);
std::string_view json_word(AsrMode mode);
std::string_view json_word(CaptureSource source);
std::string_view json_word(CaptureFailureTag tag);

std::string_view log_form(CaptureInput input);
std::string_view log_form(CaptureFailureCategory category);
// The variant name, with its fields in braces: CaptureQueueFull { input: System },
// SystemNative { category: Os, native_code: Some(-50) }.
std::string log_form(const CaptureFailureKind& kind);
// Batch, Realtime, RealtimeBatch: how the pipeline start logs the mode.
std::string_view variant_name(AsrMode mode);

core::Json to_json(const CaptureFailureKind& kind);

// Milliseconds since the Unix epoch now; absent when the clock reads before the epoch.
std::optional<std::uint64_t> unix_millis_now();

}  // namespace quorvil::capture

namespace quorvil::core {

// A failure's members depend on its kind: see capture::to_json.
template <>
struct JsonWrite<capture::CaptureFailureKind> {
  static Json write(const capture::CaptureFailureKind& kind) { return capture::to_json(kind); }
};

template <>
struct JsonWrite<capture::CaptureSource> {
  static Json write(capture::CaptureSource source) { return std::string(capture::json_word(source)); }
};

template <>
struct JsonWrite<capture::AsrMode> {
  static Json write(capture::AsrMode mode) { return std::string(capture::json_word(mode)); }
};

}  // namespace quorvil::core
