/*
 * Holds the single, script and audiobook modes on one stack of pages and keeps them in step with
 * the speech model, the player, the progress display and the modal state. Change signals lead to
 * refresh(), which takes a snapshot with watched(), passes it with the previous one to react() for
 * consequences that must happen once, and then draws with render(). The composer's text, the mode
 * override and the panels' open flags live here; the child panels reach them through callbacks.
 * Reactions start only after the first show, when onAppear() takes the state over. Two timers
 * redraw the live result card outside this cycle.
 */
#include "app/speech_workspace/speech_workspace_screen.hpp"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "app/audiobook_workspace/durable_audiobook_view.hpp"
#include "app/shell/modal_state.hpp"
#include "app/speech_workspace/processed_preview.hpp"
#include "app/speech_workspace/segment_progress.hpp"
#include "app/speech_workspace/segment_regeneration.hpp"
#include "app/speech_workspace/segments_sheet.hpp"
#include "app/speech_workspace/speech_composer.hpp"
#include "app/speech_workspace/speech_pill.hpp"
#include "app/speech_workspace/speech_result_card.hpp"
#include "app/speech_workspace/speech_script_panel.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
// The controller is built from the members, not the parameters, because actions and services have
// been moved from by then. Members are initialised in their declared order, so the ones it uses
// must be declared before segmentRegeneration_.
SpeechWorkspaceScreen::SpeechWorkspaceScreen(core::AppViewModel& viewModel,
                                             ModalPresentationState& modalState,
                                             WorkspaceActions actions,
                                             SpeechWorkspaceServices services, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      speech_(core::viewModelPart<core::SpeechWorkspaceModel>(viewModel)),
      modalState_(modalState),
      actions_(std::move(actions)),
      services_(std::move(services)),
      segmentRegeneration_(std::make_unique<SegmentRegenerationController>(
          viewModel_, modalState_, services_,
          [this](const QString& text) {
            if (actions_.copyToPasteboard) actions_.copyToPasteboard(text);
          },
          [this] { refresh(); })) {
  setObjectName(QStringLiteral("SpeechWorkspaceScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 10);
  layout->setSpacing(16);
  buildModeBar(*layout);

  content_ = new QStackedWidget(this);
  singlePage_ = buildSinglePage();
  // The host struct holds references to the model and to this screen's services, not copies, and
  // its callbacks read the screen's members at the time of the call. The block ID therefore has
  // one owner, the screen, and the panel and the result card both follow it.
  scriptPanel_ = new SpeechScriptPanel(
      SpeechScriptPanelHost{
          speech_, services_, [this] { return generatingScriptBlockID_; },
          [this](std::optional<QString> id) { setGeneratingScriptBlockID(std::move(id)); },
          [this](bool shown) { setShowingScriptAnalysisConfirmation(shown); },
          [this] { refresh(); }},
      content_);
  audiobookPage_ =
      new DurableAudiobookView(speech_.audiobookWorkspaceModel(), viewModel_, content_);
  // The pages must be added in the order of SpeechMode's values, because render() casts the mode
  // straight to the stack's index.
  content_->addWidget(singlePage_);
  // The script panel keeps 10 below its own frame.
  auto* scriptPage = new QWidget(content_);
  scriptPage->setObjectName(QStringLiteral("speechScriptPage"));
  auto* scriptFrame = new QVBoxLayout(scriptPage);
  scriptFrame->setContentsMargins(0, 0, 0, 10);
  scriptFrame->addWidget(scriptPanel_);
  content_->addWidget(scriptPage);
  content_->addWidget(audiobookPage_);
  layout->addWidget(content_, 1);

  segmentsSheet_ = new SegmentsSheet(*segmentRegeneration_, this);

  // The composer's rooms for the processed preview and the instructions, each on its flag's curve.
  const auto makeRoom = [this](const QString& name, double& expansion) {
    auto* room = new QVariantAnimation(this);
    room->setObjectName(name);
    room->setEasingCurve(easeInOutCurve());
    markKitAnimation(*room);
    // The captured reference names a member of the screen, not makeRoom's parameter, so it stays
    // valid after makeRoom returns.
    connect(room, &QVariantAnimation::valueChanged, this, [this, &expansion](const QVariant& value) {
      expansion = value.toDouble();
      // In the other modes only the value is stored; render() draws the composer with it when
      // single mode returns.
      if (effectiveSpeechMode() == SpeechMode::single) renderComposer();
    });
    return room;
  };
  processedPreviewExpansionAnimation_ =
      makeRoom(QStringLiteral("speechProcessedPreviewRoom"), processedPreviewExpansion_);
  instructionsExpansionAnimation_ =
      makeRoom(QStringLiteral("speechInstructionsRoom"), instructionsExpansion_);

  metaTimer_ = new QTimer(this);
  metaTimer_->setInterval(250);
  // Redraws the live face alone: no snapshot is compared, so a tick never sets off a reaction.
  connect(metaTimer_, &QTimer::timeout, this, [this] { renderLiveFace(); });
  capsuleTimer_ = new QTimer(this);
  capsuleTimer_->setInterval(900);
  connect(capsuleTimer_, &QTimer::timeout, this, [this] {
    // The dot takes its scale at the schedule's dates only, not at the meta ticks between them.
    ++capsuleTicks_;
    // The time comes from the count of ticks, not from the clock: the third tick draws the dot at
    // the start plus 2.7 seconds, however late the timer fires. The factor 0.9 must stay equal to
    // the timer's 900 ms.
    card_->renderLiveDot(capsuleBuiltAt_ + 0.9 * capsuleTicks_);
    renderLiveFace();
  });

  // The slots from here on all run the whole cycle. Several of these signals are also raised by
  // the setters that react() calls; refresh() folds such nested calls into the running one.
  connect(&speech_, &core::AppViewModelBase::stateChanged, this, [this] { refresh(); });
  // Play and pause labels follow the shared player.
  connect(&speech_.playbackSession(), &core::PlaybackSessionModel::changed, this,
          [this] { refresh(); });
  connect(&speech_.speechProgressDisplay(), &core::SpeechProgressDisplayModel::progressChanged,
          this, [this] { refresh(); });
  connect(&modalState_, &ModalPresentationState::showingSpeechSegmentsChanged, this,
          [this] { refresh(); });
  connect(&modalState_, &ModalPresentationState::speechSegmentsPresentationChanged, this,
          [this] { refresh(); });
  // Rows and sheets built from the state take the colours of the appearance they are built in.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { refresh(); });

  // A first baseline, so that a refresh before the first show has something to compare and draw.
  // onAppear() takes text and baseline again, as the state may have moved on by then.
  composerInputText_ = displayState().inputText;
  last_ = watched();
  render();
}

// Defaulted here rather than in the class, where the regeneration controller's full type is known;
// the owning pointer needs it to delete the controller.
SpeechWorkspaceScreen::~SpeechWorkspaceScreen() = default;

const core::SidecarDisplayState& SpeechWorkspaceScreen::displayState() const {
  return speech_.state();
}

// -- Mode ---------------------------------------------------------------------------------------

SpeechMode SpeechWorkspaceScreen::effectiveSpeechMode() const {
  // The qualifier is needed: inside the class the plain name finds this member, which hides the
  // free function. The other app:: calls in the screen's members have the same reason.
  return app::effectiveSpeechMode(modeOverride_, displayState().speechScriptIsMultiBlockMode);
}

void SpeechWorkspaceScreen::selectSpeechMode(SpeechMode mode) {
  // The override is stored first, so the callback and any refresh set off by the model below
  // already see the new mode. react() can report the same change again, so the receiver must
  // accept a mode twice.
  modeOverride_ = mode;
  if (actions_.speechModeDidChange) actions_.speechModeDidChange(mode);
  // The model knows only script or not script. Audiobook and single both send false here, and the
  // override is what tells them apart.
  speech_.setSpeechScriptMultiBlockMode(mode == SpeechMode::script);
  refresh();
}

void SpeechWorkspaceScreen::setSelectedSpeechModeOverride(std::optional<SpeechMode> mode) {
  // Changes the shown mode only; unlike selectSpeechMode() it leaves the model's multi-block flag
  // as it is. An absent value removes the override.
  if (modeOverride_ == mode) return;
  modeOverride_ = mode;
  refresh();
}

void SpeechWorkspaceScreen::setAudiobookSettingsInspectorCollapsed(bool collapsed) {
  audiobookInspectorCollapsed_ = collapsed;
  renderModeBar();
}

void SpeechWorkspaceScreen::buildModeBar(QVBoxLayout& layout) {
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  modeControl_ = new SegmentedModeControl(this);
  modeControl_->setObjectName(QStringLiteral("speechModeControl"));
  // The order of the entries is the order of the segments. Clicked and selected indexes are cast
  // to and from SpeechMode without a lookup, so a new mode needs its place here, in the enum and
  // among the pages alike.
  const struct {
    SpeechMode mode;
    const char* symbol;
    const char* key;
    const char* name;
  } modes[] = {
      {SpeechMode::single, "waveform", "speech.mode.normal", "speechMode.single"},
      {SpeechMode::script, "person.2.wave.2", "speech.mode.multi_role", "speechMode.script"},
      {SpeechMode::audiobook, "book.pages", "speech.mode.audiobook", "speechMode.audiobook"}};
  for (const auto& entry : modes) {
    PillButton* segment =
        modeControl_->addSegment(QString::fromLatin1(entry.key), QString::fromLatin1(entry.symbol),
                                 QString::fromLatin1(entry.name), QFont::DemiBold);
    clickOnlyInsideShape(*segment);
  }
  connect(modeControl_, &SegmentedModeControl::segmentClicked, this,
          [this](int index) { selectSpeechMode(static_cast<SpeechMode>(index)); });
  row->addWidget(modeControl_);
  row->addStretch(1);
  audiobookToggle_ = namedPill(PillStyle::toggle, QStringLiteral("speech.audiobook.settings"),
                               QStringLiteral("sidebar.right"), QFont::DemiBold,
                               QStringLiteral("speechAudiobookSettingsToggle"), this);
  clickOnlyInsideShape(*audiobookToggle_);
  connect(audiobookToggle_, &QAbstractButton::clicked, this, [this] {
    // Only asks the host to toggle. The stored flag and the pill's selected look change when the
    // host answers through setAudiobookSettingsInspectorCollapsed().
    if (actions_.toggleAudiobookSettingsInspector) actions_.toggleAudiobookSettingsInspector();
  });
  row->addWidget(audiobookToggle_);
  layout.addLayout(row);
}

void SpeechWorkspaceScreen::renderModeBar() {
  const SpeechMode mode = effectiveSpeechMode();
  modeControl_->setSelectedIndex(static_cast<int>(mode));
  audiobookToggle_->setVisible(mode == SpeechMode::audiobook);
  audiobookToggle_->setSelected(audiobookInspectorCollapsed_);
}

// -- Single mode --------------------------------------------------------------------------------

QWidget* SpeechWorkspaceScreen::buildSinglePage() {
  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("speechSinglePage"));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  SpeechComposerPanel::Hooks composer;
  // The hooks read the members when they are called, so the panel keeps working with the present
  // text and selection rather than with values from the time of building.
  composer.text = [this] { return composerInputText_; };
  composer.editText = [this](const QString& value) { editComposerText(value); };
  composer.selection = [this] { return composerInputSelection_; };
  // Stored without a refresh, since nothing is drawn from it; insertInlineTag() reads it later to
  // know where the tag goes.
  composer.setSelection = [this](TextRange range) { composerInputSelection_ = range; };
  // Read by react(), where it helps decide whether a text changed in the model may replace the one
  // in the composer.
  composer.setEditing = [this](bool editing) { composerInputIsEditing_ = editing; };
  composer.showProcessedPreview = [this](bool shown) { setProcessedTextPreviewShown(shown); };
  composer.importText = [this] { importTextFile(); };
  composer.toggleInstructions = [this] { toggleSpeechInstructionsComposer(); };
  composer.submit = [this] { submitComposerText(); };
  SpeechInstructionsPanel::Hooks instructions;
  instructions.instructions = [this] { return displayState().speechInstructions; };
  instructions.setInstructions = [this](const QString& value) {
    services_.setSpeechInstructions(value);
  };
  instructions.applyPreset = [this](const QString& preset) {
    applySpeechInstructionsPreset(preset);
  };
  instructions.insertInlineTag = [this](const QString& tag) { insertInlineTag(tag); };
  composer_ = new SpeechComposerPanel(std::move(composer), std::move(instructions), this);
  layout->addWidget(composer_);
  SpeechResultCard::Hooks card;
  card.openJobs = [this] {
    if (actions_.openJobsAndProgress) actions_.openJobsAndProgress();
  };
  card.cancelGeneration = [this] { cancelGeneration(); };
  card.togglePlayback = [this] {
    // Read again at the press, because the result drawn on the card may have been cleared or
    // replaced since.
    const auto speech = completedSpeechForCard();
    if (!speech) return;
    if (services_.isPlayingSpeechGeneration(*speech)) {
      services_.pausePlayback();
    } else {
      services_.playSpeechGeneration(*speech);
    }
    refresh();
  };
  card.exportAudio = [this] { services_.exportCurrentAudio(); };
  card.viewSegments = [this] {
    if (const auto segments = displayedSpeechSegments()) presentGeneratedSegments(*segments);
  };
  card.dismiss = [this] { services_.clearCurrentSpeech(); };
  card_ = new SpeechResultCard(std::move(card), this);
  // On a page too short for both, the composer gives way and the results keep their height.
  card_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  layout->addWidget(card_);
  layout->addStretch(1);
  // Window-wide while the single page shows; Qt leaves a hidden widget's shortcut silent.
  generateShortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), page);
  generateShortcut_->setContext(Qt::WindowShortcut);
  connect(generateShortcut_, &QShortcut::activated, this, [this] {
    if (canGenerate()) submitComposerText();
  });
  return page;
}

void SpeechWorkspaceScreen::editComposerText(const QString& value) {
  // The member is set before the service call, so a refresh set off by that call already finds the
  // typed text and does not draw the earlier one.
  composerInputText_ = value;
  services_.setInputText(value);
}

bool SpeechWorkspaceScreen::canGenerate() const {
  return canGenerateComposerText(composerInputText_, displayState(),
                                 services_.selectedModelIsAvailable());
}

void SpeechWorkspaceScreen::submitComposerText() {
  // Tested here as well as in the shortcut, so each way of submitting obeys the same rule.
  if (!canGenerate()) return;
  services_.setInputText(composerInputText_);
  services_.submitCurrentSpeechGenerationToQueue();
  // The composer is emptied only when the model has emptied its own text, so a text that was not
  // taken stays for another try. It is cleared directly because react() adopts the model's text
  // only under composerAdoptsInputText().
  if (displayState().inputText.isEmpty()) composerInputText_.clear();
  refresh();
}

double SpeechWorkspaceScreen::composerPanelHeight(double height, double width) const {
  return composerHeights(height, width).first;
}

std::optional<double> SpeechWorkspaceScreen::instructionsRoomHeight(double width) const {
  // Tests the expansion, not the open flag: while the panel closes, an expansion of 0.3 still
  // yields a height, so the room can shrink smoothly. Only at 0 does the room disappear.
  if (!shouldShowSpeechInstructionsComposer() || instructionsExpansion_ <= 0) return std::nullopt;
  return speechInstructionsPanelHeight(displayState().selectedModelID, width);
}

std::pair<double, double> SpeechWorkspaceScreen::composerHeights(double height, double width) const {
  // The processed preview's expansion is part of the text height, so the composer grows and
  // shrinks together with that room instead of jumping at the end.
  const double text = composerTextHeight(composerInputText_, width, processedPreviewExpansion_);
  return app::composerHeights(height, text, instructionsRoomHeight(width), instructionsExpansion_);
}

void SpeechWorkspaceScreen::renderComposer() {
  const auto& state = displayState();
  SpeechComposerPanel::View view;
  view.text = composerInputText_;
  view.busy = state.isGenerating || state.isGeneratingSpeechSegments;
  view.canGenerate = canGenerate();
  view.processedPreview = processedPreviewText(state, composerInputText_);
  view.showingProcessedPreview = isShowingProcessedPreview_;
  // The room follows the animation: at an expansion of 0.5 half of the preview's full room is
  // reserved.
  view.processedPreviewRoom = kProcessedPreviewPanelRoom * processedPreviewExpansion_;
  // The qualifier is needed because the new local is already in scope in its own initialiser and
  // hides width(). The lower bound of 1 keeps a zero size, as before the first layout, out of the
  // height rules.
  const double width = std::max(1, this->width());
  const double height = std::max(1, this->height());
  // The pair is the panel's height, then the editor's; swapping the targets would still compile.
  std::tie(view.panelHeight, view.editorHeight) = composerHeights(height, width);
  view.instructionsHeight = instructionsRoomHeight(width);
  view.instructionsRoom = instructionsExpansion_;
  composer_->render(view);
}

// -- Instructions ---------------------------------------------------------------------------------

SpeechInstructionsComposerKind SpeechWorkspaceScreen::instructionsComposerKind() const {
  return speechInstructionsComposerKind(displayState().selectedModelID,
                                        services_.selectedModelSupportsInstructions(),
                                        displayState().speechInstructions);
}

bool SpeechWorkspaceScreen::shouldShowSpeechInstructionsComposer() const {
  return instructionsComposerKind() != SpeechInstructionsComposerKind::none;
}

bool SpeechWorkspaceScreen::instructionsComposerIsShown() const {
  // The flag is the wish to see the panel and can stay true under a model that has none, so it
  // counts only together with the support test.
  return isShowingInstructions_ && shouldShowSpeechInstructionsComposer();
}

void SpeechWorkspaceScreen::toggleSpeechInstructionsComposer() {
  if (instructionsComposerKind() == SpeechInstructionsComposerKind::none) {
    // The notice is only parked here. The refresh below sees its message as a change, and react()
    // hands it to the host and clears it.
    pendingNotice_ = NoticePayload{localizedString("speech.composer.instructions.unsupported"),
                                   OndaraAppNotice::Style::info, 2.2};
  } else {
    isShowingInstructions_ = !isShowingInstructions_;
    // The flag must be flipped before this call, which reads it to find the animation's target.
    followInstructionsFlag(true);
  }
  refresh();
}

void SpeechWorkspaceScreen::applySpeechInstructionsPreset(const QString& preset) {
  // An absent result leaves the instructions as they are; nothing is sent to the service then.
  if (const auto updated = instructionsWithPreset(displayState().speechInstructions, preset,
                                                  services_.selectedModelSupportsInstructions())) {
    services_.setSpeechInstructions(*updated);
  }
}

void SpeechWorkspaceScreen::insertInlineTag(const QString& tag) {
  const auto insertion = app::insertInlineTag(composerInputText_, composerInputSelection_, tag);
  // The new selection counts positions in the new text, so both are stored before the refresh
  // draws either of them.
  composerInputSelection_ = insertion.selection;
  composerInputText_ = insertion.text;
  services_.setInputText(insertion.text);
  refresh();
}

void SpeechWorkspaceScreen::setProcessedTextPreviewShown(bool shown) {
  isShowingProcessedPreview_ = shown;
  followProcessedPreviewFlag(true);
  refresh();
}

// Moves `expansion` to the flag's end: on `room` when animated, else at once.
static void followFlag(QVariantAnimation& room, double& expansion, bool flag, bool animated) {
  const double target = flag ? 1.0 : 0.0;
  const int duration = animated ? animationDuration(motion::stateChange) : 0;
  // Stopped before `expansion` is read or set, so a run still under way cannot write an older
  // value over the new one.
  room.stop();
  if (duration <= 0 || expansion == target) {
    // Set without a signal from the animation, so nothing is drawn here: the callers must render
    // afterwards, as they do through refresh() or onAppear().
    expansion = target;
    return;
  }
  room.setDuration(duration);
  // Starts from the present value: a panel closed again at 0.4 runs from 0.4 to 0 rather than
  // jumping to 1 first.
  room.setStartValue(expansion);
  room.setEndValue(target);
  room.start();
}

// The editor's bottom room and the composer's height move with the pill and the panel's fade.
void SpeechWorkspaceScreen::followProcessedPreviewFlag(bool animated) {
  followFlag(*processedPreviewExpansionAnimation_, processedPreviewExpansion_,
             isShowingProcessedPreview_, animated);
}

void SpeechWorkspaceScreen::followInstructionsFlag(bool animated) {
  followFlag(*instructionsExpansionAnimation_, instructionsExpansion_, isShowingInstructions_,
             animated);
}

void SpeechWorkspaceScreen::renderInstructions() {
  const auto kind = instructionsComposerKind();
  composer_->instructionsPanel().render(kind, instructionsComposerIsShown(),
                                        services_.selectedModelSupportsInstructions());
  composer_->renderInstructionsToggle(
      isShowingInstructions_,
      acceptsSpeechInstructions(displayState().selectedModelID,
                                services_.selectedModelSupportsInstructions()),
      kind == SpeechInstructionsComposerKind::none, effectiveSpeechMode() == SpeechMode::single);
}

// -- Generation card
// --------------------------------------------------------------------------------

GenerationCardFacts SpeechWorkspaceScreen::cardFacts() const {
  return generationCardFacts(displayState(), speech_.speechProgressDisplay().progress());
}

std::optional<core::SpeechResult> SpeechWorkspaceScreen::completedSpeechForCard() const {
  const auto& state = displayState();
  // Segments made from script blocks belong to the script panel. While they are the latest ones,
  // the card has no result to show, even if an earlier single result is still in the state.
  if (core::SpeechWorkspaceModel::speechSegmentsAreScriptBlocks(state.lastSpeechSegments)) {
    return std::nullopt;
  }
  return state.lastSpeechGeneration;
}

std::optional<core::SpeechSegmentResult> SpeechWorkspaceScreen::displayedSpeechSegments() const {
  return app::displayedSpeechSegments(displayState(), completedSpeechForCard());
}

bool SpeechWorkspaceScreen::isShowingGenerationProgress() const {
  return app::isShowingGenerationProgress(
      displayState(), cardFacts(), generatingScriptBlockID_,
      &core::SpeechWorkspaceModel::speechSegmentsAreScriptBlocks);
}

void SpeechWorkspaceScreen::presentGeneratedSegments(const core::SpeechSegmentResult& segments) {
  // The segments are set before the flag: the flag's signal runs refresh(), which opens the sheet,
  // and in the other order it could open on the previous content.
  modalState_.setSpeechSegmentsPresentation(segments);
  modalState_.setShowingSpeechSegments(true);
}

void SpeechWorkspaceScreen::cancelGeneration() {
  // The choice is made when the task runs, not at the press.
  QPointer<SpeechWorkspaceScreen> self(this);
  // A zero timer runs this on a later pass of the event loop. The screen can be gone by then,
  // which is why the pointer is tested before use.
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    if (self->displayState().isGeneratingSpeechSegments) {
      QCoro::connect(self->services_.cancelSpeechSegmentsGeneration(), self.data(), [] {});
    } else {
      QCoro::connect(self->services_.cancelSpeechGeneration(), self.data(), [] {});
    }
  });
}

void SpeechWorkspaceScreen::renderLiveFace() {
  card_->renderLiveFace(cardFacts(), displayState().speechGenerationStartedAt, smoothing_);
}

void SpeechWorkspaceScreen::setGeneratingScriptBlockID(std::optional<QString> id) {
  // Stored before the refresh, since isShowingGenerationProgress() and the script panel both read
  // this ID while drawing.
  generatingScriptBlockID_ = std::move(id);
  refresh();
}

void SpeechWorkspaceScreen::resetSegmentProgressSmoothing() {
  // Kept in a local because a pointer into it is passed on below; the pointer is valid only during
  // that call, and the smoothing must not keep it.
  const auto facts = cardFacts();
  app::resetSegmentProgressSmoothing(smoothing_, facts.expectedSegmentCount,
                                     facts.progressSegments ? &*facts.progressSegments : nullptr,
                                     QDateTime::currentDateTimeUtc());
}

void SpeechWorkspaceScreen::updateSegmentProgressSmoothing(double observedProgress) {
  const auto facts = cardFacts();
  app::updateSegmentProgressSmoothing(smoothing_, facts.expectedSegmentCount,
                                      facts.progressSegments ? &*facts.progressSegments : nullptr,
                                      observedProgress, QDateTime::currentDateTimeUtc());
}

void SpeechWorkspaceScreen::renderCard() {
  // Live progress comes before a finished result: while a new generation runs, the previous result
  // stays hidden and returns only if it is still in the state afterwards.
  const bool live = isShowingGenerationProgress();
  const auto speech = completedSpeechForCard();
  card_->showFace(live     ? SpeechResultCard::Face::live
                  : speech ? SpeechResultCard::Face::result
                           : SpeechResultCard::Face::idle);
  if (live) {
    renderLiveFace();
  } else if (speech) {
    card_->renderResultFace(*speech, displayedSpeechSegments(),
                            services_.isPlayingSpeechGeneration(*speech));
  }
  // The schedules run only while the live face shows.
  const bool runTimers = live && isVisible();
  // Both timers start and stop together, so testing one is enough. Without the test, each refresh
  // during a generation would start the 900 ms schedule anew, and with frequent progress the dot
  // would never reach its next step.
  if (runTimers && !metaTimer_->isActive()) {
    // The start time and the count belong together: the dot's time is computed from both, so a new
    // run resets both before the first draw.
    capsuleBuiltAt_ = referenceSeconds();
    capsuleTicks_ = 0;
    card_->renderLiveDot(capsuleBuiltAt_);
    metaTimer_->start();
    capsuleTimer_->start();
  } else if (!runTimers) {
    metaTimer_->stop();
    capsuleTimer_->stop();
  }
}

// -- Segments sheet
// ---------------------------------------------------------------------------------

void SpeechWorkspaceScreen::openOrCloseSegmentsSheet() {
  if (modalState_.showingSpeechSegments()) {
    // Runs on every render, not just on opening, so an open sheet receives changed segments.
    // showFor() must therefore accept repeated calls.
    segmentsSheet_->showFor(segmentRegeneration_->segmentsSheetResult(),
                            modalState_.speechSegmentsAllowsRegeneration());
  } else {
    segmentsSheet_->hideSheet();
  }
}

// -- Script
// ------------------------------------------------------------------------------------------

void SpeechWorkspaceScreen::setShowingScriptAnalysisConfirmation(bool shown) {
  isShowingAnalysisConfirmation_ = shown;
  // The dialog exists only while it is shown. A second request to show it finds the pointer set
  // and builds nothing, and closing twice finds it empty and does nothing.
  if (shown && !analysisConfirmation_) {
    QDialog* dialog = makeSheetDialog(this, QStringLiteral("speechScriptAnalysisConfirmation"));
    dialog->setFixedWidth(420);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(18);
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    // A 34-pt tile of the accent at 12 % under the accent "brain".
    QLabel* tile = followingSymbolMark(QStringLiteral("brain"), 18, QFont::DemiBold,
                                       currentAccentColor, dialog);
    tile->setFixedSize(34, 34);
    tile->setAlignment(Qt::AlignCenter);
    setContinuousSurface(*tile, 8, [](const QWidget&) {
      return SurfaceColors{withOpacity(currentAccentColor(), 0.12), Qt::transparent};
    });
    header->addWidget(tile, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(6);
    // The platform has no rounded design of the system font: the title keeps the system design.
    titles->addWidget(followingTextLabel(localizedString("speech.script.reanalyze"), 18,
                                         QFont::Bold, currentStrongText, dialog));
    titles->addWidget(followingTextLabel(localizedString("speech.script.reanalyze_warning"), 13,
                                         QFont::Medium, currentSecondaryText, dialog, true));
    header->addLayout(titles, 1);
    header->addWidget(
        new AppModalDismissControl([this] { setShowingScriptAnalysisConfirmation(false); }, dialog),
        0, Qt::AlignTop);
    layout->addLayout(header);
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    auto* cancel = new AppModalActionButton(
        localizedString("speech.action.cancel"), ModalActionRole::secondary,
        [this] { setShowingScriptAnalysisConfirmation(false); }, dialog);
    cancel->setObjectName(QStringLiteral("speechAnalysisCancel"));
    auto* replace = new AppModalActionButton(
        localizedString("speech.action.analyze_replace"), ModalActionRole::primary,
        [this] {
          // The confirmation is closed before the analysis starts, so the state changes of the
          // analysis are not drawn beneath an open dialog.
          setShowingScriptAnalysisConfirmation(false);
          speech_.startSpeechScriptAnalysisWithTextAI();
        },
        dialog);
    replace->setObjectName(QStringLiteral("speechAnalysisReplace"));
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(replace);
    row->addStretch(1);
    layout->addLayout(row);
    // Escape closes the dialog without passing through the buttons; this brings that path to the
    // same cleanup, so the flag and the pointer do not stay set.
    connect(dialog, &QDialog::rejected, this,
            [this] { setShowingScriptAnalysisConfirmation(false); });
    analysisConfirmation_ = dialog;
    dialog->show();
  } else if (!shown && analysisConfirmation_) {
    analysisConfirmation_->hide();
    // Deleted later, not at once, because this often runs inside a click of one of the dialog's
    // own buttons, which must outlive its handler.
    analysisConfirmation_->deleteLater();
    analysisConfirmation_ = nullptr;
  }
  refresh();
}

// -- Reactions
// ------------------------------------------------------------------------------------------

SpeechWorkspaceScreen::Watched SpeechWorkspaceScreen::watched() const {
  const auto& state = displayState();
  const auto facts = cardFacts();
  // Holds just the values whose change has a consequence in react(). Absent ones become an empty
  // string or 0, so appearing and disappearing compare as ordinary changes. A new reaction needs
  // its value added here.
  Watched w;
  w.showingSegments = modalState_.showingSpeechSegments();
  w.segmentsSignature = segmentsSheetSignature(segmentRegeneration_->segmentsSheetResult());
  w.generatingSegments = state.isGeneratingSpeechSegments;
  w.activeItemID = facts.activeItem ? facts.activeItem->id : QString();
  w.expectedSegments = state.speechSegmentsExpectedItemCount.value_or(0);
  w.jobProgress = facts.currentJobProgress;
  w.mode = effectiveSpeechMode();
  w.inputText = state.inputText;
  w.selectedModelID = state.selectedModelID;
  w.instructions = state.speechInstructions;
  w.processedPreview = processedPreviewText(state, composerInputText_).value_or(QString());
  w.pendingNotice = pendingNotice_ ? pendingNotice_->message : QString();
  return w;
}

void SpeechWorkspaceScreen::react(const Watched& before, const Watched& now) {
  const auto& state = displayState();
  if (now.showingSegments != before.showingSegments) {
    if (!now.showingSegments) {
      // Closing drops the segments and allows regeneration again, so a restriction set for one
      // presentation does not carry over to the next.
      modalState_.setSpeechSegmentsPresentation(std::nullopt);
      modalState_.setSpeechSegmentsAllowsRegeneration(true);
    }
    segmentRegeneration_->resetSegmentRegenerationState();
  }
  if (now.segmentsSignature != before.segmentsSignature && modalState_.showingSpeechSegments()) {
    segmentRegeneration_->resetSegmentRegenerationState();
  }
  // Only the start of a segment run resets the smoothing; its end leaves the last values alone.
  if (now.generatingSegments != before.generatingSegments && now.generatingSegments) {
    resetSegmentProgressSmoothing();
  }
  // The test for an empty ID leaves out the moment when an item ends without a successor; only a
  // new item starts the smoothing over.
  if (now.activeItemID != before.activeItemID && !now.activeItemID.isEmpty() &&
      (cardFacts().showsSegmentProgress || state.isGeneratingSpeechSegments)) {
    resetSegmentProgressSmoothing();
  }
  // With one segment there is nothing to smooth between: a count going from 0 to 5 during a
  // generation resets, one going from 0 to 1 does not.
  if (now.expectedSegments != before.expectedSegments && now.expectedSegments >= 2 &&
      state.isGenerating) {
    resetSegmentProgressSmoothing();
  }
  // Comes after the resets, so progress that arrives in the same refresh as a new item is counted
  // for the new item.
  if (now.jobProgress != before.jobProgress) updateSegmentProgressSmoothing(now.jobProgress);
  if (now.mode != before.mode && actions_.speechModeDidChange)
    actions_.speechModeDidChange(now.mode);
  // Both conditions are needed: an unchanged model text never touches the composer, and a changed
  // one replaces it only when the rule agrees.
  if (now.inputText != before.inputText &&
      composerAdoptsInputText(now.inputText, composerInputText_, composerInputIsEditing_, state)) {
    composerInputText_ = now.inputText;
  }
  const bool wasShowingInstructions = isShowingInstructions_;
  // A new model opens or closes the panel by whether it has one. The instructions rule comes
  // second and wins when both change in one refresh; clearing the instructions does not close the
  // panel.
  if (now.selectedModelID != before.selectedModelID)
    isShowingInstructions_ = shouldShowSpeechInstructionsComposer();
  if (now.instructions != before.instructions && !now.instructions.trimmed().isEmpty())
    isShowingInstructions_ = true;
  // Compared with the value before both rules, so the room moves once. It moves without animation,
  // since no press of the toggle caused it.
  if (isShowingInstructions_ != wasShowingInstructions) followInstructionsFlag(false);
  if (now.processedPreview != before.processedPreview && now.processedPreview.isEmpty()) {
    isShowingProcessedPreview_ = false;
    // Nothing shows any more: the room goes at once.
    followProcessedPreviewFlag(false);
  }
  if (now.pendingNotice != before.pendingNotice && pendingNotice_) {
    const NoticePayload notice = *pendingNotice_;
    if (actions_.presentNotice)
      actions_.presentNotice(notice.message, notice.style, notice.duration);
    // Cleared even when the host takes no notices. The baseline taken after the reactions then
    // holds an empty message, so the same notice raised again counts as a change and is presented
    // again.
    pendingNotice_.reset();
  }
}

void SpeechWorkspaceScreen::refresh() {
  // The setters called by react() raise signals that lead back here. Such a call only notes the
  // request and returns, and the loop below takes another look instead of nesting.
  if (isRefreshing_) {
    refreshPending_ = true;
    return;
  }
  isRefreshing_ = true;
  // Closing the sheet, for example, drops the segments in react(), whose signal asks for another
  // pass. That pass compares with the baseline taken after the reactions, finds no difference and
  // ends the loop.
  do {
    refreshPending_ = false;
    const Watched now = watched();
    const Watched before = last_;
    last_ = now;
    // Before the first show there is drawing but no reaction, so nothing is reported to the host
    // for a screen that has not appeared.
    if (hasAppeared_) react(before, now);
    // Reactions may change what is watched; those changes are seen without reacting twice.
    last_ = watched();
  } while (refreshPending_);
  // Runs once after the passes have settled and still counts as refreshing, so a signal raised
  // while drawing cannot start a nested draw.
  render();
  isRefreshing_ = false;
  // Sent after the mark is cleared, so a listener may call refresh() and get a full run. One that
  // did so on every signal would never stop.
  Q_EMIT viewStateChanged();
}

void SpeechWorkspaceScreen::render() {
  renderModeBar();
  const SpeechMode mode = effectiveSpeechMode();
  content_->setCurrentIndex(static_cast<int>(mode));
  // The script panel takes no bottom padding of its own; the other modes keep 10 below.
  layout()->setContentsMargins(0, 0, 0, mode == SpeechMode::script ? 0 : 10);
  // Only the page in view is drawn. The others may be out of date until a mode change brings them
  // here through refresh().
  if (mode == SpeechMode::single) {
    renderComposer();
    renderInstructions();
  } else if (mode == SpeechMode::script) {
    scriptPanel_->render();
  }
  // Drawn in every mode, because this is also where the timers are started and stopped.
  renderCard();
  openOrCloseSegmentsSheet();
}

void SpeechWorkspaceScreen::onAppear() {
  // The model's text is taken without the adoption rule, since nothing has been typed into a
  // screen that was never shown.
  composerInputText_ = displayState().inputText;
  isShowingInstructions_ = shouldShowSpeechInstructionsComposer();
  followInstructionsFlag(false);
  // Reported by hand: the baseline below already contains the present mode, so react() would see
  // no change and the host would not learn the first mode.
  if (actions_.speechModeDidChange) actions_.speechModeDidChange(effectiveSpeechMode());
  last_ = watched();
  render();
}

void SpeechWorkspaceScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!hasAppeared_) {
    // Set before onAppear(), whose callback can lead back to refresh(); reactions must count as
    // started by then.
    hasAppeared_ = true;
    onAppear();
  } else {
    // On a later show the card alone is drawn, which starts the timers again if a generation is
    // still running; they are not started while the screen is hidden.
    renderCard();
  }
}

void SpeechWorkspaceScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The composer's heights depend on the screen's size but no watched value does, so a draw is
  // enough and no refresh is needed.
  if (effectiveSpeechMode() == SpeechMode::single) renderComposer();
}

// Goes through the whole cycle, so reactions run as for a signal, and a call during a running
// refresh is folded into it.
void SpeechWorkspaceScreen::notifyViewState() { refresh(); }

}  // namespace ondara::app
