#include "ondara_sidecar/speech/speech_chunker.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace ondara::sidecar::speech_chunker {
namespace {

using Text = std::u32string;
using TextView = std::u32string_view;

constexpr std::array<char32_t, 8> SENTENCE_TERMINATORS = {
    U'.', U'!', U'?', U'\u3002', U'\uFF01', U'\uFF1F', U';', U'\uFF1B'};

constexpr std::array<char32_t, 6> PREFERRED_SEPARATORS = {
    U',', U'\uFF0C', U'\u3001', U':', U'\uFF1A', U' '};

template <std::size_t N>
constexpr bool in_set(const std::array<char32_t, N>& set, char32_t c) {
  for (const char32_t member : set) {
    if (member == c) return true;
  }
  return false;
}

// The sentence terminators below U+0040 as a bit set.
constexpr std::uint64_t kAsciiTerminators = [] {
  std::uint64_t bits = 0;
  for (const char32_t c : SENTENCE_TERMINATORS) {
    if (c < 64) bits |= 1ULL << c;
  }
  return bits;
}();

bool is_line_break(char32_t c) {
  if (c <= 0x0D) return c >= 0x0A;
  return (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool is_digit(char32_t c) {
  if (c < 0x80) return c >= U'0' && c <= U'9';
  const auto type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
  return type == U_NT_DECIMAL || type == U_NT_DIGIT;
}

// ---- UTF-8 text: the readers below expect well-formed text ----

char32_t next_point(std::string_view text, std::size_t& at) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  UChar32 c = 0;
  U8_NEXT_UNSAFE(bytes, at, c);
  return static_cast<char32_t>(c);
}

char32_t previous_point(std::string_view text, std::size_t& at) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  UChar32 c = 0;
  U8_PREV_UNSAFE(bytes, at, c);
  return static_cast<char32_t>(c);
}

// The text without white space at its ends, and how many code points that dropped.
std::pair<std::string_view, std::size_t> trimmed_counted(std::string_view text) {
  std::size_t dropped = 0;
  std::size_t first = 0;
  for (std::size_t next = 0; first < text.size(); first = next, ++dropped) {
    if (!is_whitespace(next_point(text, next))) break;
  }
  std::size_t last = text.size();
  for (std::size_t previous = last; last > first; last = previous, ++dropped) {
    if (!is_whitespace(previous_point(text, previous))) break;
  }
  return {text.substr(first, last - first), dropped};
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

bool is_well_formed(std::string_view utf8) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int64_t>(utf8.size());
  for (std::int64_t at = 0; at < length;) {
    std::uint64_t word = 0;
    if (length - at >= 8 && (std::memcpy(&word, bytes + at, 8), word & kHighBits) == 0) {
      at += 8;
      continue;
    }
    if (bytes[at] < 0x80) {
      ++at;
      continue;
    }
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) return false;
  }
  return true;
}

void append_utf8(char32_t c, std::string& out) {
  std::uint8_t buffer[U8_MAX_LENGTH];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

// Ill-formed sequences become U+FFFD.
std::string well_formed(std::string_view utf8) {
  std::string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int64_t>(utf8.size());
  for (std::int64_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    append_utf8(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c), out);
  }
  return out;
}

Text decoded(std::string_view text) {
  Text out;
  for (std::size_t at = 0; at < text.size();) out.push_back(next_point(text, at));
  return out;
}

std::string utf8_of(TextView text) {
  std::string out;
  for (const char32_t c : text) append_utf8(c, out);
  return out;
}

// A full stop between two digits. The neighbours are the same as in the text's trimmed lines
// joined by line feeds: white space and line breaks are never digits.
bool _is_decimal_point(std::string_view text, std::size_t at, std::size_t after) {
  if (text[at] != '.' || at == 0 || after >= text.size()) return false;
  std::size_t before = at;
  return is_digit(previous_point(text, before)) && is_digit(next_point(text, after));
}

struct Sentence {
  std::string_view text;  // trimmed, non-empty
  std::size_t length;     // code points
};

// `points` is the value's length in code points.
void _append_sentence(std::string_view value, std::size_t points, std::vector<Sentence>& out) {
  const auto [kept, dropped] = trimmed_counted(value);
  if (!kept.empty()) out.push_back(Sentence{kept, points - dropped});
}

// `value` trimmed, appended when anything is left.
void _append_chunk(std::string value, std::vector<std::string>& out) {
  const std::string_view kept = trimmed_counted(value).first;
  if (kept.empty()) return;
  if (kept.size() == value.size()) {
    out.push_back(std::move(value));
  } else {
    out.emplace_back(kept);
  }
}

// The ASCII characters below U+0040 that may end a sentence: line breaks and terminators.
constexpr std::uint64_t kAsciiSentenceEnds =
    kAsciiTerminators | (0xFULL << 0x0A) | (0x7ULL << 0x1C);

// Bytes that need a closer look: those of the set above and every non-ASCII byte.
constexpr std::array<bool, 256> kNotable = [] {
  std::array<bool, 256> notable{};
  for (std::size_t byte = 0; byte < notable.size(); ++byte) {
    notable[byte] = byte >= 0x80 || (byte < 0x40 && ((kAsciiSentenceEnds >> byte) & 1U) != 0);
  }
  return notable;
}();

// Every line break ends a sentence, and so does every terminator that is no decimal point.
// Views into `text`.
std::vector<Sentence> sentences_of(std::string_view text) {
  std::vector<Sentence> sentences;
  std::size_t start = 0;
  std::size_t points = 0;  // code points from `start` up to `at`
  for (std::size_t at = 0; at < text.size();) {
    if (!kNotable[static_cast<unsigned char>(text[at])]) {
      ++at;
      ++points;
      continue;
    }
    std::size_t next = at;
    const char32_t c = next_point(text, next);
    if (is_line_break(c)) {
      _append_sentence(text.substr(start, at - start), points, sentences);
      start = next;
      points = 0;
    } else if (in_set(SENTENCE_TERMINATORS, c) && !_is_decimal_point(text, at, next)) {
      _append_sentence(text.substr(start, next - start), points + 1, sentences);
      start = next;
      points = 0;
    } else {
      ++points;
    }
    at = next;
  }
  _append_sentence(text.substr(start), points, sentences);
  return sentences;
}

// The greatest index of a preferred separator in the window, or npos.
std::size_t last_separator(TextView window) {
  for (std::size_t j = window.size(); j > 0; --j) {
    if (in_set(PREFERRED_SEPARATORS, window[j - 1])) return j - 1;
  }
  return TextView::npos;
}

// The pieces of a sentence longer than `limit`, in order: each window is cut after its last
// separator, or hard at the limit when it has none.
std::vector<std::string> _split_oversized_speech_sentence(TextView sentence, std::size_t limit) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < sentence.size()) {
    std::size_t cut = sentence.size();
    if (cut - start > limit) {
      const std::size_t separator = last_separator(sentence.substr(start, limit));
      cut = separator == TextView::npos ? start + limit : start + separator + 1;
    }
    _append_chunk(utf8_of(sentence.substr(start, cut - start)), pieces);
    start = cut;
    while (start < sentence.size() && is_whitespace(sentence[start])) ++start;
  }
  return pieces;
}

// Sentences joined by one space into chunks of at most `limit` code points.
std::vector<std::string> packed(const std::vector<Sentence>& sentences, std::size_t limit) {
  std::vector<std::string> chunks;
  std::string current;
  std::size_t current_length = 0;
  for (const Sentence& sentence : sentences) {
    if (sentence.length > limit) {
      _append_chunk(std::exchange(current, {}), chunks);
      current_length = 0;
      auto pieces = _split_oversized_speech_sentence(decoded(sentence.text), limit);
      chunks.insert(chunks.end(), std::make_move_iterator(pieces.begin()),
                    std::make_move_iterator(pieces.end()));
      continue;
    }
    if (current_length > 0 && current_length + 1 + sentence.length > limit) {
      _append_chunk(std::exchange(current, {}), chunks);
      current_length = 0;
    }
    if (current_length > 0) {
      current.push_back(' ');
      ++current_length;
    }
    current.append(sentence.text);
    current_length += sentence.length;
  }
  _append_chunk(std::move(current), chunks);
  return chunks;
}

}  // namespace

std::vector<std::string> split_speech_long_text(std::string_view text, int max_chunk_characters) {
  if (max_chunk_characters < 1) {
    throw std::invalid_argument("max_chunk_characters must be at least 1");
  }
  const auto limit = static_cast<std::size_t>(max_chunk_characters);
  if (is_well_formed(text)) return packed(sentences_of(text), limit);
  const std::string repaired = well_formed(text);
  return packed(sentences_of(repaired), limit);
}

}  // namespace ondara::sidecar::speech_chunker
