#pragma once
// Speech requests, the JSON bodies built from them, the engine's segment result items and the
// application's speech results.

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/api/artifacts.hpp"
#include "core/api/errors.hpp"
#include "core/api/job_status.hpp"
#include "core/api/json_codec.hpp"
#include "core/api/transcription.hpp"

namespace ondara::core {

// The text cleanup passes the engine applies to an input before synthesis.
struct SpeechTextCleanupBody {
  bool normalizeSpacing = false;
  bool fixAbbreviations = false;
  bool stripReferenceNumbers = false;

  bool operator==(const SpeechTextCleanupBody&) const = default;
  static SpeechTextCleanupBody fromJson(const codec::Value& value);
  nlohmann::json toJson() const;
};

// One speech generation as the application asks for it.
struct SpeechGenerationRequest {
  // Every field in order.
  SpeechGenerationRequest(QString modelID, std::optional<QString> modelRef, QString voiceID,
                          std::optional<QString> voiceAssetID, QString input,
                          std::optional<SpeechTextCleanupBody> textCleanup,
                          std::optional<QString> instructions, double speed,
                          std::optional<double> temperature, std::optional<double> topP,
                          std::optional<double> repetitionPenalty, std::optional<qint64> steps,
                          std::optional<double> cfgScale, std::optional<double> pace,
                          std::optional<double> exaggeration, std::optional<QString> language,
                          std::optional<bool> skipHistory, std::optional<bool> persistArtifact);

  QString modelID;
  std::optional<QString> modelRef;
  QString voiceID;
  std::optional<QString> voiceAssetID;
  QString input;
  std::optional<SpeechTextCleanupBody> textCleanup;
  std::optional<QString> instructions;
  double speed;
  std::optional<double> temperature;
  std::optional<double> topP;
  std::optional<double> repetitionPenalty;
  std::optional<qint64> steps;
  std::optional<double> cfgScale;
  std::optional<double> pace;
  std::optional<double> exaggeration;
  std::optional<QString> language;
  std::optional<bool> skipHistory;
  std::optional<bool> persistArtifact;

  bool operator==(const SpeechGenerationRequest&) const = default;
};

// The body of the synchronous speech route and of speech jobs ("response_format" "wav").
struct SpeechRequestBody {
  explicit SpeechRequestBody(SpeechGenerationRequest request) : request(std::move(request)) {}
  SpeechGenerationRequest request;

  // Throws codec::EncodeError for a non-finite number.
  nlohmann::json toJson() const;
};

// One segment of a segmented generation. Built whole and never changed, like the result records
// below; its fields stay assignable for the same reason.
struct SpeechSegmentDraftItem {
  // Every field in order.
  SpeechSegmentDraftItem(QString id, QString text, std::optional<QString> voice,
                         std::optional<QString> voiceAssetID, std::optional<QString> language,
                         std::optional<QString> instructions, std::optional<QString> outputName,
                         QMap<QString, QString> metadata);

  QString id;
  QString text;
  std::optional<QString> voice;
  std::optional<QString> voiceAssetID;
  std::optional<QString> language;
  std::optional<QString> instructions;
  std::optional<QString> outputName;
  QMap<QString, QString> metadata;

  // Field by field; text by canonical equivalence.
  bool operator==(const SpeechSegmentDraftItem& other) const;
};

// A segmented generation as the application asks for it.
struct SpeechSegmentsRequest {
  // Every field in order.
  SpeechSegmentsRequest(QString modelID, std::optional<QString> modelRef, QString voiceID,
                        std::optional<QString> voiceAssetID, QList<SpeechSegmentDraftItem> items,
                        qint64 crossfadeMilliseconds, bool normalizeAudio,
                        std::optional<SpeechTextCleanupBody> textCleanup,
                        std::optional<QString> instructions, double speed,
                        std::optional<double> temperature, std::optional<double> topP,
                        std::optional<double> repetitionPenalty, std::optional<qint64> steps,
                        std::optional<double> cfgScale, std::optional<double> pace,
                        std::optional<double> exaggeration, std::optional<QString> language,
                        std::optional<QString> reuseJobID, bool persistSegmentArtifacts,
                        std::optional<QString> idempotencyKey);

  QString modelID;
  std::optional<QString> modelRef;
  QString voiceID;
  std::optional<QString> voiceAssetID;
  QList<SpeechSegmentDraftItem> items;
  qint64 crossfadeMilliseconds;
  bool normalizeAudio;
  std::optional<SpeechTextCleanupBody> textCleanup;
  std::optional<QString> instructions;
  double speed;
  std::optional<double> temperature;
  std::optional<double> topP;
  std::optional<double> repetitionPenalty;
  std::optional<qint64> steps;
  std::optional<double> cfgScale;
  std::optional<double> pace;
  std::optional<double> exaggeration;
  std::optional<QString> language;
  std::optional<QString> reuseJobID;
  bool persistSegmentArtifacts;
  std::optional<QString> idempotencyKey;

  bool operator==(const SpeechSegmentsRequest&) const = default;
  // A copy whose idempotencyKey is `key`.
  SpeechSegmentsRequest withIdempotencyKey(QString key) const;
};

// The body of segment jobs: one item per draft item, the fixed export options and
// "persist_segment_artifacts" only when true.
struct SpeechSegmentRequestBody {
  explicit SpeechSegmentRequestBody(SpeechSegmentsRequest request) : request(std::move(request)) {}
  SpeechSegmentsRequest request;

  // Throws codec::EncodeError for a non-finite number.
  nlohmann::json toJson() const;
};

// Where a segment lies in the merged audio, in seconds.
struct SpeechSegmentPlaybackRangeResponse {
  double startSeconds = 0;
  double endSeconds = 0;
  double durationSeconds = 0;

  bool operator==(const SpeechSegmentPlaybackRangeResponse&) const = default;
  static SpeechSegmentPlaybackRangeResponse fromJson(const codec::Value& value);
};

// The parameters the engine used for one segment.
struct SpeechSegmentItemRequestResponse {
  std::optional<QString> model;
  std::optional<QString> modelRef;
  std::optional<QString> voice;
  std::optional<QString> voiceAssetID;
  std::optional<QString> voiceDisplayName;
  std::optional<QString> input;
  std::optional<QString> processedInput;
  std::optional<QString> instructions;
  std::optional<double> speed;
  std::optional<QString> language;
  std::optional<double> temperature;
  std::optional<double> topP;
  std::optional<double> repetitionPenalty;
  std::optional<qint64> steps;
  std::optional<double> cfgScale;
  std::optional<double> pace;
  std::optional<double> exaggeration;
  std::optional<SpeechTextCleanupBody> textCleanup;

  bool operator==(const SpeechSegmentItemRequestResponse&) const = default;
  static SpeechSegmentItemRequestResponse fromJson(const codec::Value& value);
};

// One metadata value read leniently: a JSON text unchanged, an integer as its digits, another
// number as its shortest exact decimal text, a boolean as "true" or "false". Anything else fails
// with "Expected string-like metadata value.".
struct StringOrNumberString {
  QString value;

  bool operator==(const StringOrNumberString&) const = default;
  static StringOrNumberString fromJson(const codec::Value& value);
};

// One segment of a segment job's result; metadata values are read as StringOrNumberString.
struct SpeechSegmentResultItemResponse {
  QString id;
  QString status;
  std::optional<TranscriptArtifactResponse> artifact;
  std::optional<SpeechSegmentPlaybackRangeResponse> playbackRange;
  std::optional<JobErrorResponse> error;
  std::optional<QString> outputName;
  std::optional<QMap<QString, QString>> metadata;
  std::optional<SpeechSegmentItemRequestResponse> request;

  bool operator==(const SpeechSegmentResultItemResponse&) const = default;
  static SpeechSegmentResultItemResponse fromJson(const codec::Value& value);
};

// The application's records of a segmented speech result. Each is built with all its fields at
// once and never changed: a changed value is a new record built from the old one. The fields stay
// assignable because the display state, the queue and the history hold these records in
// std::optional, QList and QMap members that are assigned whole, which const members would forbid.
struct SpeechSegmentPlaybackRange {
  // Every field in order.
  SpeechSegmentPlaybackRange(double startSeconds, double endSeconds, double durationSeconds);

  double startSeconds;
  double endSeconds;
  double durationSeconds;

  bool operator==(const SpeechSegmentPlaybackRange&) const = default;
};

struct SpeechSegmentItemRequestSnapshot {
  // Every field in order.
  SpeechSegmentItemRequestSnapshot(
      std::optional<QString> model, std::optional<QString> modelRef, std::optional<QString> voice,
      std::optional<QString> voiceAssetID, std::optional<QString> voiceDisplayName,
      std::optional<QString> originalInput, std::optional<QString> input,
      std::optional<QString> processedInput, std::optional<QString> instructions,
      std::optional<double> speed, std::optional<QString> language,
      std::optional<double> temperature, std::optional<double> topP,
      std::optional<double> repetitionPenalty, std::optional<qint64> steps,
      std::optional<double> cfgScale, std::optional<double> pace,
      std::optional<double> exaggeration, std::optional<SpeechTextCleanupBody> textCleanup);

  std::optional<QString> model;
  std::optional<QString> modelRef;
  std::optional<QString> voice;
  std::optional<QString> voiceAssetID;
  std::optional<QString> voiceDisplayName;
  std::optional<QString> originalInput;
  std::optional<QString> input;
  std::optional<QString> processedInput;
  std::optional<QString> instructions;
  std::optional<double> speed;
  std::optional<QString> language;
  std::optional<double> temperature;
  std::optional<double> topP;
  std::optional<double> repetitionPenalty;
  std::optional<qint64> steps;
  std::optional<double> cfgScale;
  std::optional<double> pace;
  std::optional<double> exaggeration;
  std::optional<SpeechTextCleanupBody> textCleanup;

  // Field by field; text by canonical equivalence.
  bool operator==(const SpeechSegmentItemRequestSnapshot& other) const;
};

struct SpeechSegmentResultItem {
  // Every field in order.
  SpeechSegmentResultItem(QString id, QString status, std::optional<ArtifactSnapshot> artifact,
                          std::optional<SpeechSegmentPlaybackRange> playbackRange,
                          std::optional<SidecarUserError> error, std::optional<QString> outputName,
                          QMap<QString, QString> metadata,
                          std::optional<SpeechSegmentItemRequestSnapshot> request);

  QString id;
  QString status;
  std::optional<ArtifactSnapshot> artifact;
  std::optional<SpeechSegmentPlaybackRange> playbackRange;
  std::optional<SidecarUserError> error;
  std::optional<QString> outputName;
  QMap<QString, QString> metadata;
  std::optional<SpeechSegmentItemRequestSnapshot> request;

  // Field by field; text by canonical equivalence.
  bool operator==(const SpeechSegmentResultItem& other) const;
};

struct SpeechSegmentResult {
  // Every field in order.
  SpeechSegmentResult(QString jobID, std::optional<QString> requestID, qint64 itemsTotal,
                      qint64 itemsCompleted, qint64 itemsFailed,
                      std::optional<QString> executionMode, std::optional<QString> executionReason,
                      QList<SpeechSegmentResultItem> items,
                      std::optional<ArtifactSnapshot> manifestArtifact,
                      std::optional<ArtifactSnapshot> mergedArtifact);

  QString jobID;
  std::optional<QString> requestID;
  qint64 itemsTotal;
  qint64 itemsCompleted;
  qint64 itemsFailed;
  std::optional<QString> executionMode;
  std::optional<QString> executionReason;
  QList<SpeechSegmentResultItem> items;
  std::optional<ArtifactSnapshot> manifestArtifact;
  std::optional<ArtifactSnapshot> mergedArtifact;

  // Field by field; text by canonical equivalence.
  bool operator==(const SpeechSegmentResult& other) const;
};

// The result of one speech generation; built whole and never changed, like the records above.
struct SpeechResult {
  // The job id comes after the speed here, third in storage.
  SpeechResult(QUrl audioURL, std::optional<QString> requestID, QString modelID, QString voiceID,
               std::optional<double> generationSpeed, std::optional<QString> speechJobID,
               ArtifactSnapshot artifact, std::optional<SpeechSegmentResult> speechSegments);

  QUrl audioURL;
  std::optional<QString> requestID;
  std::optional<QString> speechJobID;
  QString modelID;
  QString voiceID;
  std::optional<double> generationSpeed;
  ArtifactSnapshot artifact;
  std::optional<SpeechSegmentResult> speechSegments;

  // Field by field; text by canonical equivalence.
  bool operator==(const SpeechResult& other) const;
};

}  // namespace ondara::core
