#pragma once
// The clip modification sheet of one transcript segment. For now a card that shows what it was
// opened with and closes; the editing itself arrives with the clip editor.

#include <QFrame>
#include <QUrl>
#include <functional>
#include <optional>

#include "app/transcribe/logic/transcript_clip_modification_draft.hpp"
#include "core/api/artifacts.hpp"
#include "core/api/transcription.hpp"

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

class TranscribeWorkspaceDraftStore;

class TranscriptClipModificationSheet final : public QFrame {
  Q_OBJECT

 public:
  struct Inputs {
    core::TranscriptSegment segment;
    TranscriptClipModificationMode initialMode = TranscriptClipModificationMode::regenerate;
    std::function<void()> dismiss;
    TranscriptClipModificationMode selectedMode = TranscriptClipModificationMode::regenerate;
    QString textDraft;
    std::optional<QUrl> recordedAudioURL;
    std::optional<double> recordedDuration;
    std::optional<core::ArtifactSnapshot> previewReplacementArtifact;
    std::optional<QString> previewCacheKey;
    bool showingTextApplyConfirmation = false;
  };

  TranscriptClipModificationSheet(core::AppViewModel& viewModel,
                                  TranscribeWorkspaceDraftStore& draftStore, Inputs inputs,
                                  QWidget* parent = nullptr);
  const Inputs& inputs() const { return inputs_; }
  // Calls the dismiss closure.
  void close();

 private:
  Inputs inputs_;
};

}  // namespace ondara::app
