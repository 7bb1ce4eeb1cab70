#pragma once
// The clip modification sheet of one transcript segment: an 800 × 720 card with the segment's
// time range, the mode chips (text, regenerate, rerecord; only text while the row has no removal
// marks), the panel of the selected mode (a text editor, the resulting text, or the text to read
// with the recording area) and the footer (cancel, restore, default cut, preview, apply). A text
// apply asks for confirmation first. Everything it keeps lives in the draft store.

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/transcribe/logic/clip_modification.hpp"
#include "app/transcribe/logic/transcript_clip_modification_draft.hpp"
#include "core/api/artifacts.hpp"
#include "core/api/transcription.hpp"

class QDialog;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace ondara::core {
class AppViewModel;
class PlaybackWorkspaceModel;
class TranscriptionWorkspaceModel;
}  // namespace ondara::core

namespace ondara::app {

class PaintedButton;
class RoundedBox;
class TranscribeWorkspaceDraftStore;
class TranscriptClipStreamingWaveform;

class TranscriptClipModificationSheet final : public QFrame {
  Q_OBJECT

 public:
  // What the creator seeds: the segment, the asked mode, the closing action and the first
  // values of the sheet's view state (from the row's draft).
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
  ~TranscriptClipModificationSheet() override;

  const Inputs& inputs() const { return inputs_; }
  ClipModificationSheetModel& model() { return *model_; }
  const ClipModificationSheetModel& model() const { return *model_; }
  // Calls the dismiss closure.
  void close();
  // Redraws from the model, the view model and the draft store.
  void refresh();
  // Runs `apply` again at every change of appearance.
  void followLook(std::function<void()> apply);

  // The actions of the controls.
  void selectMode(TranscriptClipModificationMode mode);
  void applyTapped();
  void confirmTextApply();
  void hideTextApplyConfirmation();
  void previewModification();
  void startRecording();
  void stopRecording();

  // The pieces, for tests.
  QWidget* card() const { return card_; }
  // The chips shown (none while the row has no removal marks).
  QList<PaintedButton*> modeChips() const;
  QPlainTextEdit* textEditor() const { return editor_; }
  QLabel* resultingText() const { return resultingText_; }
  // Footer controls by object name: "transcribe.clip.cancel", ".restore", ".defaultCut",
  // ".preview", ".apply"; null while the control is not shown.
  QAbstractButton* footerButton(const QString& name) const;
  QDialog* textApplyConfirmation() const { return confirmation_; }
  TranscriptClipStreamingWaveform* waveform() const { return waveform_; }

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void buildPanels(QVBoxLayout* column);
  // The controls are built once; the updates change their texts, looks and visibility.
  void buildChips();
  void buildRecordingControls();
  void buildFooter();
  void updateChips();
  void updateRecordingControls();
  void updateRemainingTime();
  void updateFooter();
  void syncConfirmation();
  void disappear();
  void adoptPreview(const ClipRepairRequest& request,
                    const std::optional<core::TranscriptClipReplacementPreview>& preview);
  friend struct ClipSheetPreview;

  core::TranscriptionWorkspaceModel& viewModel_;
  core::PlaybackWorkspaceModel& playback_;
  TranscribeWorkspaceDraftStore& store_;
  Inputs inputs_;
  // The sheet's own timeline state: the model only asks the timeline to restore a text-mode row.
  std::unique_ptr<TimelineViewState> timelineView_;
  std::unique_ptr<TimelineModel> timeline_;
  std::unique_ptr<ClipModificationSheetModel> model_;

  QWidget* card_ = nullptr;
  QWidget* content_ = nullptr;
  RoundedBox* chipBar_ = nullptr;
  QHBoxLayout* chipRow_ = nullptr;
  std::vector<std::pair<TranscriptClipModificationMode, PaintedButton*>> chips_;
  QLabel* tipTitle_ = nullptr;
  QLabel* tipText_ = nullptr;
  QWidget* textPanel_ = nullptr;
  QPlainTextEdit* editor_ = nullptr;
  QWidget* regeneratePanel_ = nullptr;
  QLabel* resultingText_ = nullptr;
  QWidget* rerecordPanel_ = nullptr;
  QLabel* readText_ = nullptr;
  TranscriptClipStreamingWaveform* waveform_ = nullptr;
  QWidget* recordingControls_ = nullptr;
  QVBoxLayout* recordingColumn_ = nullptr;
  QWidget* recordingState_ = nullptr;
  PaintedButton* stopButton_ = nullptr;
  QWidget* recordingTimes_ = nullptr;
  QLabel* remainingTarget_ = nullptr;
  QLabel* autoStop_ = nullptr;
  QWidget* clipState_ = nullptr;
  PaintedButton* playButton_ = nullptr;
  QLabel* completeLabel_ = nullptr;
  QLabel* durationLabel_ = nullptr;
  PaintedButton* trashButton_ = nullptr;
  QWidget* idleState_ = nullptr;
  PaintedButton* recordButton_ = nullptr;
  QLabel* clickLabel_ = nullptr;
  QLabel* targetAutoStop_ = nullptr;
  QWidget* footer_ = nullptr;
  QHBoxLayout* footerRow_ = nullptr;
  QAbstractButton* cancel_ = nullptr;
  QAbstractButton* restore_ = nullptr;
  QAbstractButton* defaultCut_ = nullptr;
  PaintedButton* preview_ = nullptr;
  QWidget* previewGlyph_ = nullptr;
  QAbstractButton* apply_ = nullptr;
  QPointer<QDialog> confirmation_;
  QTimer recordingTicks_;
  std::optional<bool> lastHasRemovalMarks_;
  std::optional<QUrl> lastRecordingURL_;
  bool disappeared_ = false;
  bool refreshing_ = false;
  std::vector<std::function<void()>> lookFollowers_;
};

}  // namespace ondara::app
