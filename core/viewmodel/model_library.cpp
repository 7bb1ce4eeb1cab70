/*
 * Turns the speech, transcription and alignment catalogues into one flat list of library entries
 * and derives the rest from it. entryFor builds each entry, modelLibraryEntries joins them, and
 * recentModelDownloads walks their variants to make history records out of ended downloads. The
 * view model methods at the end filter its own entry list by task, tag or selection. Results are
 * worked out anew on each call and nothing is cached here. Two helpers stand apart: the folder for
 * media edits and the conversion of a history entry into a transcript.
 */
#include "core/viewmodel/model_library.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>

#include "core/platform/app_folders.hpp"
#include "core/transcription/playback_flow.hpp"
#include "core/transcription/workspace_flow.hpp"
#include "core/viewmodel/app_view_model.hpp"
#include "core/viewmodel/catalog_selection.hpp"

namespace ondara::core {
namespace {

// One body for the three option types, which share these field names without a common base.
// `entry.id` is made from the model ID and the task, while `entry.modelID` keeps the bare ID that
// selections are compared with.
template <typename Option>
ModelLibraryEntry entryFor(ModelLibraryTask task, const Option& option) {
  ModelLibraryEntry entry;
  entry.id = librarySelectionID(option.id, task);
  entry.task = task;
  entry.modelID = option.id;
  entry.displayName = option.displayName;
  entry.status = option.status;
  entry.download = option.download;
  entry.variants = option.variants;
  entry.runtimeManagement = option.runtimeManagement;
  entry.modelRef = option.modelRef;
  entry.activeVariant = option.activeVariant;
  entry.languages = option.languages;
  // Checked at compile time: an option type without capabilityTags skips the line, and its entry
  // keeps the default tags.
  if constexpr (requires { option.capabilityTags; }) entry.capabilityTags = option.capabilityTags;
  return entry;
}

bool hasCompletedDownload(const ModelVariant& variant) {
  return variant.download && variant.download->status == JobStatus::completed;
}

// Keeps milliseconds and cuts off anything finer: 1.5 seconds become 1500 ms after the epoch, in
// UTC. An absent time stays absent.
std::optional<QDateTime> fromEpochSeconds(const std::optional<double>& seconds) {
  if (!seconds) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(*seconds * 1000.0), Qt::UTC);
}

}  // namespace

qsizetype ModelLibraryEntry::readyVariantCount() const {
  return std::count_if(variants.begin(), variants.end(), [](const ModelVariant& variant) {
    return variant.status == ModelStatus::available;
  });
}

// A completed download job alone is not enough, since the variant's status can still be
// notDownloaded. A variant that is available but has no download record is not counted either, so
// this number can be lower than readyVariantCount.
qsizetype ModelLibraryEntry::downloadedVariantCount() const {
  return std::count_if(variants.begin(), variants.end(), [](const ModelVariant& variant) {
    return hasCompletedDownload(variant) && variant.status != ModelStatus::notDownloaded;
  });
}

bool ModelLibraryEntry::hasDownloadedVariantNeedingRuntime() const {
  return std::any_of(variants.begin(), variants.end(), [](const ModelVariant& variant) {
    return hasCompletedDownload(variant) && (variant.status == ModelStatus::dependencyMissing ||
                                             variant.status == ModelStatus::notInstalled);
  });
}

ModelLibraryFamilyPresentation ModelLibraryEntry::familyPresentation() const { return {}; }

ModelLibraryVariantPresentation ModelLibraryEntry::presentation(const ModelVariant&) const {
  return {};
}

// The order is fixed: speech catalogue, transcription, alignment, each in its incoming order. Only
// the first kind of option brings its own task; the other two get theirs here.
QList<ModelLibraryEntry> modelLibraryEntries(const QList<TTSModelOption>& models,
                                             const QList<TranscriptionModelOption>& transcription,
                                             const QList<AlignerModelOption>& aligners) {
  QList<ModelLibraryEntry> entries;
  for (const TTSModelOption& model : models) entries.append(entryFor(model.task, model));
  for (const auto& model : transcription) {
    entries.append(entryFor(ModelLibraryTask::transcription, model));
  }
  for (const auto& model : aligners) entries.append(entryFor(ModelLibraryTask::alignment, model));
  return entries;
}

bool isActiveDownload(const std::optional<ModelDownloadState>& download) {
  return download && isActive(download->status);
}

// Not the opposite of isActiveDownload: for an absent download both are false.
bool isTerminalDownload(const std::optional<ModelDownloadState>& download) {
  return download && !isActive(download->status);
}

// Gives one record per variant whose download has ended, in catalogue order and not sorted by
// time. Downloads held by the entry itself are not looked at. Repeated model references are kept;
// AppViewModel::visibleRecentModelDownloads drops them for display.
QList<ModelDownloadHistoryEntry> recentModelDownloads(const QList<ModelLibraryEntry>& entries,
                                                      const QDateTime& now) {
  QList<ModelDownloadHistoryEntry> recent;
  for (const ModelLibraryEntry& entry : entries) {
    for (const ModelVariant& variant : entry.variants) {
      if (!isTerminalDownload(variant.download)) continue;
      const ModelDownloadState& state = *variant.download;
      const std::optional<QDateTime> startedAt = fromEpochSeconds(state.startedAt);
      ModelDownloadHistoryEntry record;
      record.id = state.jobID;
      record.modelRef = state.modelRef;
      record.displayName = entry.displayName + QLatin1Char(' ') + variant.displayName;
      record.task = entry.task;
      record.status = state.status;
      record.progress = state.progress;
      record.startedAt = startedAt;
      record.downloadedBytes = state.downloadedBytes;
      record.totalBytes = state.totalBytes;
      record.localPath = state.localPath;
      record.errorCode = state.errorCode;
      record.errorMessage = state.errorMessage;
      // The last update serves as the end time, then the start, then `now`. Without an update and
      // with a start at 100.0, the record ends at 1970-01-01 00:01:40 UTC. A download with neither
      // time gets the `now` of each call.
      record.completedAt = fromEpochSeconds(state.updatedAt).value_or(startedAt.value_or(now));
      recent.append(record);
    }
  }
  return recent;
}

}  // namespace ondara::core

// -- Transcription models and history of the view model --

namespace ondara::core {

// Only builds the path and does not create the folder. The temporary folder steps in when there is
// no caches folder, because an empty base would make the path relative to the working directory.
QString mediaSpliceDirectory() {
  QString caches = userCachesFolder();
  if (caches.isEmpty()) caches = QDir::tempPath();
  return QDir(caches).filePath(QStringLiteral("Ondara/media-edits"));
}

// Copies field by field, so a transcript field that is not assigned here keeps its default when an
// old entry is opened.
TranscriptResult historyTranscript(const TranscriptionHistoryEntry& entry) {
  TranscriptResult transcript;
  transcript.text = entry.text;
  transcript.language = entry.language;
  transcript.durationSeconds = entry.durationSeconds;
  transcript.modelID = entry.modelID;
  transcript.segments = entry.segments;
  transcript.timingUnits = entry.timingUnits;
  transcript.timestampSource = entry.timestampSource;
  transcript.timestampGranularity = entry.timestampGranularity;
  transcript.artifact = entry.artifact;
  transcript.requestID = entry.requestID;
  transcript.sourceMediaURL = entry.sourceMediaURL;
  return transcript;
}

QList<ModelLibraryEntry> AppViewModel::transcriptionModelLibraryEntries() const {
  QList<ModelLibraryEntry> entries;
  // The non-const reference lets matching entries be moved out instead of copied. That relies on
  // modelLibraryEntries() returning a list of its own; with a reference to stored data the moves
  // would empty it.
  for (ModelLibraryEntry& entry : modelLibraryEntries()) {
    if (entry.task == ModelLibraryTask::transcription) entries.append(std::move(entry));
  }
  return entries;
}

QList<ModelLibraryEntry> AppViewModel::voiceDesignModelLibraryEntries() const {
  QList<ModelLibraryEntry> entries;
  for (ModelLibraryEntry& entry : modelLibraryEntries()) {
    // A speech model qualifies through its "voice_design" tag. The tag has no effect on an entry
    // of any other task.
    const bool designs = entry.task == ModelLibraryTask::voiceDesign ||
                         (entry.task == ModelLibraryTask::speech &&
                          entry.capabilityTags.contains(QStringLiteral("voice_design")));
    if (designs) entries.append(std::move(entry));
  }
  return entries;
}

// Compares the bare model ID and returns the first match, or nothing when the selected model is
// not in the catalogue.
std::optional<ModelLibraryEntry> AppViewModel::selectedTranscriptionLibraryModel() const {
  for (ModelLibraryEntry& entry : transcriptionModelLibraryEntries()) {
    if (entry.modelID == state_.selectedTranscriptionModelID) return std::move(entry);
  }
  return std::nullopt;
}

}  // namespace ondara::core
