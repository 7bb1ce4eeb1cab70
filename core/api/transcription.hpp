#pragma once
// Transcription requests, transcripts and transcript edit drafts.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>

#include "core/api/artifacts.hpp"
#include "core/api/json_codec.hpp"
#include "core/api/media_edit_operation.hpp"

namespace ondara::core {

// What the application asks of one transcription; sent as query items and a raw media body.
struct TranscriptionRequest {
  // Every field in order.
  TranscriptionRequest(QUrl mediaURL, QString modelID, std::optional<QString> modelRef,
                       std::optional<QString> language, QString timestampGranularity,
                       bool includeArtifacts, bool skipHistory, QString responseFormat)
      : mediaURL(std::move(mediaURL)),
        modelID(std::move(modelID)),
        modelRef(std::move(modelRef)),
        language(std::move(language)),
        timestampGranularity(std::move(timestampGranularity)),
        includeArtifacts(includeArtifacts),
        skipHistory(skipHistory),
        responseFormat(std::move(responseFormat)) {}

  QUrl mediaURL;
  QString modelID;
  std::optional<QString> modelRef;
  std::optional<QString> language;
  QString timestampGranularity;
  bool includeArtifacts;
  bool skipHistory;
  QString responseFormat;

  bool operator==(const TranscriptionRequest&) const = default;
};

// One timed segment or timing unit as the engine sends it.
struct TranscriptSegmentResponse {
  qint64 id = 0;
  double start = 0;
  double end = 0;
  QString text;
  std::optional<QString> speaker;
  std::optional<double> confidence;
  std::optional<QString> timingOrigin;

  bool operator==(const TranscriptSegmentResponse&) const = default;
  static TranscriptSegmentResponse fromJson(const codec::Value& value);
};

// An engine artifact inside a transcript, job or history record; every member may be absent.
struct TranscriptArtifactResponse {
  std::optional<QString> id;
  std::optional<QString> path;
  std::optional<QString> mediaType;
  std::optional<qint64> size;
  std::optional<double> duration;
  std::optional<qint64> sampleRate;
  std::optional<QString> createdAt;

  bool operator==(const TranscriptArtifactResponse&) const = default;
  static TranscriptArtifactResponse fromJson(const codec::Value& value);
  // All seven values, size and duration as sizeBytes and durationSeconds.
  ArtifactSnapshot snapshot() const;
};

// The JSON transcript of the synchronous transcription route.
struct TranscriptResponse {
  QString text;
  std::optional<QString> language;
  double duration = 0;
  QString model;
  QList<TranscriptSegmentResponse> segments;
  std::optional<QList<TranscriptSegmentResponse>> timingUnits;
  std::optional<TranscriptArtifactResponse> artifact;
  std::optional<TranscriptArtifactResponse> extractedAudioArtifact;
  std::optional<QString> timestampSource;
  std::optional<QString> timestampGranularity;

  bool operator==(const TranscriptResponse&) const = default;
  static TranscriptResponse fromJson(const codec::Value& value);
};

struct TranscriptSegment {
  qint64 id = 0;
  double start = 0;
  double end = 0;
  QString text;
  std::optional<QString> speaker;
  std::optional<double> confidence;
  std::optional<QString> timingOrigin;

  bool operator==(const TranscriptSegment&) const = default;
  static TranscriptSegment from(const TranscriptSegmentResponse& response);
  // The times were estimated in whole or in part: the origin is exactly "estimated" or "mixed".
  bool containsEstimatedTiming() const;
};

struct TranscriptResult {
  QString text;
  std::optional<QString> language;
  double durationSeconds = 0;
  QString modelID;
  QList<TranscriptSegment> segments;
  std::optional<QList<TranscriptSegment>> timingUnits;
  std::optional<QString> timestampSource;
  std::optional<QString> timestampGranularity;
  ArtifactSnapshot artifact;
  std::optional<ArtifactSnapshot> extractedAudioArtifact;
  std::optional<ArtifactSnapshot> sourceArtifact;
  std::optional<QString> requestID;
  std::optional<QString> transcriptionJobID;
  QUrl sourceMediaURL;

  bool operator==(const TranscriptResult&) const = default;
};

// A transcript answer kept as the engine sent it (text, subtitles or JSON).
struct TranscriptExport {
  QByteArray data;
  QString fileExtension;
  std::optional<QString> mediaType;
  ArtifactSnapshot artifact;
  std::optional<QString> requestID;

  bool operator==(const TranscriptExport&) const = default;
};

// "txt" for "text", "srt", "vtt", else "json".
QString transcriptFileExtension(const QString& responseFormat);

// The transcript result of a synchronous answer: `headerArtifact` is read from the answer's
// artifact headers and wins over the body's artifact field by field.
TranscriptResult makeTranscriptResult(const TranscriptResponse& response,
                                      const ArtifactSnapshot& headerArtifact,
                                      std::optional<QString> requestID, QUrl sourceMediaURL);

// The edited state of one timeline row; JSON keys "text" and "isRemoved", both required.
struct TranscriptTimelineRowDraft {
  QString text;
  bool isRemoved = false;

  bool operator==(const TranscriptTimelineRowDraft&) const = default;
  nlohmann::json toJson() const;
  static TranscriptTimelineRowDraft fromJson(const codec::Value& value);
};

// A stretch of a row marked for removal; lowerCamel JSON keys, "sourceSuggestionID" optional.
struct TranscriptTimelineRemovalSpan {
  QString id;
  std::optional<QString> sourceSuggestionID;
  double start = 0;
  double end = 0;
  QString text;
  QList<qint64> matchedUnitIDs;

  bool operator==(const TranscriptTimelineRemovalSpan&) const = default;
  nlohmann::json toJson() const;
  static TranscriptTimelineRemovalSpan fromJson(const codec::Value& value);
};

// The pending edits of one transcript, stored by the engine as opaque JSON. Every one of the
// eleven keys is written and required when read; segment-keyed maps use decimal member names;
// sets travel as arrays. The schema version travels beside the payload, never inside.
struct TranscriptEditDraftPayload {
  static constexpr qint64 schemaVersion = 1;

  std::map<qint64, TranscriptTimelineRowDraft> timelineDrafts;
  std::map<qint64, QList<TranscriptTimelineRemovalSpan>> timelineRemovalSpans;
  std::set<qint64> mediaRemovalUnitIDs;
  std::map<QString, MediaEditOperationBody> timedRemovalOperations;
  std::set<QString> textRemovalTokenIDs;
  std::set<QString> textRemovalTokenExclusionIDs;
  std::map<QString, std::set<qint64>> suggestionMediaRemovalUnitIDs;
  std::map<QString, QString> suggestionDeletionCandidateKeys;
  std::map<qint64, std::set<QString>> rowRemovalSuggestionIDs;
  std::set<qint64> manuallyEditedSegmentIDs;
  std::set<qint64> manualTextRewriteSegmentIDs;

  bool operator==(const TranscriptEditDraftPayload&) const = default;
  // All eleven collections are empty.
  bool isEmpty() const;
  nlohmann::json toJson() const;
  // The JSON with the members in the order of the declaration, row drafts as "text" then
  // "isRemoved" and removal spans in their declared order; this is what is sent.
  nlohmann::ordered_json orderedJson() const;
  static TranscriptEditDraftPayload fromJson(const codec::Value& value);
};

struct TranscriptionDraftFetchRequest {
  QString jobID;
  bool operator==(const TranscriptionDraftFetchRequest&) const = default;
};
struct TranscriptionDraftDeleteRequest {
  QString jobID;
  bool operator==(const TranscriptionDraftDeleteRequest&) const = default;
};
struct TranscriptionDraftSaveRequest {
  QString jobID;
  qint64 expectedRevision = 0;
  TranscriptEditDraftPayload payload;
  bool operator==(const TranscriptionDraftSaveRequest&) const = default;
};

// The JSON body of a save: "expected_revision", "schema_version" 1 and "payload".
struct TranscriptionDraftSaveBody {
  qint64 expectedRevision = 0;
  qint64 schemaVersion = TranscriptEditDraftPayload::schemaVersion;
  TranscriptEditDraftPayload payload;

  nlohmann::json toJson() const;
  // The body's bytes with its members in the order expected_revision, schema_version, payload.
  QByteArray encoded() const;
};

struct TranscriptionDraftResponse {
  QString transcriptionJobID;
  qint64 revision = 0;
  qint64 schemaVersion = 0;
  TranscriptEditDraftPayload payload;
  std::optional<QString> updatedAt;

  bool operator==(const TranscriptionDraftResponse&) const = default;
  static TranscriptionDraftResponse fromJson(const codec::Value& value);
};
struct TranscriptionDraftSaveResponse {
  QString transcriptionJobID;
  qint64 revision = 0;
  std::optional<QString> updatedAt;

  bool operator==(const TranscriptionDraftSaveResponse&) const = default;
  static TranscriptionDraftSaveResponse fromJson(const codec::Value& value);
};
struct TranscriptionDraftDeleteResponse {
  QString transcriptionJobID;
  bool deleted = false;

  bool operator==(const TranscriptionDraftDeleteResponse&) const = default;
  static TranscriptionDraftDeleteResponse fromJson(const codec::Value& value);
};

}  // namespace ondara::core
