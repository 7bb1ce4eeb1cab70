#pragma once
// Media edit and repair synthesis job bodies and their parts.

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/api/json_codec.hpp"
#include "core/api/media_edit_operation.hpp"
#include "core/api/speech_requests.hpp"
#include "core/api/transcription.hpp"

namespace ondara::core {

// One transcript segment or timing unit as sent with media edits.
struct TranscriptSegmentBody {
  qint64 id = 0;
  double start = 0;
  double end = 0;
  QString text;
  std::optional<QString> speaker;
  std::optional<double> confidence;
  std::optional<QString> timingOrigin;

  bool operator==(const TranscriptSegmentBody&) const = default;
  nlohmann::json toJson() const;
  static TranscriptSegmentBody from(const TranscriptSegment& segment);
};

// A transcript as sent with media edits and audio analysis requests.
struct MediaEditTranscriptBody {
  QString text;
  std::optional<QString> language;
  double duration = 0;
  QString model;
  QList<TranscriptSegmentBody> segments;
  QList<TranscriptSegmentBody> timingUnits;
  std::optional<QString> timestampSource;
  std::optional<QString> timestampGranularity;

  bool operator==(const MediaEditTranscriptBody&) const = default;
  nlohmann::json toJson() const;
  // The body of a transcript result; no timing units give an empty list.
  static MediaEditTranscriptBody from(const TranscriptResult& transcript);
};

struct MediaEditOutputBody {
  QString mode = QStringLiteral("accurate");
  bool includeSubtitles = false;

  bool operator==(const MediaEditOutputBody&) const = default;
  nlohmann::json toJson() const;
};

struct MediaApplyEditsBody {
  MediaEditSourceBody sourceMedia;
  QList<MediaEditOperationBody> operations;
  std::optional<MediaEditTranscriptBody> transcript;
  std::optional<MediaEditTranscriptBody> editedTranscript;
  MediaEditOutputBody output;
  std::optional<QString> transcriptionJobID;

  bool operator==(const MediaApplyEditsBody&) const = default;
  nlohmann::json toJson() const;
};

// The body of a repair synthesis job: a window of the source media and the members of a speech
// request.
struct MediaRepairSynthesisBody {
  MediaEditSourceBody sourceMedia;
  double windowStart = 0;
  double windowEnd = 0;
  QString targetText;
  std::optional<MediaEditSourceBody> replacementMedia;
  std::optional<double> referenceStart;
  std::optional<double> referenceEnd;
  QString model;
  std::optional<QString> modelRef;
  QString voice;
  std::optional<QString> voiceAssetID;
  std::optional<QString> language;
  std::optional<QString> instructions;
  double speed = 1.0;
  std::optional<double> temperature;
  std::optional<double> topP;
  std::optional<double> repetitionPenalty;
  std::optional<qint64> steps;
  std::optional<double> cfgScale;
  std::optional<double> pace;
  std::optional<double> exaggeration;
  std::optional<SpeechTextCleanupBody> textCleanup;
  bool persistArtifact = false;

  bool operator==(const MediaRepairSynthesisBody&) const = default;
  nlohmann::json toJson() const;
};

// The clip a repair replaces and what takes its place.
struct MediaRepairWindow {
  MediaEditSourceBody sourceMedia;
  double windowStart = 0;
  double windowEnd = 0;
  QString targetText;
  std::optional<MediaEditSourceBody> replacementMedia;
  std::optional<double> referenceStart;
  std::optional<double> referenceEnd;

  bool operator==(const MediaRepairWindow&) const = default;
};

// The repair body of `window` spoken with the speech workspace's `speech` settings: an empty
// voice becomes "default", the instructions are sent trimmed and only when the selected model
// declares that it takes them, and the produced media is never kept as an artifact.
MediaRepairSynthesisBody makeMediaRepairSynthesisBody(MediaRepairWindow window,
                                                      const SpeechGenerationRequest& speech,
                                                      bool modelSupportsInstructions);

// What a clip repair hands back to the transcript editor: the repaired media, the engine's
// replacement clip and the output duration.
struct TranscriptClipReplacementPreview {
  SpeechResult editedMedia;
  std::optional<ArtifactSnapshot> replacementArtifact;
  std::optional<double> outputDuration;

  bool operator==(const TranscriptClipReplacementPreview&) const = default;
};

}  // namespace ondara::core
