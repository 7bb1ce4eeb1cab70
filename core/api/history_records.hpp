#pragma once
// Operation history records: the engine's history entries and pages, and the application's
// entries built from them.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/api/artifacts.hpp"
#include "core/api/job_records.hpp"
#include "core/api/json_codec.hpp"
#include "core/api/speech_requests.hpp"
#include "core/api/transcription.hpp"

namespace ondara::core {

// One speech generation as the engine keeps it; every member but id may be absent.
struct SpeechHistoryResponse {
  QString id;
  std::optional<QString> historyTaskName;
  std::optional<QString> requestID;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;
  std::optional<TranscriptArtifactResponse> artifact;
  std::optional<QString> inputText;
  std::optional<QString> processedInputText;
  std::optional<QString> modelID;
  std::optional<QString> modelRef;
  std::optional<QString> voiceID;
  std::optional<QString> voiceAssetID;
  std::optional<QString> voiceDisplayName;
  std::optional<QString> language;
  std::optional<QString> instructions;
  std::optional<double> speed;
  std::optional<double> temperature;
  std::optional<double> topP;
  std::optional<double> repetitionPenalty;
  std::optional<qint64> steps;
  std::optional<double> cfgScale;
  std::optional<double> pace;
  std::optional<double> exaggeration;
  std::optional<QString> kind;
  std::optional<qint64> itemsTotal;
  std::optional<qint64> itemsCompleted;
  std::optional<qint64> itemsFailed;
  std::optional<QList<SpeechSegmentResultItemResponse>> items;
  std::optional<QString> executionMode;
  std::optional<QString> executionReason;
  std::optional<TranscriptArtifactResponse> manifestArtifact;
  std::optional<TranscriptArtifactResponse> mergedArtifact;

  bool operator==(const SpeechHistoryResponse&) const = default;
  static SpeechHistoryResponse fromJson(const codec::Value& value);
};

// The latest edited media made from a transcription.
struct EditedTranscriptionHistoryResponse {
  QString id;
  std::optional<QString> requestID;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;
  std::optional<TranscriptArtifactResponse> artifact;
  std::optional<TranscriptArtifactResponse> manifestArtifact;
  std::optional<TranscriptArtifactResponse> transcriptArtifact;
  std::optional<RemappedTranscriptResponse> remappedTranscript;
  std::optional<double> outputDuration;

  bool operator==(const EditedTranscriptionHistoryResponse&) const = default;
  static EditedTranscriptionHistoryResponse fromJson(const codec::Value& value);
};

struct TranscriptionHistoryResponse {
  QString id;
  std::optional<QString> requestID;
  std::optional<QString> createdAt;
  std::optional<TranscriptArtifactResponse> artifact;
  std::optional<QString> text;
  std::optional<QString> language;
  std::optional<double> duration;
  std::optional<QString> modelID;
  std::optional<QString> modelRef;
  std::optional<QString> timestampSource;
  std::optional<QString> timestampGranularity;
  std::optional<qint64> segmentCount;
  std::optional<QList<TranscriptSegmentResponse>> segments;
  std::optional<QList<TranscriptSegmentResponse>> timingUnits;
  std::optional<QString> sourceInputMediaType;
  // An absolute path on the engine's machine.
  std::optional<QString> sourceMediaPath;
  std::optional<TranscriptArtifactResponse> sourceArtifact;
  std::optional<QString> sourceDisplayName;
  std::optional<EditedTranscriptionHistoryResponse> editedMedia;
  std::optional<bool> hasEditDraft;

  bool operator==(const TranscriptionHistoryResponse&) const = default;
  static TranscriptionHistoryResponse fromJson(const codec::Value& value);
};

struct VoiceSwapHistoryResponse {
  QString id;
  std::optional<QString> requestID;
  std::optional<QString> createdAt;
  std::optional<TranscriptArtifactResponse> artifact;
  std::optional<TranscriptArtifactResponse> sourceArtifact;
  std::optional<QString> sourceDisplayName;
  std::optional<QString> modelID;
  std::optional<QString> modelRef;
  std::optional<QString> pipeline;
  std::optional<QString> routingReason;
  std::optional<QString> targetVoiceAssetID;
  std::optional<QString> targetVoiceDisplayName;
  std::optional<QString> transcriptionModelID;
  std::optional<QString> transcriptText;
  std::optional<QString> transcriptLanguage;

  bool operator==(const VoiceSwapHistoryResponse&) const = default;
  static VoiceSwapHistoryResponse fromJson(const codec::Value& value);
};

// A page of speech or transcription history.
template <class Entry>
struct HistoryListResponse {
  QList<Entry> data;
  std::optional<qint64> offset;
  std::optional<qint64> total;
  std::optional<bool> hasMore;
  std::optional<QString> nextCursor;

  bool operator==(const HistoryListResponse&) const = default;
  static HistoryListResponse fromJson(const codec::Value& v) {
    return {v.required<QList<Entry>>("data"), v.optional<qint64>("offset"),
            v.optional<qint64>("total"), v.optional<bool>("has_more"),
            v.optional<QString>("next_cursor")};
  }
};
using SpeechHistoryListResponse = HistoryListResponse<SpeechHistoryResponse>;
using TranscriptionHistoryListResponse = HistoryListResponse<TranscriptionHistoryResponse>;

struct VoiceSwapHistoryListResponse {
  QList<VoiceSwapHistoryResponse> data;

  bool operator==(const VoiceSwapHistoryListResponse&) const = default;
  static VoiceSwapHistoryListResponse fromJson(const codec::Value& value);
};

// The answer of the history mutations: any JSON document, nothing read from it.
struct HistoryMutationResponse {
  static constexpr bool decodesNull = true;
  bool operator==(const HistoryMutationResponse&) const = default;
  static HistoryMutationResponse fromJson(const codec::Value&) { return {}; }
};

struct SpeechHistoryEntry {
  QString id;
  QString historyTaskName;
  std::optional<QString> requestID;
  QString inputText;
  std::optional<QString> processedInputText;
  QString modelID;
  std::optional<QString> modelRef;
  QString voiceID;
  std::optional<QString> voiceAssetID;
  QString voiceDisplayName;
  std::optional<QString> language;
  std::optional<QString> instructions;
  double speed = 1.0;
  std::optional<double> temperature;
  std::optional<double> topP;
  std::optional<double> repetitionPenalty;
  std::optional<double> cfgScale;
  std::optional<double> pace;
  std::optional<double> exaggeration;
  std::optional<qint64> steps;
  ArtifactSnapshot artifact;
  std::optional<SpeechSegmentResult> speechSegments;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;

  // A segments result of more than one item.
  bool isSegmentedSpeech() const { return speechSegments && speechSegments->itemsTotal > 1; }
  // A copy with new audio; updatedAt follows the artifact's createdAt when it has one.
  SpeechHistoryEntry replacing(const ArtifactSnapshot& newArtifact,
                               const std::optional<SpeechSegmentResult>& newSegments) const;

  bool operator==(const SpeechHistoryEntry&) const = default;
};

struct SpeechHistoryPage {
  QList<SpeechHistoryEntry> entries;
  std::optional<QString> nextCursor;
  bool hasMore = false;
  std::optional<qint64> total;
  std::optional<qint64> offset;

  bool operator==(const SpeechHistoryPage&) const = default;
};

struct EditedTranscriptionHistorySnapshot {
  QString id;
  std::optional<QString> requestID;
  ArtifactSnapshot artifact;
  std::optional<ArtifactSnapshot> manifestArtifact;
  std::optional<TranscriptResult> transcript;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;

  bool operator==(const EditedTranscriptionHistorySnapshot&) const = default;
};

struct TranscriptionHistoryEntry {
  QString id;
  std::optional<QString> requestID;
  QString text;
  std::optional<QString> language;
  double durationSeconds = 0;
  QString modelID;
  std::optional<QString> modelRef;
  std::optional<QString> timestampSource;
  std::optional<QString> timestampGranularity;
  QList<TranscriptSegment> segments;
  QList<TranscriptSegment> timingUnits;
  std::optional<QString> sourceInputMediaType;
  std::optional<QString> sourceMediaPath;
  ArtifactSnapshot artifact;
  std::optional<ArtifactSnapshot> sourceArtifact;
  QUrl sourceMediaURL;
  QString sourceDisplayName;
  std::optional<EditedTranscriptionHistorySnapshot> editedMedia;
  std::optional<QString> createdAt;
  bool isSourceAvailable = false;
  bool hasEditDraft = false;

  bool operator==(const TranscriptionHistoryEntry&) const = default;
};

struct TranscriptionHistoryPage {
  QList<TranscriptionHistoryEntry> entries;
  bool hasMore = false;
  std::optional<qint64> total;
  std::optional<qint64> offset;

  bool operator==(const TranscriptionHistoryPage&) const = default;
};

// A voice conversion as the application keeps it.
struct VoiceSwapResult {
  VoiceSwapResult() = default;
  // The display name trimmed when something remains; else the source's last path component,
  // untrimmed.
  VoiceSwapResult(QUrl audioURL, std::optional<QString> requestID, QString speechModelID,
                  QString transcriptionModelID, std::optional<QString> pipeline,
                  std::optional<QString> routingReason, std::optional<QString> targetVoiceAssetID,
                  QString transcriptText, std::optional<QString> transcriptLanguage,
                  QUrl sourceAudioURL, std::optional<QString> sourceDisplayName,
                  std::optional<QString> voiceSwapJobID,
                  std::optional<ArtifactSnapshot> sourceArtifact, ArtifactSnapshot artifact);
  // The display name is the source's last path component, trimmed when something remains.
  VoiceSwapResult(QUrl audioURL, std::optional<QString> requestID, QString speechModelID,
                  QString transcriptionModelID, std::optional<QString> pipeline,
                  std::optional<QString> routingReason, std::optional<QString> targetVoiceAssetID,
                  QString transcriptText, std::optional<QString> transcriptLanguage,
                  QUrl sourceAudioURL, std::optional<QString> voiceSwapJobID,
                  std::optional<ArtifactSnapshot> sourceArtifact, ArtifactSnapshot artifact);

  QUrl audioURL;
  std::optional<QString> requestID;
  std::optional<QString> voiceSwapJobID;
  QString speechModelID;
  QString transcriptionModelID;
  std::optional<QString> pipeline;
  std::optional<QString> routingReason;
  std::optional<QString> targetVoiceAssetID;
  QString transcriptText;
  std::optional<QString> transcriptLanguage;
  QUrl sourceAudioURL;
  QString sourceDisplayName;
  std::optional<ArtifactSnapshot> sourceArtifact;
  ArtifactSnapshot artifact;

  bool operator==(const VoiceSwapResult&) const = default;
};

struct VoiceSwapHistoryEntry {
  QString id;
  VoiceSwapResult result;
  QString sourceDisplayName;
  QString targetVoiceDisplayName;
  std::optional<QString> createdAt;

  // The entry of a result, shown under the result's own source name.
  static VoiceSwapHistoryEntry fromResult(QString id, VoiceSwapResult result,
                                          QString targetVoiceDisplayName,
                                          std::optional<QString> createdAt);

  bool operator==(const VoiceSwapHistoryEntry&) const = default;
};

// Conversions of the engine's entries; none when the entry has no usable output artifact.
std::optional<SpeechHistoryEntry> makeSpeechHistoryEntry(const SpeechHistoryResponse& response);
// Absent unless the entry has two or more segments.
std::optional<SpeechSegmentResult> makeSpeechHistorySegments(const SpeechHistoryResponse& response);
std::optional<TranscriptionHistoryEntry> makeTranscriptionHistoryEntry(
    const TranscriptionHistoryResponse& response);
// The trimmed path when it names an existing item that is not a folder.
std::optional<QString> existingFilePath(const std::optional<QString>& path);
QString transcriptionSourceDisplayName(const std::optional<QString>& resolvedPath,
                                       const TranscriptionHistoryResponse& response);
// None unless both the converted audio and the source audio have a path.
std::optional<VoiceSwapHistoryEntry> makeVoiceSwapHistoryEntry(
    const VoiceSwapHistoryResponse& response);
std::optional<EditedTranscriptionHistorySnapshot> makeEditedTranscriptionSnapshot(
    const std::optional<EditedTranscriptionHistoryResponse>& response);
// The transcript of edited media: model "media.apply_edits" when absent, timing units always
// present, the transcript artifact of the edited record (or a JSON artifact of the remapped
// duration), the edited media file as source media.
TranscriptResult makeEditedTranscriptResult(const RemappedTranscriptResponse& remapped,
                                            const EditedTranscriptionHistoryResponse& edited);

// The sort time of a history time stamp (internet date-time, with or without fractional
// seconds); anything else sorts as the most distant past.
QDateTime historyDate(const std::optional<QString>& text);
bool isNewerSpeechHistoryEntry(const SpeechHistoryEntry& entry, const SpeechHistoryEntry& other);
// As historyDate, with the earliest representable time for anything unreadable.
QDateTime historyTimestamp(const std::optional<QString>& text);
bool isNewerVoiceSwapHistoryEntry(const VoiceSwapHistoryEntry& entry,
                                  const VoiceSwapHistoryEntry& other);
bool isNewerTranscriptionHistoryEntry(const TranscriptionHistoryEntry& entry,
                                      const TranscriptionHistoryEntry& other);

}  // namespace ondara::core
