// Command rows of the area "Context files, corrections and transcript".
#include "app/bindings/bindings.h"
#include "live_transcription/capture_registry.h"

namespace quorvil::commands::bindings {

std::span<const CommandBinding> context_and_transcript_rows() {
  static constexpr auto kRows =
      rows(bind<"get_active_transcript_capture", &live_transcription::get_active_transcript_capture, "registry">());
  return kRows;
}

}  // namespace quorvil::commands::bindings
