#include "ondara_sidecar/audiobooks/runs.hpp"

namespace ondara::sidecar::audiobooks {

AudiobookRuns::AudiobookRuns(persistence::StateStore& store) : store_(&store) {}

}  // namespace ondara::sidecar::audiobooks
