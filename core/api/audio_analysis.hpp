/*
 * Value types that carry analysis settings to the engine and bring its speech-activity findings
 * back: request bodies only write JSON, answer types only read it. Equality is defaulted, so a new
 * field joins the comparison by itself, and doubles must match exactly. An empty optional keeps
 * "not given" apart from 0, false or an empty text.
 */
#pragma once
// Audio silence and speech-activity analysis records.

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/api/json_codec.hpp"
#include "core/api/media_edits.hpp"

namespace ondara::core {

struct AudioSilenceAnalysisRequestBody {
  MediaEditSourceBody sourceMedia;
  std::optional<MediaEditTranscriptBody> transcript;
  // The zeros here and below are mere initial values, not engine defaults; toJson sends them as
  // they are.
  double thresholdDB = 0;
  qint64 minimumDurationMilliseconds = 0;
  qint64 paddingMilliseconds = 0;
  qint64 frameDurationMilliseconds = 0;

  bool operator==(const AudioSilenceAnalysisRequestBody&) const = default;
  nlohmann::json toJson() const;
};

// Where the silence request has one minimum duration, this one sets separate minimums for speech
// and for gaps.
struct AudioSpeechActivityAnalysisRequestBody {
  MediaEditSourceBody sourceMedia;
  std::optional<MediaEditTranscriptBody> transcript;
  double thresholdDB = 0;
  qint64 frameDurationMilliseconds = 0;
  qint64 paddingMilliseconds = 0;
  qint64 minimumSpeechMilliseconds = 0;
  qint64 minimumGapMilliseconds = 0;

  bool operator==(const AudioSpeechActivityAnalysisRequestBody&) const = default;
  nlohmann::json toJson() const;
};

// The audio-energy detector.
struct AudioSpeechActivityEnergyState {
  // The order of these fields matters, because fromJson fills them by position; the same holds for
  // the two structs that follow.
  bool used = false;
  std::optional<QString> kind;
  std::optional<qint64> frameDurationMilliseconds;

  bool operator==(const AudioSpeechActivityEnergyState&) const = default;
  static AudioSpeechActivityEnergyState fromJson(const codec::Value& value);
};

// The voice-activity detector.
struct AudioSpeechActivityVADState {
  // Has three states: absent means the answer did not say, which differs from false.
  std::optional<bool> requested;
  bool available = false;
  bool used = false;
  std::optional<QString> backend;
  std::optional<QString> reason;

  bool operator==(const AudioSpeechActivityVADState&) const = default;
  static AudioSpeechActivityVADState fromJson(const codec::Value& value);
};

struct AudioSpeechActivitySignals {
  std::optional<AudioSpeechActivityEnergyState> energy;
  std::optional<AudioSpeechActivityVADState> vad;
  std::optional<qint64> sampleRate;

  bool operator==(const AudioSpeechActivitySignals&) const = default;
  static AudioSpeechActivitySignals fromJson(const codec::Value& value);
};

// fromJson assigns these fields by name, so reordering them here does not change what is decoded.
struct AudioSpeechActivityRegion {
  QString id;
  QString kind;
  double start = 0;
  double end = 0;
  double rawStart = 0;
  double rawEnd = 0;
  std::optional<double> confidence;
  // Both lists hold integers, unlike the region's own id, which is text.
  QList<qint64> segmentIDs;
  QList<qint64> matchedUnitIDs;
  std::optional<QString> timelineAnchor;
  std::optional<double> peakDB;
  QList<QString> sourceSignals;

  bool operator==(const AudioSpeechActivityRegion&) const = default;
  static AudioSpeechActivityRegion fromJson(const codec::Value& value);
};

struct AudioSpeechActivityAnalysisResponse {
  QString schemaVersion;
  QString source;
  // Key "summary"; anything but a text leaves it absent.
  std::optional<QString> summaryText;
  AudioSpeechActivitySignals signals;
  QList<AudioSpeechActivityRegion> regions;

  bool operator==(const AudioSpeechActivityAnalysisResponse&) const = default;
  static AudioSpeechActivityAnalysisResponse fromJson(const codec::Value& value);
};

}  // namespace ondara::core
