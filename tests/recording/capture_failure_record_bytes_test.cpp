// The exact bytes of "data/capture_failure_diagnostics.json" for each kind of failure: which
// members a failure carries depends on its kind, and every other key is always written.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "recording/capture_failure_diagnostics.h"

namespace quorvil::recording::failure_record_bytes {
namespace {

using capture::AsrMode;
using capture::CaptureFailureCategory;
using capture::CaptureFailureKind;
using capture::CaptureFailureTag;
using capture::CaptureInput;
using capture::CaptureSource;
using capture::SourceFailureEvent;

// The values are given by position, in the order in which the keys appear in the expected text.
// They all differ, so two swapped members would show. The numbers agree with each other:
// 8,000,000,000 total less 1,000,000 used leaves 7,999,000,000 available. The -1 checks that a
// negative number keeps its sign.
storage::ResourceSnapshot full_snapshot() {
  return storage::ResourceSnapshot{1700000000000, 5'000'000'000, -1, 8'000'000'000, 1'000'000, 7'999'000'000, 123'456};
}

// Sets a value in every member that the expected text shows, including combinations that would not
// describe one real failure, such as a saved copy together with an error number. The text must
// show both, so the writer may not leave one out because of the other.
CaptureFailureDiagnostics every_field_set() {
  CaptureFailureDiagnostics d;
  d.process_id = 4242;
  // The quotes inside the version must come out escaped in the JSON text.
  d.app_version = "1.2.3 \"beta\"";
  d.generation = 9;
  // The time is one millisecond later than that of the snapshots, so a mix-up between the two
  // would change the text.
  d.failure = SourceFailureEvent{CaptureFailureKind::system_native(CaptureFailureCategory::Permission, -50), 1700000000001};
  d.capture_source = CaptureSource::Mix;
  d.asr_mode = AsrMode::RealtimeBatch;
  // The three snapshots are equal on purpose or not at all distinguishable by value: what tells
  // them apart in the text is the key each is written under.
  d.resources_at_start = full_snapshot();
  d.resources_when_failure_handled = full_snapshot();
  d.resources_after_recovery = full_snapshot();
  d.buffered_pcm_bytes = 3200;
  d.buffered_transcript_lines = 2;
  d.drain_complete = true;
  d.recovery_save_status = storage::RecoverySaveStatus::Saved;
  d.recovery_save_os_error = 28;
  d.saved_pcm_bytes = 3200;
  d.saved_transcript_lines = 2;
  return d;
}

// Sets nothing but the failure, so the rest of the text shows the defaults of the record: process
// id 0, asrMode "realtime+batch" and recoverySaveStatus "io_failed". A change to one of these
// defaults alters the expected text of the four cases built here.
CaptureFailureDiagnostics bare(CaptureFailureKind kind) {
  CaptureFailureDiagnostics d;
  // A failure without a time keeps its key, and occurredAtUnixMs is written as null.
  d.failure = SourceFailureEvent{kind, std::nullopt};
  return d;
}

// One record and the text it must turn into. The name becomes the last part of the test's name, so
// it must be unique in the list and use only letters, digits and underscores.
struct BytesCase {
  std::string name;
  CaptureFailureDiagnostics record;
  // The compact form, without spaces or line breaks, as dump() gives it when no indent is passed.
  std::string expected;
  // gtest finds this through the type's namespace and prints the name when it reports a parameter.
  // Without it gtest would fall back to dumping the raw bytes of the whole structure.
  friend void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }
};

class CaptureFailureRecordBytesTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(CaptureFailureRecordBytesTest, AreWrittenExactly) {
  // Compares text and not parsed values, so the order of the keys, the escaping and the form of
  // the numbers are checked too.
  EXPECT_EQ(capture_failure_diagnostics_json(GetParam().record).dump(), GetParam().expected);
}

// The first case fills everything, the other four vary the reason. storage_write(28) adds
// "errno":28, the full queue adds its input, and a native failure without a code still writes
// native_code, as null, while a plain kind carries nothing but its name. In those four,
// resourcesAtStart is null as a whole, but the two later snapshots are objects whose members are
// null. The lambda at the end names the tests, for example
// Kinds/CaptureFailureRecordBytesTest.AreWrittenExactly/StorageWrite.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CaptureFailureRecordBytesTest,
    ::testing::Values(
        BytesCase{"EveryFieldSet", every_field_set(), R"({"version":1,"processId":4242,"appVersion":"1.2.3 \"beta\"","generation":9,"failure":{"reason":{"kind":"system_native","category":"permission","native_code":-50},"occurredAtUnixMs":1700000000001},"captureSource":"mix","asrMode":"realtime+batch","resourcesAtStart":{"observedAtUnixMs":1700000000000,"sessionVolumeAvailableBytes":5000000000,"memorystatusVmPressureLevelRaw":-1,"swapTotalBytes":8000000000,"swapUsedBytes":1000000,"swapAvailableBytes":7999000000,"processPeakResidentBytes":123456},"resourcesWhenFailureHandled":{"observedAtUnixMs":1700000000000,"sessionVolumeAvailableBytes":5000000000,"memorystatusVmPressureLevelRaw":-1,"swapTotalBytes":8000000000,"swapUsedBytes":1000000,"swapAvailableBytes":7999000000,"processPeakResidentBytes":123456},"resourcesAfterRecovery":{"observedAtUnixMs":1700000000000,"sessionVolumeAvailableBytes":5000000000,"memorystatusVmPressureLevelRaw":-1,"swapTotalBytes":8000000000,"swapUsedBytes":1000000,"swapAvailableBytes":7999000000,"processPeakResidentBytes":123456},"bufferedPcmBytes":3200,"bufferedTranscriptLines":2,"drainComplete":true,"recoverySaveStatus":"saved","recoverySaveOsError":28,"savedPcmBytes":3200,"savedTranscriptLines":2})"},
        BytesCase{"StorageWrite", bare(CaptureFailureKind::storage_write(28)), R"({"version":1,"processId":0,"appVersion":"","generation":0,"failure":{"reason":{"kind":"storage_write","errno":28},"occurredAtUnixMs":null},"captureSource":null,"asrMode":"realtime+batch","resourcesAtStart":null,"resourcesWhenFailureHandled":{"observedAtUnixMs":null,"sessionVolumeAvailableBytes":null,"memorystatusVmPressureLevelRaw":null,"swapTotalBytes":null,"swapUsedBytes":null,"swapAvailableBytes":null,"processPeakResidentBytes":null},"resourcesAfterRecovery":{"observedAtUnixMs":null,"sessionVolumeAvailableBytes":null,"memorystatusVmPressureLevelRaw":null,"swapTotalBytes":null,"swapUsedBytes":null,"swapAvailableBytes":null,"processPeakResidentBytes":null},"bufferedPcmBytes":null,"bufferedTranscriptLines":null,"drainComplete":false,"recoverySaveStatus":"io_failed","recoverySaveOsError":null,"savedPcmBytes":null,"savedTranscriptLines":null})"},
        BytesCase{"QueueFull", bare(CaptureFailureKind::queue_full(CaptureInput::System)), R"({"version":1,"processId":0,"appVersion":"","generation":0,"failure":{"reason":{"kind":"capture_queue_full","input":"system"},"occurredAtUnixMs":null},"captureSource":null,"asrMode":"realtime+batch","resourcesAtStart":null,"resourcesWhenFailureHandled":{"observedAtUnixMs":null,"sessionVolumeAvailableBytes":null,"memorystatusVmPressureLevelRaw":null,"swapTotalBytes":null,"swapUsedBytes":null,"swapAvailableBytes":null,"processPeakResidentBytes":null},"resourcesAfterRecovery":{"observedAtUnixMs":null,"sessionVolumeAvailableBytes":null,"memorystatusVmPressureLevelRaw":null,"swapTotalBytes":null,"swapUsedBytes":null,"swapAvailableBytes":null,"processPeakResidentBytes":null},"bufferedPcmBytes":null,"bufferedTranscriptLines":null,"drainComplete":false,"recoverySaveStatus":"io_failed","recoverySaveOsError":null,"savedPcmBytes":null,"savedTranscriptLines":null})"},
        BytesCase{"NativeWithoutCode", bare(CaptureFailureKind::system_native(CaptureFailureCategory::Os, std::nullopt)), R"({"version":1,"processId":0,"appVersion":"","generation":0,"failure":{"reason":{"kind":"system_native","category":"os","native_code":null},"occurredAtUnixMs":null},"captureSource":null,"asrMode":"realtime+batch","resourcesAtStart":null,"resourcesWhenFailureHandled":{"observedAtUnixMs":null,"sessionVolumeAvailableBytes":null,"memorystatusVmPressureLevelRaw":null,"swapTotalBytes":null,"swapUsedBytes":null,"swapAvailableBytes":null,"processPeakResidentBytes":null},"resourcesAfterRecovery":{"observedAtUnixMs":null,"sessionVolumeAvailableBytes":null,"memorystatusVmPressureLevelRaw":null,"swapTotalBytes":null,"swapUsedBytes":null,"swapAvailableBytes":null,"processPeakResidentBytes":null},"bufferedPcmBytes":null,"bufferedTranscriptLines":null,"drainComplete":false,"recoverySaveStatus":"io_failed","recoverySaveOsError":null,"savedPcmBytes":null,"savedTranscriptLines":null})"},
        BytesCase{"PlainKind", bare(CaptureFailureKind::of(CaptureFailureTag::InvalidSystemPcm)), R"({"version":1,"processId":0,"appVersion":"","generation":0,"failure":{"reason":{"kind":"invalid_system_pcm"},"occurredAtUnixMs":null},"captureSource":null,"asrMode":"realtime+batch","resourcesAtStart":null,"resourcesWhenFailureHandled":{"observedAtUnixMs":null,"sessionVolumeAvailableBytes":null,"memorystatusVmPressureLevelRaw":null,"swapTotalBytes":null,"swapUsedBytes":null,"swapAvailableBytes":null,"processPeakResidentBytes":null},"resourcesAfterRecovery":{"observedAtUnixMs":null,"sessionVolumeAvailableBytes":null,"memorystatusVmPressureLevelRaw":null,"swapTotalBytes":null,"swapUsedBytes":null,"swapAvailableBytes":null,"processPeakResidentBytes":null},"bufferedPcmBytes":null,"bufferedTranscriptLines":null,"drainComplete":false,"recoverySaveStatus":"io_failed","recoverySaveOsError":null,"savedPcmBytes":null,"savedTranscriptLines":null})"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvil::recording::failure_record_bytes
