#pragma once
// A fast 64-bit running hash over texts, flags and numbers, fed in order: eight bytes at a step
// into four lanes, every text closed by its length so neighbouring fields never run together.
// Allocates and copies nothing; stable within one run, not across builds.

#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace ondara::app {

class RunningHash {
 public:
  RunningHash& feed(const QString& text) {
    feedBytes(text.constData(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    return *this;
  }
  RunningHash& feed(const std::optional<QString>& text) {
    if (text) return feed(*text);
    feedBytes(nullptr, 0);
    return *this;
  }
  RunningHash& feed(bool flag) {
    feedWord(flag ? 1 : 0);
    return *this;
  }
  RunningHash& feed(quint64 number) {
    feedWord(number);
    return *this;
  }
  RunningHash& feedAll(const QList<QString>& texts) {
    for (const QString& text : texts) feed(text);
    return *this;
  }

  std::uint64_t value() const {
    std::uint64_t x = a_;
    for (const std::uint64_t lane : {b_, c_, d_}) {
      x = (x ^ lane) * 0x9e3779b97f4a7c15ULL + (x >> 31);
    }
    x ^= static_cast<std::uint64_t>(count_);
    x ^= x >> 32;
    x *= 0xd6e8feb86659fd93ULL;
    x ^= x >> 32;
    return x;
  }

 private:
  template <typename Word>
  static Word load(const unsigned char* bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
  }

  // The lanes take the words in turn and rotate by name rather than by index, so they stay in
  // registers and the multiplications of neighbouring words overlap.
  void feedWord(std::uint64_t word) {
    std::uint64_t lane = (a_ ^ word) * 0x9e3779b97f4a7c15ULL;
    lane ^= lane >> 29;
    a_ = b_;
    b_ = c_;
    c_ = d_;
    d_ = lane;
    ++count_;
  }

  void feedBytes(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const bool wholeWords = size >= 8;
    for (; size >= 8; bytes += 8, size -= 8) feedWord(load<std::uint64_t>(bytes));
    // The tail as if copied into a zeroed word, read in whole loads: a byte-wise copy would
    // stall the next read of the word. The last word carries the tail's length.
    std::uint64_t tail = 0;
    if (size > 0 && wholeWords) {
      tail = load<std::uint64_t>(bytes + size - 8) >> (8 * (8 - size));
    } else if (size >= 4) {
      tail =
          load<std::uint32_t>(bytes) |
          (static_cast<std::uint64_t>(load<std::uint32_t>(bytes + size - 4)) << (8 * (size - 4)));
    } else if (size >= 2) {
      tail =
          load<std::uint16_t>(bytes) |
          (static_cast<std::uint64_t>(load<std::uint16_t>(bytes + size - 2)) << (8 * (size - 2)));
    } else if (size == 1) {
      tail = bytes[0];
    }
    feedWord(tail ^ (static_cast<std::uint64_t>(size) << 56));
  }

  std::uint64_t a_ = 0x243f6a8885a308d3ULL;
  std::uint64_t b_ = 0x13198a2e03707344ULL;
  std::uint64_t c_ = 0xa4093822299f31d0ULL;
  std::uint64_t d_ = 0x082efa98ec4e6c89ULL;
  std::size_t count_ = 0;
};

}  // namespace ondara::app
