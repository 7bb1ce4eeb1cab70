#pragma once
// The transcription workspace's source: replacing or clearing it resets the workspace; history
// entries play from here. Holds the view model weakly.

#include <QUrl>
#include <optional>

#include "core/api/history_records.hpp"
#include "core/viewmodel/view_model_pointer.hpp"

namespace ondara::core {

class AppViewModel;

class TranscriptWorkspaceFlow {
 public:
  explicit TranscriptWorkspaceFlow(AppViewModel* viewModel);

  // Makes `url` the source (none clears it) and resets the workspace when it changed.
  void setSelectedTranscriptionSourceURL(const std::optional<QUrl>& url);
  // Forgets the transcript, analyses, edits, previews and recording of the workspace.
  void resetTranscriptionWorkspace(const std::optional<QUrl>& source);
  void toggleTranscriptionHistoryPlayback(const TranscriptionHistoryEntry& entry);

 private:
  ViewModelPointer<AppViewModel> viewModel_;
};

}  // namespace ondara::core
