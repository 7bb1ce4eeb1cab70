#pragma once
// The two row records of the edit draft, as the saved draft payload carries them.

#include "core/api/transcription.hpp"

namespace ondara::app {

using core::TranscriptTimelineRemovalSpan;
using core::TranscriptTimelineRowDraft;

}  // namespace ondara::app
