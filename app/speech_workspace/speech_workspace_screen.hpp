#pragma once
// The speech workspace screen: its view state, the mode bar, the single mode's composer and
// result card, the script panel, the embedded audiobook view, the segments sheet over the
// screen's segment regeneration, and the reactions to display-state changes. Pure rules live in
// speech_screen_rules and segment_rules.

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/speech_workspace/segment_rules.hpp"
#include "app/speech_workspace/speech_screen_rules.hpp"
#include "app/speech_workspace/speech_workspace_services.hpp"
#include "app/ui_kit/progress_smoothing.hpp"
#include "app/ui_kit/workspace_actions.hpp"

class QDialog;
class QFileDialog;
class QShortcut;
class QStackedWidget;
class QTimer;
class QVariantAnimation;
class QVBoxLayout;

namespace ondara::core {
class AppViewModel;
class SpeechWorkspaceModel;
}  // namespace ondara::core

namespace ondara::app {

class ModalPresentationState;
class PillButton;
class SegmentedModeControl;
class SegmentRegenerationController;
class SegmentsSheet;
class SpeechComposerPanel;
class SpeechResultCard;
class SpeechScriptPanel;

class SpeechWorkspaceScreen final : public QWidget {
  Q_OBJECT

 public:
  struct NoticePayload {
    QString message;
    OndaraAppNotice::Style style = OndaraAppNotice::Style::info;
    double duration = 0;
  };

  SpeechWorkspaceScreen(core::AppViewModel& viewModel, ModalPresentationState& modalState,
                        WorkspaceActions actions, SpeechWorkspaceServices services,
                        QWidget* parent = nullptr);
  ~SpeechWorkspaceScreen() override;

  core::AppViewModel& viewModel() const { return viewModel_; }
  ModalPresentationState& modalState() const { return modalState_; }
  const SpeechWorkspaceServices& services() const { return services_; }
  const core::SidecarDisplayState& displayState() const;

  // -- Mode --
  SpeechMode effectiveSpeechMode() const;
  void selectSpeechMode(SpeechMode mode);
  void setSelectedSpeechModeOverride(std::optional<SpeechMode> mode);
  const std::optional<SpeechMode>& selectedSpeechModeOverride() const { return modeOverride_; }
  void setAudiobookSettingsInspectorCollapsed(bool collapsed);

  // -- Composer --
  const QString& composerInputText() const { return composerInputText_; }
  bool composerInputIsEditing() const { return composerInputIsEditing_; }
  TextRange composerInputSelection() const { return composerInputSelection_; }
  void setComposerInputSelection(TextRange range) { composerInputSelection_ = range; }
  // The editor's write: the composer's copy, then the view model's input text.
  void editComposerText(const QString& text);
  void submitComposerText();
  bool canGenerate() const;
  // Imports a plain-text file chosen in an open panel; reading happens off the UI thread.
  void importTextFile();
  // The open panel of the import, set up but not shown.
  static std::unique_ptr<QFileDialog> importTextDialog();
  // Reads `path` whole and, when it is UTF-8 text, makes it the composer's text at once.
  void importTextFileAt(const QString& path);
  double composerPanelHeight(double containerHeight, double width) const;
  // The composer panel's and its editor area's heights as the instructions' room stands.
  std::pair<double, double> composerHeights(double containerHeight, double width) const;

  // -- Instructions and tags --
  SpeechInstructionsComposerKind instructionsComposerKind() const;
  bool isShowingSpeechInstructionsComposer() const { return isShowingInstructions_; }
  bool instructionsComposerIsShown() const;
  void toggleSpeechInstructionsComposer();
  void applySpeechInstructionsPreset(const QString& preset);
  void insertInlineTag(const QString& tag);
  bool isShowingProcessedTextPreview() const { return isShowingProcessedPreview_; }
  void setProcessedTextPreviewShown(bool shown);
  double processedTextPreviewExpansion() const { return processedPreviewExpansion_; }
  double instructionsComposerExpansion() const { return instructionsExpansion_; }

  // -- Generation card --
  const ProgressSmoothingState& segmentProgressSmoothing() const { return smoothing_; }
  GenerationCardFacts cardFacts() const;
  std::optional<core::SpeechResult> completedSpeechForCard() const;
  std::optional<core::SpeechSegmentResult> displayedSpeechSegments() const;
  bool isShowingGenerationProgress() const;
  void presentGeneratedSegments(const core::SpeechSegmentResult& segments);
  void cancelGeneration();
  const std::optional<QString>& generatingScriptBlockID() const { return generatingScriptBlockID_; }
  void setGeneratingScriptBlockID(std::optional<QString> id);

  // -- Segments sheet and regeneration --
  SegmentRegenerationController& segmentRegeneration() const { return *segmentRegeneration_; }

  // -- Script --
  bool isShowingScriptAnalysisConfirmation() const { return isShowingAnalysisConfirmation_; }
  void setShowingScriptAnalysisConfirmation(bool shown);

  // Brings every panel to the current state and runs the reactions to what changed.
  void refresh();

 Q_SIGNALS:
  // Any change of the view state.
  void viewStateChanged();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The values the screen reacts to, in the order of its reactions.
  struct Watched {
    bool showingSegments = false;
    QString segmentsSignature;
    bool generatingSegments = false;
    QString activeItemID;
    qint64 expectedSegments = 0;
    double jobProgress = 0;
    SpeechMode mode = SpeechMode::single;
    QString inputText;
    QString selectedModelID;
    QString instructions;
    QString processedPreview;
    QString pendingNotice;
  };
  Watched watched() const;
  void react(const Watched& before, const Watched& now);
  void onAppear();

  void buildModeBar(QVBoxLayout& layout);
  QWidget* buildSinglePage();
  void render();
  void renderModeBar();
  void renderComposer();
  // Moves the processed preview's room to the flag's state, over 0.16 s or at once.
  void followProcessedPreviewFlag(bool animated);
  // The composer's and the editor's heights follow the instructions flag with the panel's slide.
  void followInstructionsFlag(bool animated);
  // The instructions content's height while their room is open at all.
  std::optional<double> instructionsRoomHeight(double width) const;
  void renderInstructions();
  void renderCard();
  void renderLiveFace();
  void openOrCloseSegmentsSheet();
  void resetSegmentProgressSmoothing();
  void updateSegmentProgressSmoothing(double observedProgress);
  bool shouldShowSpeechInstructionsComposer() const;
  void notifyViewState();

  core::AppViewModel& viewModel_;
  core::SpeechWorkspaceModel& speech_;
  ModalPresentationState& modalState_;
  WorkspaceActions actions_;
  SpeechWorkspaceServices services_;
  // The segments sheet's rows and the one regeneration, lost with the screen.
  std::unique_ptr<SegmentRegenerationController> segmentRegeneration_;

  std::optional<SpeechMode> modeOverride_;
  bool audiobookInspectorCollapsed_ = false;
  bool hasAppeared_ = false;
  bool isRefreshing_ = false;
  bool refreshPending_ = false;
  Watched last_;

  // View state.
  ProgressSmoothingState smoothing_;
  QString composerInputText_;
  bool composerInputIsEditing_ = false;
  TextRange composerInputSelection_;
  std::optional<QString> generatingScriptBlockID_;
  bool isShowingAnalysisConfirmation_ = false;
  bool isShowingInstructions_ = false;
  bool isShowingProcessedPreview_ = false;
  // How far the room under the editor for the processed preview's panel is open (0 to 1); it
  // follows the flag on the preview's own curve.
  double processedPreviewExpansion_ = 0;
  QVariantAnimation* processedPreviewExpansionAnimation_ = nullptr;
  // How far the composer's room for the instructions panel is open, following its flag.
  double instructionsExpansion_ = 0;
  QVariantAnimation* instructionsExpansionAnimation_ = nullptr;
  std::optional<NoticePayload> pendingNotice_;

  // Widgets.
  SegmentedModeControl* modeControl_ = nullptr;
  PillButton* audiobookToggle_ = nullptr;
  QStackedWidget* content_ = nullptr;
  QWidget* singlePage_ = nullptr;
  SpeechScriptPanel* scriptPanel_ = nullptr;
  QWidget* audiobookPage_ = nullptr;
  SpeechComposerPanel* composer_ = nullptr;
  QShortcut* generateShortcut_ = nullptr;
  SpeechResultCard* card_ = nullptr;
  QTimer* metaTimer_ = nullptr;
  QTimer* capsuleTimer_ = nullptr;
  // The capsule's schedule: its first date (seconds since the reference date) and the dates since.
  double capsuleBuiltAt_ = 0;
  int capsuleTicks_ = 0;
  SegmentsSheet* segmentsSheet_ = nullptr;
  QPointer<QDialog> analysisConfirmation_;
};

}  // namespace ondara::app
