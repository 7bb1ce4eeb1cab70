#pragma once
// The transcription workspace's source: replacing or clearing it resets the workspace; history
// entries play from here. Holds the transcription part weakly and plays through the playback
// part.

#include <QUrl>
#include <optional>

#include "core/api/history_records.hpp"
#include "core/viewmodel/view_model_pointer.hpp"

namespace ondara::core {

class TranscriptionWorkspaceModel;

class TranscriptWorkspaceFlow {
 public:
  explicit TranscriptWorkspaceFlow(TranscriptionWorkspaceModel* transcription);

  // Makes `sourceURL` the source (none clears it) and forgets the transcript, analyses, edits,
  // previews and recording of the workspace; repair previews on disk go when the source changed.
  void resetTranscriptionWorkspaceState(const std::optional<QUrl>& sourceURL);
  void toggleTranscriptionHistoryPlayback(const TranscriptionHistoryEntry& entry);

 private:
  ViewModelPointer<TranscriptionWorkspaceModel> transcription_;
};

}  // namespace ondara::core
