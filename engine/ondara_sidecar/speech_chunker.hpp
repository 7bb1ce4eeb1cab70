#pragma once
// The long-text splitter of automatic speech segmentation.

namespace ondara::sidecar::speech_chunker {

// The default largest number of characters in one automatic-segmentation chunk.
inline constexpr int SPEECH_AUTO_SEGMENT_MAX_CHUNK_CHARS = 200;

}  // namespace ondara::sidecar::speech_chunker
