/*
 * Gives each sample format its printed name and its width: 4 bytes for F32, 2 for I16 and U16.
 */
#include "platform/audio/audio_backend.h"

namespace quorvil::platform::audio {

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I16: return "I16";
    case SampleFormat::U16: return "U16";
    case SampleFormat::F32: return "F32";
  }
  return "F32";
}

std::size_t bytes_per_sample(SampleFormat format) { return format == SampleFormat::F32 ? 4 : 2; }

}  // namespace quorvil::platform::audio
