#pragma once
// The speech workspace screen: its view state, the mode bar, the single-text composer with its
// instructions panel, processed preview and generation card, the script panel, the embedded
// audiobook view, the segments sheet with its nested regeneration sheet, and the reactions to
// display-state changes. Pure rules live in speech_screen_rules and segment_rules.

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>

#include "app/speech_workspace/segment_rules.hpp"
#include "app/speech_workspace/speech_screen_rules.hpp"
#include "app/speech_workspace/speech_workspace_services.hpp"
#include "app/ui_kit/progress_smoothing.hpp"
#include "app/ui_kit/workspace_actions.hpp"
#include "core/support/task_holder.hpp"

class QAbstractButton;
class QDialog;
class QLabel;
class QProgressBar;
class QShortcut;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

class ModalPresentationState;
class AppModalPanelControl;
class OndaraStableTextEditor;
class PillButton;
class ProcessedPreviewPlacement;
class SegmentedModeControl;
class SpeechScriptPanel;
class SegmentsSheet;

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
  // Reads `path` off the UI thread and adopts it when it is UTF-8 text of at most 4 MiB.
  void importTextFileAt(const QString& path);
  double composerPanelHeight(double containerHeight, double width) const;

  // -- Instructions and tags --
  SpeechInstructionsComposerKind instructionsComposerKind() const;
  bool isShowingSpeechInstructionsComposer() const { return isShowingInstructions_; }
  bool instructionsComposerIsShown() const;
  void toggleSpeechInstructionsComposer();
  void applySpeechInstructionsPreset(const QString& preset);
  void insertInlineTag(const QString& tag);
  bool isShowingProcessedTextPreview() const { return isShowingProcessedPreview_; }
  void setProcessedTextPreviewShown(bool shown);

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
  std::optional<core::SpeechSegmentResult> segmentsSheetResult() const;
  const QSet<QString>& expandedSegmentIDs() const { return expandedSegmentIDs_; }
  void toggleSegmentExpansion(const QString& segmentID);
  void copySegmentScript(const core::SpeechSegmentResultItem& item);
  void closeGeneratedSegments();
  void prepareSegmentRegeneration(const core::SpeechSegmentResultItem& item, qsizetype position);
  const std::optional<SegmentRegenerationDraft>& segmentRegenerationDraft() const { return draft_; }
  void setSegmentRegenerationDraft(std::optional<SegmentRegenerationDraft> draft);
  bool isRegeneratingSegment() const { return isRegeneratingSegment_; }
  bool isConfirmingSegmentRegeneration() const { return isConfirming_; }
  const std::optional<core::SpeechResult>& regeneratedSegmentResult() const { return regenerated_; }
  const std::optional<core::SpeechSegmentItemRequestSnapshot>& regeneratedSegmentRequest() const {
    return regeneratedRequest_;
  }
  const std::optional<QString>& segmentRegenerationError() const { return regenerationError_; }
  bool segmentRegenerationAdvancedExpanded() const { return advancedExpanded_; }
  void toggleSegmentRegenerationAdvanced();
  void regenerateSegment(SegmentRegenerationDraft draft);
  void confirmSegmentRegeneration();
  void dismissSegmentRegeneration();
  void cancelSegmentRegeneration();
  void resetSegmentRegenerationState();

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
  QWidget* buildComposerPanel();
  QWidget* buildInstructionsPanel();
  QWidget* buildResultsSection();
  void render();
  void renderModeBar();
  void renderComposer();
  void renderInstructions();
  void renderCard();
  void renderLiveFace();
  void renderResultFace();
  void openOrCloseSegmentsSheet();
  void resetSegmentProgressSmoothing();
  void updateSegmentProgressSmoothing(double observedProgress);
  bool shouldShowSpeechInstructionsComposer() const;
  void notifyViewState();

  core::AppViewModel& viewModel_;
  ModalPresentationState& modalState_;
  WorkspaceActions actions_;
  SpeechWorkspaceServices services_;

  std::optional<SpeechMode> modeOverride_;
  bool audiobookInspectorCollapsed_ = false;
  bool hasAppeared_ = false;
  bool isRefreshing_ = false;
  bool refreshPending_ = false;
  Watched last_;

  // View state.
  ProgressSmoothingState smoothing_;
  QSet<QString> expandedSegmentIDs_;
  std::optional<SegmentRegenerationDraft> draft_;
  bool isRegeneratingSegment_ = false;
  bool isConfirming_ = false;
  std::optional<core::SpeechResult> regenerated_;
  std::optional<QString> regenerationError_;
  core::TaskHolder regenerationTask_;
  bool advancedExpanded_ = false;
  std::optional<core::SpeechSegmentItemRequestSnapshot> regeneratedRequest_;
  QString composerInputText_;
  bool composerInputIsEditing_ = false;
  TextRange composerInputSelection_;
  std::optional<QString> generatingScriptBlockID_;
  bool isShowingAnalysisConfirmation_ = false;
  bool isShowingInstructions_ = false;
  bool isShowingProcessedPreview_ = false;
  std::optional<NoticePayload> pendingNotice_;

  // Widgets.
  SegmentedModeControl* modeControl_ = nullptr;
  PillButton* audiobookToggle_ = nullptr;
  QStackedWidget* content_ = nullptr;
  QWidget* singlePage_ = nullptr;
  SpeechScriptPanel* scriptPanel_ = nullptr;
  QWidget* audiobookPage_ = nullptr;
  QWidget* editorStack_ = nullptr;
  QWidget* editorArea_ = nullptr;
  OndaraStableTextEditor* editor_ = nullptr;
  QLabel* placeholder_ = nullptr;
  QAbstractButton* previewPill_ = nullptr;
  QWidget* previewPanel_ = nullptr;
  QLabel* previewText_ = nullptr;
  ProcessedPreviewPlacement* previewPlacement_ = nullptr;
  QWidget* instructionsPanel_ = nullptr;
  QWidget* instructionsField_ = nullptr;
  OndaraStableTextEditor* instructionsEditor_ = nullptr;
  QList<PillButton*> presetChips_;
  QWidget* omnivoiceTags_ = nullptr;
  QWidget* voxcpmTags_ = nullptr;
  AppModalPanelControl* importButton_ = nullptr;
  QLabel* counter_ = nullptr;
  PillButton* instructionsToggle_ = nullptr;
  PillButton* generateButton_ = nullptr;
  QShortcut* generateShortcut_ = nullptr;
  QStackedWidget* card_ = nullptr;
  QWidget* liveFace_ = nullptr;
  QLabel* liveCapsule_ = nullptr;
  QLabel* liveMeta_ = nullptr;
  QProgressBar* liveBar_ = nullptr;
  QWidget* resultFace_ = nullptr;
  QLabel* resultIcon_ = nullptr;
  QLabel* resultTitle_ = nullptr;
  QLabel* resultDuration_ = nullptr;
  QLabel* resultNotice_ = nullptr;
  PillButton* playButton_ = nullptr;
  PillButton* viewSegmentsButton_ = nullptr;
  QLabel* idleHint_ = nullptr;
  QTimer* metaTimer_ = nullptr;
  QTimer* capsuleTimer_ = nullptr;
  SegmentsSheet* segmentsSheet_ = nullptr;
  QPointer<QDialog> analysisConfirmation_;
};

}  // namespace ondara::app
