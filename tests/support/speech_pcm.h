// Speech-like 16 kHz PCM for the tests that look for spoken stimuli in captured audio: a tone
// whose loudness changes from one 100 ms frame to the next, and silence.
#pragma once

#include <string>

namespace quorvil::testing {

inline constexpr int kSpeechFrameSamples = 1600;

std::string utterance(int frames);
std::string silence(int frames);

}  // namespace quorvil::testing
