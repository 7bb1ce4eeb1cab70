#pragma once
// The model library's entries as the view model derives them from the catalogue lists, the
// per-task lists and their orders, and the download summaries drawn from them.

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "core/api/history_records.hpp"
#include "core/api/model_catalog.hpp"
#include "core/api/transcription.hpp"
#include "core/viewmodel/display_records.hpp"

namespace ondara::core {

// Descriptive text keys of a model family, as the model chooser shows them.
struct ModelLibraryFamilyPresentation {
  std::optional<QString> scaleSummary;
  QString bestFor;
  QString features;
  QString recommendation;

  bool operator==(const ModelLibraryFamilyPresentation&) const = default;
};

// Short labels of one variant: its scale, quantisation, trade-off tags (text keys) and the
// approximate size of its files.
struct ModelLibraryVariantPresentation {
  std::optional<QString> scale;
  std::optional<QString> quantization;
  QList<QString> tradeoffTags;
  std::optional<QString> approximateFootprint;

  bool operator==(const ModelLibraryVariantPresentation&) const = default;

  // Scale, quantisation and tags joined by " \u2022 "; the footprint is left out.
  QString summary() const;
};

// One model of the catalogue as the library lists it under one task. Identified by
// "<task raw text>:<model id>", so a model listed under two tasks has two identifiers.
struct ModelLibraryEntry {
  QString modelID;
  ModelLibraryTask task = ModelLibraryTask::speech;
  std::optional<QString> primaryUISurface;
  QList<QString> capabilityTags;
  QString displayName;
  std::optional<QString> sharedModelFamily;
  ModelStatus status = ModelStatus::notInstalled;
  std::optional<QString> backend;
  std::optional<QString> adapter;
  std::optional<QString> activeVariant;
  std::optional<QString> modelRef;
  QList<ModelVariant> variants;
  QList<QString> voices;
  QList<QString> languages;
  bool autoDetected = false;
  ModelResourceHint resourceHint;
  std::optional<RuntimeManagementDescriptor> runtimeManagement;
  std::optional<ModelDownloadState> download;
  QList<QString> timestampGranularities;
  QList<QString> timestampSources;
  std::optional<ForcedAlignerStatus> forcedAligner;

  bool operator==(const ModelLibraryEntry&) const = default;

  // A speech-side option under its own task, or under `task` when given. The active variant
  // falls back to the option's own reference.
  static ModelLibraryEntry from(const TTSModelOption& model,
                                std::optional<ModelLibraryTask> task = std::nullopt);
  static ModelLibraryEntry from(const TranscriptionModelOption& model);
  static ModelLibraryEntry from(const AlignerModelOption& model);

  QString id() const;
  // The display name of the first variant that is the active one, else the active reference.
  std::optional<QString> activeVariantDisplayName() const;
  // Variants whose status is available.
  qsizetype readyVariantCount() const;
  // Variants with a completed download whose own status is not notDownloaded.
  qsizetype downloadedVariantCount() const;
  // A variant with a completed download that still lacks its runtime.
  bool hasDownloadedVariantNeedingRuntime() const;
  // The size summary and the text keys of the entry's model family.
  ModelLibraryFamilyPresentation familyPresentation() const;
  ModelLibraryVariantPresentation presentation(const ModelVariant& variant) const;
};

// The per-task lists of the catalogue. Speech and voice-design lists sort by their model tables,
// then by display name (case-insensitive collation of `localeName`); the sorts are stable. The
// others keep catalogue order.
QList<ModelLibraryEntry> speechModelLibraryEntries(const QList<TTSModelOption>& models,
                                                   const QString& localeName);
// Voice-design models and the speech models tagged "voice_design", all under the voice-design
// task.
QList<ModelLibraryEntry> voiceDesignModelLibraryEntries(const QList<TTSModelOption>& models,
                                                        const QString& localeName);
// The `models` options of one task, in catalogue order.
QList<ModelLibraryEntry> modelLibraryEntries(const QList<TTSModelOption>& models,
                                             ModelLibraryTask task);
QList<ModelLibraryEntry> transcriptionModelLibraryEntries(
    const QList<TranscriptionModelOption>& models);
QList<ModelLibraryEntry> alignerModelLibraryEntries(const QList<AlignerModelOption>& models);
// Speech, voice design, voice conversion, transcription, aligner and local text-AI lists joined
// in that order; voice-clone entries are not part of it.
QList<ModelLibraryEntry> modelLibraryEntries(const QList<TTSModelOption>& models,
                                             const QList<TranscriptionModelOption>& transcription,
                                             const QList<AlignerModelOption>& aligners,
                                             const QString& localeName);

// The references of the queued, processing or paused downloads of the entries and their variants.
QSet<QString> activeModelDownloadRefs(const QList<ModelLibraryEntry>& entries);
// The recent downloads without those whose reference is active, one per reference, in order.
QList<ModelDownloadHistoryEntry> visibleRecentModelDownloads(
    const QList<ModelDownloadHistoryEntry>& recent, const QSet<QString>& activeRefs);

// A byte count as "%.1f GB" from 10^9 bytes on, else "%.1f MB".
QString formatApproximateFootprint(qint64 bytes);

// Whether a download is queued, processing or paused.
bool isActiveDownload(const std::optional<ModelDownloadState>& download);
// Whether a download has completed, failed or been cancelled.
bool isTerminalDownload(const std::optional<ModelDownloadState>& download);
// A download's time stamp (seconds since 1970) as a UTC date-time, to the millisecond; absent
// outside the years 1 to 9999.
std::optional<QDateTime> downloadDateTime(const std::optional<double>& seconds);

// A history entry's transcript: its text, segments, timing units (always a list), timestamps,
// artifact, request id and source; no extracted audio, source artifact or job.
TranscriptResult historyTranscript(const TranscriptionHistoryEntry& entry);

// ondaraCachesFolder()/media-edits: cut and repaired media of the transcription workspace.
QString mediaSpliceDirectory();

}  // namespace ondara::core
