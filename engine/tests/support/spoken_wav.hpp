#pragma once
// Short English recordings for the recognition suites, spoken by libespeak-ng (voice en-us).

#include <string>
#include <vector>

namespace ondara::test {

// A mono 16-bit PCM WAV file (as bytes) of `text` spoken in US English.
std::string spoken_wav(const std::string& text);

}  // namespace ondara::test

namespace ondara::test {

// The sentences spoken one after the other, each followed by `pause_seconds` of a quiet room
// (faint noise: digital silence upsets the recogniser's normalisation), as one WAV file.
std::string spoken_sentences_wav(const std::vector<std::string>& sentences, double pause_seconds);

// Sixteen plain sentences of a train journey, for recordings of a minute or longer.
const std::vector<std::string>& train_story_sentences();

}  // namespace ondara::test
