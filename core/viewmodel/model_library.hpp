#pragma once
// The model library's entries as the view model derives them from the catalogue lists: one entry
// per speech-side, transcription and aligner model, identified by "<task raw text>:<model id>".

#include <QDateTime>
#include <QList>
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

struct ModelLibraryEntry {
  // librarySelectionID of the task and model.
  QString id;
  ModelLibraryTask task = ModelLibraryTask::speech;
  QString modelID;
  QString displayName;
  ModelStatus status = ModelStatus::notInstalled;
  std::optional<ModelDownloadState> download;
  QList<ModelVariant> variants;
  std::optional<RuntimeManagementDescriptor> runtimeManagement;
  std::optional<QString> modelRef;
  std::optional<QString> activeVariant;
  QList<QString> capabilityTags;
  QList<QString> languages;
  QList<QString> timestampGranularities;

  bool operator==(const ModelLibraryEntry&) const = default;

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

// Speech-side models first, then transcription, then aligner models, each list in its order.
QList<ModelLibraryEntry> modelLibraryEntries(const QList<TTSModelOption>& models,
                                             const QList<TranscriptionModelOption>& transcription,
                                             const QList<AlignerModelOption>& aligners);

// A byte count as "%.1f GB" from 10^9 bytes on, else "%.1f MB".
QString formatApproximateFootprint(qint64 bytes);

// Whether a download is queued, processing or paused.
bool isActiveDownload(const std::optional<ModelDownloadState>& download);
// Whether a download has completed, failed or been cancelled.
bool isTerminalDownload(const std::optional<ModelDownloadState>& download);

// One recent-download record per variant whose download has ended, in library order; a record
// without an update or start time is dated `now`.
QList<ModelDownloadHistoryEntry> recentModelDownloads(const QList<ModelLibraryEntry>& entries,
                                                      const QDateTime& now);

// A history entry's transcript: its text, segments, timing units (always a list), timestamps,
// artifact, request id and source; no extracted audio, source artifact or job.
TranscriptResult historyTranscript(const TranscriptionHistoryEntry& entry);

// <caches>/Ondara/media-edits: cut and repaired media of the transcription workspace.
QString mediaSpliceDirectory();

}  // namespace ondara::core
