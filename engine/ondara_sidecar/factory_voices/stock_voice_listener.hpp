#pragma once
// The recognition worker of the factory voice check: one transcription of one audio file with
// the Whisper adapter, reported as one JSON line on standard output. Recognition runs in a
// process of its own so that a native failure of the model runtime cannot end the engine.

#include <string>
#include <vector>

namespace ondara::sidecar::stock_voice_listener {

// argv[0] is the program or module name, then "--audio PATH --language LANG [--model-ref REF]".
// 0 after a recognition attempt (its outcome on standard output); non-zero with a report on
// standard error for a bad command line or any failure that is not an OndaraError.
int main(const std::vector<std::string>& argv);

}  // namespace ondara::sidecar::stock_voice_listener
