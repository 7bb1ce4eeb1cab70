/*
 * Builds single rows of the jobs list from plain values and history records. Running work goes
 * through currentWork, with withFraction adding a bar where a fraction is known, and finished
 * results go through finished, which fills the bar. Downloads and runtime installs set up their
 * rows themselves, since their status decides progress and buttons. speechTaskItems joins the
 * script queue with the history and leaves out entries that a queue row already stands for. Some
 * text fields hold keys, while joined subtitles are looked up on the spot.
 */
#include "app/ui_kit/jobs_entries.hpp"

#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>
#include <cmath>

#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

using core::JobStatus;

// Shared by the running and the finished transcription row, and also used for finished conversions
// that did not take the waveform pipeline.
const QColor kTranscriptionTint = QColor::fromRgbF(0.22, 0.42, 0.82);
const QColor kConversionTint = QColor::fromRgbF(0.78, 0.30, 0.22);
const QColor kRuntimeTint = QColor::fromRgbF(0.18, 0.52, 0.42);

ProgressTaskAction action(const QString& title, ModalActionRole role, Handler handler) {
  return {title, role, false, std::move(handler)};
}

// The common part of running rows: status processing, a Cancel button and the tick as sort time.
// It sets no progress or progress texts, so each caller has to add its own.
ProgressTaskItem currentWork(const QString& id, JobKindFilter kind, const QString& title,
                             const QString& subtitle, const QString& icon, const QColor& tint,
                             Handler cancel, const QDateTime& now) {
  ProgressTaskItem item;
  item.id = id;
  item.kind = kind;
  item.title = title;
  item.subtitle = subtitle;
  item.status = ProgressTaskStatus::processing;
  item.timeText = QStringLiteral("jobs.time.now");
  item.sortTimestamp = now.toMSecsSinceEpoch() / 1000.0;
  item.leadingIcon = icon;
  item.leadingTint = tint;
  item.actions = {
      action(QStringLiteral("jobs.action.cancel"), ModalActionRole::danger, std::move(cancel))};
  return item;
}

// A running row with a determinate bar: the percent above it, and under it the done text once
// the fraction reaches 1, else `runningSubtext`.
ProgressTaskItem withFraction(ProgressTaskItem item, double progress,
                              const QString& runningSubtext) {
  item.progress = progress;
  item.progressLabel = fractionPercentText(progress);
  item.progressSubtext = progress >= 1 ? QStringLiteral("jobs.status.done") : runningSubtext;
  return item;
}

// The common part of completed results, with a full bar. A timestamp that is missing or cannot be
// read sorts as 0, the epoch. Icon and tint are left to the caller.
ProgressTaskItem finished(const QString& id, JobKindFilter kind, const QString& title,
                          const QString& subtitle, const QString& subtext,
                          const std::optional<QString>& timestamp) {
  ProgressTaskItem item;
  item.id = id;
  item.kind = kind;
  item.title = title;
  item.subtitle = subtitle;
  item.status = ProgressTaskStatus::completed;
  item.progress = 1.0;
  item.progressLabel = QStringLiteral("100%");
  item.progressSubtext = subtext;
  item.timeText = jobsRelativeTimeText(timestamp);
  item.sortTimestamp = jobsTimestamp(timestamp).value_or(0);
  return item;
}

// An unknown, zero or negative size gives an empty text, so the row shows no size at all.
QString sizeText(const std::optional<qint64>& sizeBytes) {
  if (!sizeBytes || *sizeBytes < 1) return {};
  return formattedByteCount(*sizeBytes);
}

ProgressTaskStatus downloadStatus(JobStatus status) {
  switch (status) {
    case JobStatus::completed:
      return ProgressTaskStatus::completed;
    case JobStatus::failed:
      return ProgressTaskStatus::failed;
    case JobStatus::canceled:
      return ProgressTaskStatus::canceled;
    // Queued, processing and paused downloads end up here, as does any status that is not an end
    // state.
    default:
      return ProgressTaskStatus::downloading;
  }
}

}  // namespace

// The fallback comes first and the candidate second. Trimming serves the test only: " a " is
// returned with its spaces, while a candidate of spaces gives the fallback.
QString nonBlankOr(const QString& fallback, const QString& candidate) {
  return candidate.trimmed().isEmpty() ? fallback : candidate;
}

QString collapsingWhitespace(const QString& text) {
  // Every Unicode space and line break separates, not only the ASCII ones.
  QString result;
  result.reserve(text.size());
  bool pendingSpace = false;
  for (const QChar c : text) {
    if (c.isSpace()) {
      // A space is only noted here and written when the next visible character arrives. Leading
      // space is dropped because the result is still empty, and trailing space because nothing
      // follows it: "  a \n b " becomes "a b".
      pendingSpace = !result.isEmpty();
      continue;
    }
    if (pendingSpace) result.append(QLatin1Char(' '));
    pendingSpace = false;
    result.append(c);
  }
  return result;
}

// Joins the texts of the segments with single spaces. Without any visible text the result is unset
// rather than empty, so that callers can use value_or to fall back to another text.
std::optional<QString> speechSegmentsText(const std::optional<core::SpeechSegmentResult>& result) {
  if (!result) return std::nullopt;
  QStringList texts;
  for (const auto& item : result->items) {
    if (!item.request) continue;
    const auto& request = *item.request;
    // The first field that is set wins, even if it is blank. A blank input is then skipped below
    // without a look at originalInput or processedInput.
    const std::optional<QString> input = request.input           ? request.input
                                         : request.originalInput ? request.originalInput
                                                                 : request.processedInput;
    if (!input) continue;
    const QString collapsed = collapsingWhitespace(*input);
    if (!collapsed.isEmpty()) texts.push_back(collapsed);
  }
  if (texts.isEmpty()) return std::nullopt;
  return texts.join(QLatin1Char(' '));
}

// Counts grapheme clusters, not QChar units, so a letter with a combining accent counts as one and
// is not split. A text shorter than the count is returned whole, and a count of 0 gives an empty
// text.
QString leadingCharacters(const QString& text, qsizetype count) {
  // Stops at the count: the speech input may be a whole script, read at every tick.
  QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
  qsizetype end = 0;
  for (qsizetype taken = 0; taken < count && end < text.size(); ++taken) {
    const qsizetype next = clusters.toNextBoundary();
    if (next < 0) break;
    end = next;
  }
  return text.left(end);
}

// The source name is trimmed and cut to 72 characters; the fallback is returned as it is.
QString voiceSwapHistoryTitle(const QString& sourceDisplayName, const QString& fallback) {
  const QString trimmed = sourceDisplayName.trimmed();
  return trimmed.isEmpty() ? fallback : leadingCharacters(trimmed, 72);
}

QString bulletJoined(const QString& first, const QString& second) {
  return first + QStringLiteral(" • ") + second;
}

QString fractionPercentText(double fraction) {
  // A NaN or infinite fraction is shown as 0 percent, and 0.5 is passed on as 50.
  return percentText(std::isfinite(fraction) ? fraction * 100 : 0);
}

// There is no fraction for running speech, so this row skips withFraction and shows two status
// keys instead.
ProgressTaskItem currentSpeechTaskItem(const QString& title, const QString& detail, Handler cancel,
                                       const QDateTime& now) {
  ProgressTaskItem item = currentWork(
      QStringLiteral("speech-current"), JobKindFilter::generation, title,
      bulletJoined(localizedString(QStringLiteral("jobs.label.tts_generation")), detail),
      QStringLiteral("waveform"), system_colors::green(), std::move(cancel), now);
  item.progressLabel = QStringLiteral("jobs.status.generating");
  item.progressSubtext = QStringLiteral("jobs.status.waiting_for_artifact");
  return item;
}

// progress is a fraction. At 1 the subtext changes to the done key, while the row keeps its
// processing status and its Cancel button until the caller stops listing it.
ProgressTaskItem currentTranscriptionTaskItem(const QString& title, const QString& detail,
                                              double progress, Handler cancel,
                                              const QDateTime& now) {
  return withFraction(
      currentWork(QStringLiteral("transcription-current"), JobKindFilter::transcription, title,
                  bulletJoined(localizedString(QStringLiteral("common.transcription_2")), detail),
                  QStringLiteral("waveform.badge.magnifyingglass"), kTranscriptionTint,
                  std::move(cancel), now),
      progress, QStringLiteral("jobs.status.in_progress"));
}

ProgressTaskItem currentVoiceSwapTaskItem(const QString& title, const QString& detail,
                                          double progress, Handler cancel, const QDateTime& now) {
  return withFraction(
      currentWork(
          QStringLiteral("voice-conversion-current"), JobKindFilter::processing, title,
          bulletJoined(localizedString(QStringLiteral("shell.module.voice_swap.title")), detail),
          QStringLiteral("arrow.triangle.branch"), kConversionTint, std::move(cancel), now),
      progress, QStringLiteral("jobs.status.converting_fallback"));
}

// The title falls back in steps: segment text, input text, artifact id, then a general label. Only
// the two spoken texts are cut to 72 characters.
ProgressTaskItem completedSpeechTaskItem(const core::SpeechHistoryEntry& entry) {
  const QString text =
      speechSegmentsText(entry.speechSegments).value_or(collapsingWhitespace(entry.inputText));
  QString title;
  if (!text.isEmpty()) {
    title = leadingCharacters(text, 72);
  } else {
    title =
        entry.artifact.id.value_or(localizedString(QStringLiteral("jobs.label.generated_speech")));
  }
  // The prefix keeps this id apart from a queue row, which uses the bare item id. The time is that
  // of the last update if there is one, else of creation.
  ProgressTaskItem item = finished(
      QStringLiteral("completed-speech-history-") + entry.id, JobKindFilter::generation, title,
      bulletJoined(localizedString(QStringLiteral("jobs.label.tts_generation")),
                   entry.voiceDisplayName),
      sizeText(entry.artifact.sizeBytes), entry.updatedAt ? entry.updatedAt : entry.createdAt);
  item.leadingIcon = QStringLiteral("waveform");
  item.leadingTint = system_colors::green();
  return item;
}

ProgressTaskItem completedTranscriptionTaskItem(const core::TranscriptionHistoryEntry& entry) {
  ProgressTaskItem item = finished(
      QStringLiteral("completed-transcript-history-") + entry.id, JobKindFilter::transcription,
      entry.sourceDisplayName,
      bulletJoined(localizedString(QStringLiteral("common.transcription_2")), entry.modelID),
      sizeText(entry.artifact.sizeBytes), entry.createdAt);
  item.leadingIcon = QStringLiteral("waveform.badge.magnifyingglass");
  item.leadingTint = kTranscriptionTint;
  return item;
}

ProgressTaskItem completedVoiceSwapTaskItem(const core::VoiceSwapHistoryEntry& entry) {
  const auto& duration = entry.result.artifact.durationSeconds;
  ProgressTaskItem item =
      finished(QStringLiteral("completed-voice-conversion-") + entry.id, JobKindFilter::processing,
               voiceSwapHistoryTitle(entry.sourceDisplayName, entry.targetVoiceDisplayName),
               bulletJoined(localizedString(QStringLiteral("shell.module.voice_swap.title")),
                            entry.targetVoiceDisplayName),
               duration ? formatOptionalDuration(duration) : QString(), entry.createdAt);
  // The pipeline name picks icon and tint together; any other value gets the text bubble and the
  // transcription tint.
  const bool waveform = entry.result.pipeline == QStringLiteral("waveform_timbre_conversion");
  item.leadingIcon = waveform ? QStringLiteral("waveform.path.ecg") : QStringLiteral("text.bubble");
  item.leadingTint = waveform ? kConversionTint : kTranscriptionTint;
  return item;
}

ProgressTaskItem downloadTaskItem(const core::ModelDownloadHistoryEntry& entry, Handler retry,
                                  Handler remove) {
  // The stored percent becomes a fraction from 0 to 1: 42 gives 0.42 and 130 gives 1. The finite
  // test comes first because std::clamp cannot bring NaN into range.
  const double fraction =
      std::isfinite(entry.progress) ? std::clamp(entry.progress / 100.0, 0.0, 1.0) : 0.0;
  ProgressTaskItem item;
  item.id = QStringLiteral("download-history-") + entry.id;
  item.kind = JobKindFilter::downloads;
  item.title = entry.displayName;
  item.subtitle = bulletJoined(modelLibraryTaskLabel(entry.task), entry.modelRef);
  item.status = downloadStatus(entry.status);
  // A completed download shows a full bar whatever percent was stored; a failed or canceled one
  // keeps the point it reached.
  item.progress = entry.status == JobStatus::completed ? 1.0 : fraction;
  item.progressLabel = downloadHistoryProgressLabel(entry, fraction);

  // Byte counts are used only with a total above zero; otherwise the subtext is the error message
  // or, failing that, the local path.
  const bool bytesKnown = entry.downloadedBytes && entry.totalBytes && *entry.totalBytes > 0;
  const bool message = entry.errorMessage && !entry.errorMessage->isEmpty();
  if (bytesKnown) {
    const QString downloaded = byteText(*entry.downloadedBytes);
    const QString total = byteText(*entry.totalBytes);
    // The message is joined to the byte counts for a canceled download only; the other statuses
    // show the counts alone.
    if (entry.status == JobStatus::canceled && message) {
      item.progressSubtext = localizedFormat(QStringLiteral("jobs.download.bytes_with_message"),
                                             downloaded, total, *entry.errorMessage);
    } else if (entry.status == JobStatus::canceled) {
      item.progressSubtext =
          localizedFormat(QStringLiteral("jobs.download.bytes_canceled"), downloaded, total);
    } else {
      item.progressSubtext =
          localizedFormat(QStringLiteral("jobs.download.bytes_of_total"), downloaded, total);
    }
  } else if (message) {
    item.progressSubtext = *entry.errorMessage;
  } else if (entry.localPath) {
    item.progressSubtext = *entry.localPath;
  }

  // The shown time is that of the start, if known, but the row sorts by its completion.
  item.timeText = jobsRelativeTimeText(entry.startedAt.value_or(entry.completedAt));
  item.sortTimestamp = entry.completedAt.toMSecsSinceEpoch() / 1000.0;
  switch (item.status) {
    case ProgressTaskStatus::completed:
      item.leadingIcon = QStringLiteral("arrow.down.circle.fill");
      item.leadingTint = system_colors::blue();
      break;
    case ProgressTaskStatus::canceled:
      item.leadingIcon = QStringLiteral("stop.circle.fill");
      item.leadingTint = system_colors::canceled();
      break;
    case ProgressTaskStatus::failed:
      item.leadingIcon = QStringLiteral("exclamationmark.triangle");
      item.leadingTint = system_colors::red();
      break;
    default:
      item.leadingIcon = QStringLiteral("arrow.down.circle");
      item.leadingTint = system_colors::blue();
      break;
  }
  // A completed download gets no buttons. An empty handler leaves its button out, so the caller
  // can withhold Retry by passing none.
  if (entry.status == JobStatus::failed || entry.status == JobStatus::canceled) {
    if (retry) {
      item.actions.push_back(action(QStringLiteral("jobs.action.retry"), ModalActionRole::secondary,
                                    std::move(retry)));
    }
    if (remove) {
      item.actions.push_back(
          action(QStringLiteral("jobs.action.delete"), ModalActionRole::danger, std::move(remove)));
    }
  }
  return item;
}

// Known error codes are tested first and win over the message. With no known code and no message
// the result is unset, which is also what a running install without an error gives.
std::optional<QString> runtimeInstallFailureText(
    const core::RuntimeInstallProgressSnapshot& snapshot) {
  const QString generic =
      localizedString(QStringLiteral("jobs.progress.runtime_install_failed_generic"));
  if (snapshot.errorCode == QStringLiteral("runtime_install_interrupted")) {
    return localizedString(QStringLiteral("jobs.progress.runtime_install_interrupted"));
  }
  if (snapshot.errorCode == QStringLiteral("runtime_install_command_failed") ||
      snapshot.errorCode == QStringLiteral("runtime_install_failed")) {
    return generic;
  }
  const auto message =
      snapshot.errorMessage ? trimmedNonEmpty(*snapshot.errorMessage) : std::nullopt;
  if (!message) return std::nullopt;
  static const QRegularExpression prefix(
      QStringLiteral("^Runtime installation for '[^']+' failed:\\s*"));
  // The lead-in is cut off so that only the cause remains: "Runtime installation for 'x' failed:
  // disk full" becomes "disk full". If nothing follows the colon the generic text is used, and a
  // message without the lead-in is returned as it is.
  const auto match = prefix.match(*message);
  if (!match.hasMatch()) return *message;
  const QString rest = message->mid(match.capturedEnd()).trimmed();
  return rest.isEmpty() ? generic : rest;
}

QString runtimeInstallDetailText(const core::RuntimeInstallProgressSnapshot& snapshot) {
  // The failure text is asked for before the status, so an error code or message shows whatever
  // the status is. A failed or canceled install without one falls through to the description of
  // the capability.
  if (auto failure = runtimeInstallFailureText(snapshot); failure && !failure->isEmpty()) {
    return *failure;
  }
  switch (snapshot.status) {
    case JobStatus::queued:
    case JobStatus::processing:
    case JobStatus::paused:
      return localizedString(QStringLiteral("model_library.status.installing_runtime"));
    case JobStatus::completed:
      return localizedString(QStringLiteral("model_library.status.installed"));
    default:
      return runtimeCapabilityDescription(snapshot.capabilityID, snapshot.description);
  }
}

ProgressTaskItem runtimeInstallTaskItem(const core::RuntimeInstallProgressSnapshot& snapshot,
                                        Handler retry) {
  ProgressTaskItem item;
  item.id = snapshot.id;
  item.kind = JobKindFilter::processing;
  item.title = runtimeCapabilityTitle(snapshot.capabilityID, snapshot.title);
  item.subtitle =
      bulletJoined(localizedString(QStringLiteral("model_library.action.install_runtime")),
                   snapshot.capabilityID);
  switch (snapshot.status) {
    case JobStatus::completed:
      item.status = ProgressTaskStatus::completed;
      item.progressLabel = QStringLiteral("100%");
      item.progress = 1.0;
      break;
    case JobStatus::failed:
      item.status = ProgressTaskStatus::failed;
      item.progressLabel = QStringLiteral("jobs.state.failed");
      break;
    case JobStatus::canceled:
      item.status = ProgressTaskStatus::canceled;
      item.progressLabel = QStringLiteral("jobs.state.canceled");
      break;
    // Queued, processing and paused installs have no number to show, so they get the indeterminate
    // bar.
    default:
      item.status = ProgressTaskStatus::processing;
      item.progressLabel = QStringLiteral("jobs.status.in_progress");
      item.showsIndeterminateProgress = true;
      break;
  }
  item.progressSubtext = runtimeInstallDetailText(snapshot);
  const auto created =
      snapshot.createdAt ? dateFromEpochSeconds(*snapshot.createdAt) : std::nullopt;
  item.timeText = created ? jobsRelativeTimeText(*created) : QStringLiteral("—");
  // The row sorts by its last update, then by creation, then at 0, while the shown time comes from
  // creation alone. These values are already epoch seconds, so they are not divided as
  // milliseconds are elsewhere.
  item.sortTimestamp = snapshot.updatedAt.value_or(snapshot.createdAt.value_or(0));
  item.leadingIcon = QStringLiteral("shippingbox");
  item.leadingTint = kRuntimeTint;
  // Retry needs both an install that failed or was canceled and a handler; the caller may pass one
  // for any status.
  if ((snapshot.status == JobStatus::failed || snapshot.status == JobStatus::canceled) && retry) {
    item.actions.push_back(
        action(QStringLiteral("jobs.action.retry"), ModalActionRole::secondary, std::move(retry)));
  }
  return item;
}

// Queue rows come first, in queue order, followed by the history entries that no listed queue row
// is linked to.
QList<ProgressTaskItem> speechTaskItems(const QList<core::SpeechGenerationQueueItem>& queue,
                                        const QList<core::SpeechHistoryEntry>& history,
                                        const QueueRowBuilder& rowBuilder) {
  QList<ProgressTaskItem> rows;
  QSet<QString> linked;
  for (const auto& item : queue) {
    // Skipped items are not linked either, so their history entries still get rows.
    if (item.displayMode != core::SpeechGenerationQueueDisplayMode::scriptBlocks) continue;
    rows.push_back(rowBuilder(item));
    // The history id is the direct link, and the job id is used only without it. An item with
    // history id "h1" hides the entry "h1"; an item with neither id hides nothing, so its result
    // could be listed beside it.
    if (item.historyID) {
      linked.insert(*item.historyID);
    } else if (item.jobID) {
      linked.insert(*item.jobID);
    }
  }
  for (const auto& entry : history) {
    if (!linked.contains(entry.id)) rows.push_back(completedSpeechTaskItem(entry));
  }
  return rows;
}

}  // namespace ondara::app
