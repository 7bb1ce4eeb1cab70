#pragma once
// Short English recordings for the recognition suites, spoken by libespeak-ng (voice en-us).

#include <string>

namespace ondara::test {

// A mono 16-bit PCM WAV file (as bytes) of `text` spoken in US English.
std::string spoken_wav(const std::string& text);

}  // namespace ondara::test
