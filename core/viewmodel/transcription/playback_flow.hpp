#pragma once
// Transcription media in the shared player: the source as a whole or by segment, cut media, a
// cut previewed on the source, repaired clips; video goes to the workspace's preview pane. Also
// the microphone recording of replacement clips. Holds the transcription part weakly and plays
// through the playback part.

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

#include "core/api/history_records.hpp"
#include "core/api/media_edits.hpp"
#include "core/api/transcription.hpp"
#include "core/viewmodel/playback_models.hpp"
#include "core/viewmodel/view_model_pointer.hpp"

namespace ondara::core {

class TranscriptionWorkspaceModel;

class TranscriptPlaybackFlow {
 public:
  explicit TranscriptPlaybackFlow(TranscriptionWorkspaceModel* transcription);

  // The selected source, else the engine's readable audio copy of it, else the selected URL.
  std::optional<QUrl> sourcePlaybackURL() const;
  // The selected source's file name without its extension; empty without a source.
  QString sourcePlayerTitle() const;
  void previewSelectedTranscriptionAudio();
  void toggleSelectedTranscriptionAudioPreview();
  bool isPreviewingSelectedTranscriptionAudio() const;
  bool isPreviewingTranscriptionHistoryEntry(const TranscriptionHistoryEntry& entry) const;
  // Loads the file under the transcription source without playing it.
  void loadSourcePreview(const QUrl& url);
  void restoreSelectedTranscriptionSourcePlaybackPreviewIfNeeded();
  void playSegment(const TranscriptSegment& segment, const QUrl& url, const QString& title,
                   const PlaybackSource& source, const std::optional<QString>& previewItemID);
  void playCutMediaSegment(const TranscriptSegment& segment,
                           const QList<MediaEditOperationBody>& operations,
                           const SpeechResult& media);
  void playTranscriptCutLightweightPreview(const TranscriptSegment& segment,
                                           const QList<MediaEditOperationBody>& operations);
  void playTranscriptRepairMediaSegment(const TranscriptSegment& segment,
                                        const std::optional<QString>& cacheKeyPrefix);
  QCoro::Task<void> startTranscriptClipRecording(qint64 segmentID, double targetDuration);
  std::optional<std::pair<QUrl, double>> stopTranscriptClipRecording();

 private:
  void startMetering();
  void stopMetering();

  ViewModelPointer<TranscriptionWorkspaceModel> transcription_;
};

}  // namespace ondara::core
