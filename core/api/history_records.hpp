#pragma once
// Operation history records (filled by the history operations).

namespace ondara::core {

struct SpeechHistoryEntry {
  bool operator==(const SpeechHistoryEntry&) const = default;
};
struct SpeechHistoryPage {
  bool operator==(const SpeechHistoryPage&) const = default;
};
struct TranscriptionHistoryPage {
  bool operator==(const TranscriptionHistoryPage&) const = default;
};
struct VoiceSwapHistoryEntry {
  bool operator==(const VoiceSwapHistoryEntry&) const = default;
};

}  // namespace ondara::core
