#pragma once
// The long-text splitter of automatic speech segmentation: cuts a speech text into chunks of at
// most a given number of code points, preferring sentence ends. Same text and limit, same chunks.

#include <string>
#include <string_view>
#include <vector>

namespace ondara::sidecar::speech_chunker {

// The default largest number of characters in one automatic-segmentation chunk.
inline constexpr int SPEECH_AUTO_SEGMENT_MAX_CHUNK_CHARS = 200;

// The chunks of `text` (UTF-8) in order: each non-empty, without white space at either end and
// at most `max_chunk_characters` code points long; empty for a text of white space only.
// Lines and sentences (ended by . ! ? 。 ！ ？ ; ；, a full stop between two digits excepted) are
// packed into chunks joined by one space; a sentence longer than the limit is cut at the last
// separator (, ， 、 : ： or space) of each window, else hard at the limit. Ill-formed UTF-8
// reads as U+FFFD. std::invalid_argument for a limit below 1.
std::vector<std::string> split_speech_long_text(std::string_view text, int max_chunk_characters);

}  // namespace ondara::sidecar::speech_chunker
