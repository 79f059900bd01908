/*
 * Builds failure values and turns them, with the related capture enums, into JSON words and log
 * text. A failure is a tag plus fields that only some tags use: the factories fill those fields,
 * while equality, log_form and to_json branch on the tag to decide which ones count. A new tag
 * that carries data therefore needs its own branch in all three, or its data is silently ignored.
 * The functions share no state.
 */
#include "capture/capture_failure.h"

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>

namespace quorvil::capture {

// An absent code stays distinct from code 0: it is logged as None and written to JSON as null.
CaptureFailureKind CaptureFailureKind::system_native(CaptureFailureCategory category,
                                                     std::optional<std::int32_t> code) {
  CaptureFailureKind kind;
  kind.tag = CaptureFailureTag::SystemNative;
  kind.category = category;
  kind.native_code = code;
  return kind;
}

// The Os category is neither compared nor written out for this tag; the error number alone tells
// two such failures apart.
CaptureFailureKind CaptureFailureKind::storage_write(std::int32_t error_number) {
  CaptureFailureKind kind;
  kind.tag = CaptureFailureTag::StorageWrite;
  kind.category = CaptureFailureCategory::Os;
  kind.native_code = error_number;
  return kind;
}

// Meant for tags without data. The other fields keep their defaults, so a queue tag built this way
// would name the microphone, and StorageWrite would print errno 0.
CaptureFailureKind CaptureFailureKind::of(CaptureFailureTag tag) {
  CaptureFailureKind kind;
  kind.tag = tag;
  return kind;
}

CaptureFailureKind CaptureFailureKind::queue_full(CaptureInput input) {
  CaptureFailureKind kind;
  kind.tag = CaptureFailureTag::CaptureQueueFull;
  kind.input = input;
  return kind;
}

// push_capture_chunk reports this one when a send fails for a reason other than a full queue.
CaptureFailureKind CaptureFailureKind::queue_closed(CaptureInput input) {
  CaptureFailureKind kind;
  kind.tag = CaptureFailureTag::CaptureQueueClosed;
  kind.input = input;
  return kind;
}

// This is a list of what may be retried, so a new tag ends the capture until it is added here.
bool CaptureFailureKind::recoverable() const {
  return tag == CaptureFailureTag::SystemNative || tag == CaptureFailureTag::MicrophoneStream ||
         tag == CaptureFailureTag::DeviceStream;
}

// Fields the tag does not use are left out of the comparison. Two queue_full values for different
// inputs differ, while two DeviceStream values are equal whatever their input holds.
bool CaptureFailureKind::operator==(const CaptureFailureKind& other) const {
  if (tag != other.tag) return false;
  switch (tag) {
    case CaptureFailureTag::SystemNative:
      return category == other.category && native_code == other.native_code;
    case CaptureFailureTag::StorageWrite:
      return native_code == other.native_code;
    case CaptureFailureTag::CaptureQueueFull:
    case CaptureFailureTag::CaptureQueueClosed:
      return input == other.input;
    // The remaining tags carry no data, so the tag alone decides.
    default:
      return true;
  }
}

std::string_view json_word(CaptureInput input) {
  return input == CaptureInput::Microphone ? "microphone" : "system";
}

std::string_view json_word(CaptureFailureCategory category) {
  switch (category) {
    case CaptureFailureCategory::Stream: return "stream";
    case CaptureFailureCategory::Os: return "os";
    case CaptureFailureCategory::Permission: return "permission";
    case CaptureFailureCategory::Content: return "content";
    case CaptureFailureCategory::Configuration: return "configuration";
    case CaptureFailureCategory::Timeout: return "timeout";
  }
  // Reached only by a value outside the enum, such as one cast from a bad number. The switch has
  // no default, which lets compilers warn about an enumerator without a case.
  return "stream";
}

std::string_view json_word(AsrMode mode) {
  switch (mode) {
    case AsrMode::Batch: return "batch";
    case AsrMode::Realtime: return "realtime";
    // This spelling differs from the RealtimeBatch that variant_name gives the logs, so the two
    // are not interchangeable.
    case AsrMode::RealtimeBatch: return "realtime+batch";
  }
  return "batch";
}

std::string_view json_word(CaptureSource source) {
  switch (source) {
    case CaptureSource::System: return "system";
    case CaptureSource::Microphone: return "microphone";
    case CaptureSource::Mix: return "mix";
  }
  return "mix";
}

std::string_view json_word(CaptureFailureTag tag) {
  switch (tag) {
    case CaptureFailureTag::SystemNative: return "system_native";
    case CaptureFailureTag::InvalidSystemPcm: return "invalid_system_pcm";
    case CaptureFailureTag::MicrophoneStream: return "microphone_stream";
    case CaptureFailureTag::DeviceStream: return "device_stream";
    case CaptureFailureTag::CaptureQueueFull: return "capture_queue_full";
    case CaptureFailureTag::CaptureQueueClosed: return "capture_queue_closed";
    case CaptureFailureTag::ControlledTestFault: return "controlled_test_fault";
    case CaptureFailureTag::StorageWrite: return "storage_write";
  }
  // Falls back to the same tag a default-constructed CaptureFailureKind has.
  return "device_stream";
}

std::string_view log_form(CaptureInput input) {
  return input == CaptureInput::Microphone ? "Microphone" : "System";
}

std::string_view log_form(CaptureFailureCategory category) {
  switch (category) {
    case CaptureFailureCategory::Stream: return "Stream";
    case CaptureFailureCategory::Os: return "Os";
    case CaptureFailureCategory::Permission: return "Permission";
    case CaptureFailureCategory::Content: return "Content";
    case CaptureFailureCategory::Configuration: return "Configuration";
    case CaptureFailureCategory::Timeout: return "Timeout";
  }
  return "Stream";
}

std::string log_form(const CaptureFailureKind& kind) {
  switch (kind.tag) {
    case CaptureFailureTag::SystemNative:
      // Doubled braces print as single ones in fmt: a Permission failure without a code gives
      // SystemNative { category: Permission, native_code: None }.
      return fmt::format("SystemNative {{ category: {}, native_code: {} }}", log_form(kind.category),
                         kind.native_code ? fmt::format("Some({})", *kind.native_code) : std::string("None"));
    case CaptureFailureTag::InvalidSystemPcm: return "InvalidSystemPcm";
    case CaptureFailureTag::MicrophoneStream: return "MicrophoneStream";
    case CaptureFailureTag::DeviceStream: return "DeviceStream";
    case CaptureFailureTag::CaptureQueueFull:
      return fmt::format("CaptureQueueFull {{ input: {} }}", log_form(kind.input));
    case CaptureFailureTag::CaptureQueueClosed:
      return fmt::format("CaptureQueueClosed {{ input: {} }}", log_form(kind.input));
    case CaptureFailureTag::ControlledTestFault: return "ControlledTestFault";
    case CaptureFailureTag::StorageWrite:
      return fmt::format("StorageWrite {{ errno: {} }}", kind.native_code.value_or(0));
  }
  return "DeviceStream";
}

std::string_view variant_name(AsrMode mode) {
  switch (mode) {
    case AsrMode::Batch: return "Batch";
    case AsrMode::Realtime: return "Realtime";
    case AsrMode::RealtimeBatch: return "RealtimeBatch";
  }
  return "Batch";
}

// Members vary with the tag: a full system queue gives kind capture_queue_full and input system,
// while a MicrophoneStream failure gives kind alone.
core::Json to_json(const CaptureFailureKind& kind) {
  core::Json out = core::Json::object();
  out["kind"] = json_word(kind.tag);
  if (kind.tag == CaptureFailureTag::SystemNative) {
    out["category"] = json_word(kind.category);
    // Written even when there is no code, so readers find the member on each system_native
    // failure.
    out["native_code"] = kind.native_code ? core::Json(*kind.native_code) : core::Json(nullptr);
  } else if (kind.tag == CaptureFailureTag::StorageWrite) {
    out["errno"] = kind.native_code.value_or(0);
  } else if (kind.tag == CaptureFailureTag::CaptureQueueFull || kind.tag == CaptureFailureTag::CaptureQueueClosed) {
    out["input"] = json_word(kind.input);
  }
  return out;
}

std::optional<std::uint64_t> unix_millis_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // Checked before the cast to unsigned, which would turn a negative time into a huge one.
  if (since.count() < 0) return std::nullopt;
  // The cast to milliseconds truncates: 1999.9 ms becomes 1999.
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace quorvil::capture
