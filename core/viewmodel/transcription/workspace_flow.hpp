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

  // Makes `url` the source (none clears it) and resets the workspace when it changed.
  void setSelectedTranscriptionSourceURL(const std::optional<QUrl>& url);
  // Forgets the transcript, analyses, edits, previews and recording of the workspace.
  void resetTranscriptionWorkspace(const std::optional<QUrl>& source);
  void toggleTranscriptionHistoryPlayback(const TranscriptionHistoryEntry& entry);

 private:
  ViewModelPointer<TranscriptionWorkspaceModel> transcription_;
};

}  // namespace ondara::core
