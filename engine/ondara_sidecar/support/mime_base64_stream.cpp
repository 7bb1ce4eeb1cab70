// Base64StreamDecoder of mime_multipart.hpp.

#include <array>
#include <cstdint>

#include "ondara_sidecar/support/mime_multipart.hpp"

namespace ondara::sidecar::support {
namespace {

using detail::base64_value;

// The value of each byte as a base64 digit, -1 for the others.
constexpr auto kBase64Values = [] {
  std::array<int, 256> values{};
  for (int c = 0; c < 256; ++c) {
    values[static_cast<std::size_t>(c)] = base64_value(static_cast<char>(c));
  }
  return values;
}();

// A digit's value already shifted to its place in a group of four, with a high bit set for a
// byte that is no digit, so that one OR decodes a group and tells whether it is clean.
constexpr std::uint32_t kNotADigit = 0x80000000u;
template <int Shift>
constexpr auto kBase64Placed = [] {
  std::array<std::uint32_t, 256> placed{};
  for (std::size_t c = 0; c < 256; ++c) {
    placed[c] =
        kBase64Values[c] < 0 ? kNotADigit : static_cast<std::uint32_t>(kBase64Values[c]) << Shift;
  }
  return placed;
}();

}  // namespace

Base64StreamDecoder::Base64StreamDecoder(Sink sink) : sink_(std::move(sink)) {}

// Whole groups of four data characters are decoded at once; anything else one character at a
// time.
void Base64StreamDecoder::write(std::string_view text) {
  out_.resize(text.size() / 4 * 3 + 3);
  char* out = out_.data();
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    if (held_ == 0 && pads_ == 0 && !ended_) {
      for (; i + 4 <= size; i += 4) {
        const std::uint32_t v = kBase64Placed<18>[data[i]] | kBase64Placed<12>[data[i + 1]] |
                                kBase64Placed<6>[data[i + 2]] | kBase64Placed<0>[data[i + 3]];
        if (v & kNotADigit) break;
        out[0] = static_cast<char>(v >> 16);
        out[1] = static_cast<char>((v >> 8) & 0xFF);
        out[2] = static_cast<char>(v & 0xFF);
        out += 3;
      }
      if (i == size) break;
    }
    out = take(static_cast<char>(data[i++]), out);
  }
  out_.resize(static_cast<std::size_t>(out - out_.data()));
  if (!out_.empty()) sink_(out_);
}

char* Base64StreamDecoder::take(char c, char* out) {
  if (ended_) throw Base64DecodeError("Base64 data continues after its padding.");
  if (c == '=') {
    if (held_ < 2) throw Base64DecodeError("Misplaced base64 padding.");
    if (held_ + ++pads_ == 4) {
      if (held_ == 2) {
        *out++ = static_cast<char>((accumulator_ >> 4) & 0xFF);
      } else {
        *out++ = static_cast<char>((accumulator_ >> 10) & 0xFF);
        *out++ = static_cast<char>((accumulator_ >> 2) & 0xFF);
      }
      ended_ = true;
    }
    return out;
  }
  const int value = kBase64Values[static_cast<unsigned char>(c)];
  if (value < 0 || pads_ > 0) throw Base64DecodeError("Invalid base64 character.");
  accumulator_ = (accumulator_ << 6) | static_cast<unsigned>(value);
  if (++held_ == 4) {
    *out++ = static_cast<char>((accumulator_ >> 16) & 0xFF);
    *out++ = static_cast<char>((accumulator_ >> 8) & 0xFF);
    *out++ = static_cast<char>(accumulator_ & 0xFF);
    accumulator_ = 0;
    held_ = 0;
  }
  return out;
}

void Base64StreamDecoder::finalize() {
  out_.clear();
  if (!ended_ && held_ == 1) throw Base64DecodeError("Truncated base64 data.");
  if (!ended_ && held_ >= 2) {
    const unsigned bits = accumulator_ << (6 * (4 - held_));
    out_ += static_cast<char>((bits >> 16) & 0xFF);
    if (held_ == 3) out_ += static_cast<char>((bits >> 8) & 0xFF);
  }
  held_ = 0;
  pads_ = 0;
  accumulator_ = 0;
  ended_ = true;
  if (!out_.empty()) sink_(out_);
}

}  // namespace ondara::sidecar::support
