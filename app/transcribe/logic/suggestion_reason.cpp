/*
 * Translates a reason sentence in three stages: whole sentences first, then sentences with a
 * number between a fixed start and end, and last a plain lookup of the text itself. Both tables
 * must match the engine's wording character for character, because a changed sentence falls
 * through to the last stage.
 */
#include "app/transcribe/logic/suggestion_reason.hpp"

#include "app/transcribe/logic/transcript_text_run.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {

QString localizedSuggestionReason(const QString& reason) {
  struct Exact {
    const char* text;
    const char* key;
  };
  static constexpr Exact exact[] = {
      {"Low audio energy detected.", "suggestion.reason.low_audio_energy_detected"},
      {"VAD detected a non-speech region.", "suggestion.reason.vad_non_speech"},
      {"Transcript timing gap confirmed by VAD.", "suggestion.reason.transcript_gap_confirmed_vad"},
      {"Transcript timing gap confirmed by low audio energy.",
       "suggestion.reason.transcript_gap_confirmed_low_audio_energy"},
      {"Transcript timing gap confirmed by VAD and low audio energy.",
       "suggestion.reason.transcript_gap_confirmed_vad_and_low_audio_energy"},
      {"VAD and low audio energy both indicate a non-speech region.",
       "suggestion.reason.vad_and_low_audio_energy"},
      {"Multiple signals indicate a non-speech region.",
       "suggestion.reason.multiple_signals_non_speech"},
      {"A long timed unit contains an internal non-speech region.",
       "suggestion.reason.embedded_unit_non_speech"},
  };
  // The comparison covers the whole sentence and is case-sensitive, so a missing full stop is
  // enough to miss the entry.
  for (const auto& entry : exact) {
    if (reason == QLatin1String(entry.text)) return localizedString(QLatin1String(entry.key));
  }
  struct Numbered {
    const char* prefix;
    const char* suffix;
    const char* key;
  };
  // Two wordings of the weak audio support reason share one key, so they read the same once
  // translated.
  static constexpr Numbered numbered[] = {
      {"Low audio energy for ", " ms", "suggestion.reason.low_audio_energy"},
      {"Transcript gap with no aligned speech for ", " ms", "suggestion.reason.transcript_gap"},
      {"Transcript gap with weak audio support for ", " ms",
       "suggestion.reason.transcript_gap_weak_audio_support"},
      {"Transcript timing gap with weak audio support for ", " ms",
       "suggestion.reason.transcript_gap_weak_audio_support"},
      {"Transcript timing gap confirmed by transcript alignment for ", " ms",
       "suggestion.reason.transcript_gap_confirmed"},
      {"A long timed unit contains a likely internal pause (",
       " ms), below the current minimum silence threshold.",
       "suggestion.reason.embedded_unit_likely_pause"},
  };
  // The first entry whose prefix and suffix enclose a number decides. "Low audio energy for 850
  // ms" fills 850 into the text of "suggestion.reason.low_audio_energy".
  for (const auto& entry : numbered) {
    if (const auto number =
            integerValue(reason, QLatin1String(entry.prefix), QLatin1String(entry.suffix))) {
      return localizedFormat(QLatin1String(entry.key), static_cast<long long>(*number));
    }
  }
  return localizedString(reason);
}

}  // namespace ondara::app
