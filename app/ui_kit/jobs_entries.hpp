#pragma once
// The builders that turn each kind of source record into a row of the jobs overlay: the work in
// progress, the latest finished results, script queue items, download history and runtime
// installs, with the text functions they share.

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "app/ui_kit/jobs_rows.hpp"
#include "core/api/history_records.hpp"
#include "core/api/model_catalog.hpp"
#include "core/viewmodel/display_records.hpp"

namespace ondara::app {

using Handler = std::function<void()>;

// The candidate unless it is blank; then the fallback.
QString nonBlankOr(const QString& fallback, const QString& candidate);
// Words split at every Unicode space and line break, joined by single blanks.
QString collapsingWhitespace(const QString& text);
// The segment items' request inputs, collapsed and joined; none when empty.
std::optional<QString> speechSegmentsText(const std::optional<core::SpeechSegmentResult>& result);
// The trimmed source name, at most 72 characters, else the fallback.
QString voiceSwapHistoryTitle(const QString& sourceDisplayName, const QString& fallback);
// The first `count` user-perceived characters of `text`.
QString leadingCharacters(const QString& text, qsizetype count);
// Text A, a blank, a bullet, a blank, text B.
QString bulletJoined(const QString& first, const QString& second);
// The fraction × 100 rounded, followed by "%"; a fraction that is not finite reads as 0.
QString fractionPercentText(double fraction);

ProgressTaskItem currentSpeechTaskItem(const QString& title, const QString& detail, Handler cancel,
                                       const QDateTime& now);
ProgressTaskItem currentTranscriptionTaskItem(const QString& title, const QString& detail,
                                              double progress, Handler cancel,
                                              const QDateTime& now);
ProgressTaskItem currentVoiceSwapTaskItem(const QString& title, const QString& detail,
                                          double progress, Handler cancel, const QDateTime& now);

ProgressTaskItem completedSpeechTaskItem(const core::SpeechHistoryEntry& entry);
ProgressTaskItem completedTranscriptionTaskItem(const core::TranscriptionHistoryEntry& entry);
ProgressTaskItem completedVoiceSwapTaskItem(const core::VoiceSwapHistoryEntry& entry);

ProgressTaskItem downloadTaskItem(const core::ModelDownloadHistoryEntry& entry, Handler retry,
                                  Handler remove);

// The failure text of a runtime install, when it has one.
std::optional<QString> runtimeInstallFailureText(
    const core::RuntimeInstallProgressSnapshot& snapshot);
QString runtimeInstallDetailText(const core::RuntimeInstallProgressSnapshot& snapshot);
ProgressTaskItem runtimeInstallTaskItem(const core::RuntimeInstallProgressSnapshot& snapshot,
                                        Handler retry);

// Builds a script queue row from an item.
using QueueRowBuilder = std::function<ProgressTaskItem(const core::SpeechGenerationQueueItem&)>;
// The rows of the script-block queue items, then a completed row for each history entry that no
// kept item links (by history id, else job id).
QList<ProgressTaskItem> speechTaskItems(const QList<core::SpeechGenerationQueueItem>& queue,
                                        const QList<core::SpeechHistoryEntry>& history,
                                        const QueueRowBuilder& rowBuilder);

}  // namespace ondara::app
