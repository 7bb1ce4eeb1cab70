/*
 * Shows the voice cloning screen: a left column to name, supply and transcribe a sample, and a
 * right column with tips, saving and recent voices. The constructor builds the lasting fields and
 * empty hosts; rebuild then fills the hosts with keyed sections that are replaced only when their
 * inputs change. Transcript edits go to the view model, whose stateChanged comes back through
 * stateDidChange to sync the fields. The name is different: it stays a local draft until it is
 * committed, for instance on hiding. Timed loops and measurements carry a generation number, so an
 * outdated one ends itself.
 */
#include "app/voice_clone/voice_clone_workspace_view.hpp"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/omnivoice_languages.hpp"
#include "app/ui_kit/scroll_chrome.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_clone/logic/reading_texts.hpp"
#include "app/voice_clone/voice_clone_parts.hpp"
#include "app/voice_common/more_languages_sheet.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_library/voice_sheets.hpp"
#include "app/voice_common/name_field_look.hpp"
#include "core/playback/media_duration.hpp"
#include "core/settings/settings.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_clone/voice_clone_rules.hpp"
#include "core/viewmodel/voice_clone/voice_clone_workspace_model.hpp"
#include "core/viewmodel/voice_design/voice_design_workspace_model.hpp"
#include "core/viewmodel/voice_library/voice_library_workspace_model.hpp"
#include "core/viewmodel/voice_metadata.hpp"

namespace ondara::app {

VoiceCloneWorkspaceView::VoiceCloneWorkspaceView(core::AppViewModel& viewModel,
                                                 VoiceWorkspaceHostActions host,
                                                 VoiceScreenEnvironment environment,
                                                 QWidget* parent)
    : WorkspacePage(viewModel, WithoutDraft{}, parent),
      viewModel_(core::viewModelPart<core::VoiceCloneWorkspaceModel>(viewModel)),
      voiceDesign_(core::viewModelPart<core::VoiceDesignWorkspaceModel>(viewModel)),
      voiceLibrary_(core::viewModelPart<core::VoiceLibraryWorkspaceModel>(viewModel)),
      host_(std::move(host)),
      environment_(environment) {
  setObjectName(QStringLiteral("VoiceCloneWorkspaceView"));
  const core::SidecarDisplayState& state = viewModel_.state();
  // These remember what was last seen, so the first stateChanged is compared with the state at
  // construction and does not take everything already set for new.
  seenLanguage_ = state.voiceCloneLanguage;
  seenName_ = state.voiceCloneName;
  seenUploaded_ = state.voiceCloneUploadedAudioURL;
  seenRecorded_ = state.voiceCloneReferenceAudioURL;
  seenSystem_ = state.voiceCloneSystemAudioURL;
  seenRecordedDuration_ = state.voiceCloneLastRecordingDuration;
  seenSystemDuration_ = state.voiceCloneLastSystemAudioDuration;

  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  body().addLayout(row, 1);

  // Left column: details, reference audio, reference script, style tags.
  auto* leftScroll = new QScrollArea(this);
  leftScroll->setObjectName(QStringLiteral("leftColumnScroll"));
  leftScroll->setWidgetResizable(true);
  configureScrollChrome(*leftScroll, false);
  auto* left = new QWidget(leftScroll);
  auto* leftStack = new QVBoxLayout(left);
  leftStack->setContentsMargins(0, 2, 0, 12);
  leftStack->setSpacing(18);

  auto* details = voice_clone_parts::card(left, QStringLiteral("detailsCard"));
  auto* detailsRow = new QHBoxLayout();
  detailsRow->setSpacing(14);
  qobject_cast<QVBoxLayout*>(details->layout())->addLayout(detailsRow);
  auto* nameColumn = new QVBoxLayout();
  nameColumn->setSpacing(8);
  nameColumn->addWidget(
      voice_clone_parts::fieldLabel(QStringLiteral("voice_clone.field.name"), details));
  auto* nameFrame = new QWidget(details);
  auto* nameStack = new QGridLayout(nameFrame);
  nameStack->setContentsMargins(0, 0, 0, 0);
  nameField_ = new QLineEdit(details);
  nameField_->setObjectName(QStringLiteral("cloneNameField"));
  nameField_->setPlaceholderText(
      localizedString(QStringLiteral("voice_clone.field.voice_name_placeholder")));
  // Room at the end for the shuffle button drawn over the field.
  nameField_->setTextMargins(14, 8, 44, 8);
  useNameFieldLook(*nameField_, 12);
  // The field joins nameFrame here, before the button's holder is created for the same cell, so
  // the holder lies above the field and gets the clicks.
  nameStack->addWidget(nameField_, 0, 0);
  // The shuffle button sits 5 points in from the field's trailing edge.
  auto* randomHolder = new QWidget(nameFrame);
  auto* randomInset = new QHBoxLayout(randomHolder);
  // With the button's fixed side of 28 this takes 33 of the 44 pixels the field keeps free at its
  // end, leaving 11 between text and button.
  randomInset->setContentsMargins(0, 0, 5, 0);
  auto* random = new SymbolButton(
      voice_clone_parts::shuffleLook(false), [this] { randomizeCloneName(); }, randomHolder,
      HoverEffectStyle{OndaraHoverShape::rounded(8), 0.05, 0, 1, 0});
  random->setObjectName(QStringLiteral("randomName"));
  random->setToolTip(localizedString(QStringLiteral("voice_clone.help.random_name")));
  randomName_ = random;
  randomInset->addWidget(random);
  nameStack->addWidget(randomHolder, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
  nameColumn->addWidget(nameFrame);
  // Every change of the field is the draft, also its clear and undo, not only typing.
  connect(nameField_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // syncFields sets the field to the draft, and that change ends here because both are equal
    // already. Typing "A" over an empty draft passes: the draft becomes "A" and rebuild brings the
    // save card up to date.
    if (text == cloneNameDraft_) return;
    cloneNameDraft_ = text;
    rebuild();
  });
  detailsRow->addLayout(nameColumn, 1);
  const auto addColumn = [&](const QString& key, QWidget* control) {
    auto* column = new QVBoxLayout();
    column->setSpacing(8);
    column->addWidget(voice_clone_parts::fieldLabel(key, details));
    column->addWidget(control);
    detailsRow->addLayout(column, 1);
  };
  addColumn(QStringLiteral("voice_clone.field.language"), languageMenu(details));
  addColumn(QStringLiteral("voice_clone.field.gender"), genderMenu(details));
  leftStack->addWidget(details);

  // Each section gets a layout of its own at a fixed place in the column. Replacing a section then
  // changes only that layout, and the order of the column stays.
  const auto hostIn = [](QBoxLayout& parent) {
    auto* host = new QVBoxLayout();
    host->setContentsMargins(0, 0, 0, 0);
    parent.addLayout(host);
    return host;
  };
  audio_.setHost(hostIn(*leftStack));

  auto* script = voice_clone_parts::card(left, QStringLiteral("scriptCard"));
  auto* scriptColumn = qobject_cast<QVBoxLayout*>(script->layout());
  scriptHeader_.setHost(hostIn(*scriptColumn));
  // The editor lies on a faint rounded box; its own scrolling background is hidden.
  auto* editorFrame = voice_clone_parts::softBox(script, 12);
  editorFrame->setObjectName(QStringLiteral("transcriptBox"));
  auto* editorStack = new QGridLayout(editorFrame);
  editorStack->setContentsMargins(6, 6, 6, 6);
  transcript_ = new QPlainTextEdit(editorFrame);
  transcript_->setObjectName(QStringLiteral("transcriptEditor"));
  transcript_->setMinimumHeight(96);
  // No scroll bars (the text still scrolls), no inset between the text and the edge.
  configureTextEditorChrome(*transcript_);
  transcript_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; %1 }")
                                 .arg(QLatin1String(kStyleSheetTextColor)));
  editorStack->addWidget(transcript_, 0, 0);
  transcriptPlaceholder_ = plainTextLabel(
      localizedString(QStringLiteral("voice_clone.field.transcribe_placeholder")), editorFrame);
  transcriptPlaceholder_->setObjectName(QStringLiteral("transcriptPlaceholder"));
  transcriptPlaceholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
  transcriptPlaceholder_->setContentsMargins(8, 6, 8, 6);
  setLookTextColor(*transcriptPlaceholder_, voice_clone_parts::secondaryInk);
  editorStack->addWidget(transcriptPlaceholder_, 0, 0, Qt::AlignTop | Qt::AlignLeft);
  scriptColumn->addWidget(editorFrame);
  connect(transcript_, &QPlainTextEdit::textChanged, this, [this] {
    // syncFields raises the flag while it writes the text itself; without the test, showing
    // another mode's text would be sent back to the view model as if it had been typed.
    if (settingTranscript_) return;
    const QString text = transcript_->toPlainText();
    transcriptPlaceholder_->setVisible(text.isEmpty());
    switch (inputMode_) {
      case VoiceCloneInputMode::upload:
        viewModel_.setVoiceCloneUploadedReferenceText(text);
        break;
      case VoiceCloneInputMode::record:
        viewModel_.setVoiceCloneRecordedReferenceText(text);
        break;
      case VoiceCloneInputMode::systemAudio:
        viewModel_.setVoiceCloneSystemAudioReferenceText(text);
        break;
    }
  });
  leftStack->addWidget(script);

  tags_.setHost(hostIn(*leftStack));
  leftStack->addStretch(1);
  leftScroll->setWidget(left);
  row->addWidget(leftScroll, 1);

  // Right column: tips, save card, recent cloned voices.
  auto* rightScroll = new QScrollArea(this);
  rightScroll->setWidgetResizable(true);
  rightScroll->setFrameShape(QFrame::NoFrame);
  rightScroll->setFixedWidth(380);
  rightScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* right = new QWidget(rightScroll);
  auto* rightColumn = new QVBoxLayout(right);
  rightColumn->setContentsMargins(0, 2, 0, 12);
  rightColumn->setSpacing(16);
  // The tips and save cards keep a further 1 pt on each side; the recent list takes the width.
  for (auto* card : {&tips_, &save_}) {
    QVBoxLayout* host = hostIn(*rightColumn);
    host->setContentsMargins(1, 0, 1, 0);
    card->setHost(host);
  }
  recent_.setHost(hostIn(*rightColumn));
  rightColumn->addStretch(1);
  rightScroll->setWidget(right);
  row->addWidget(rightScroll);

  connect(&viewModel_, &core::AppViewModelBase::stateChanged, this, [this] { stateDidChange(); });
  // The sections follow a new look in place; the controls styled by state take it again here.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
    syncFields();
    syncMenus();
  });
  // While the screen is hidden nothing is rebuilt here; appear catches up on the next show.
  connect(&viewModel_.playbackSession(), &core::PlaybackSessionModel::playbackStateChanged, this,
          [this] {
            if (isVisible()) rebuild();
          });
  // Has to come last: it reads the fields made above and fills the hosts, and a section whose host
  // is not yet set would be placed through a null pointer.
  rebuild();
}

VoiceCloneWorkspaceView::~VoiceCloneWorkspaceView() {
  ++probeGeneration_;
  ++elapsedGeneration_;
  ++indicatorGeneration_;
  sheets_.discard();
  // Also a capture still opening its input: the view model ends it once it is open.
  if (startedCapture_) {
    // The task belongs to the view model and is started detached, since the view is gone before it
    // can end. Without it a capture begun here would run on after its screen is gone.
    startDetached(viewModel_.stopVoiceCloneRecording());
  }
}

// The length of an upload is this view's own measurement and not part of the state, so the sample
// can change without a stateChanged; that is why rebuild keys the audio card on its duration.
VoiceCloneSample VoiceCloneWorkspaceView::currentSample() const {
  return voiceCloneSample(viewModel_.state(), inputMode_, uploadedDuration_);
}

bool VoiceCloneWorkspaceView::canSave() const {
  const core::SidecarDisplayState& state = viewModel_.state();
  return canSaveVoiceClone(currentSample(), cloneNameDraft_, state.isSavingVoiceClone,
                           state.isRecordingVoiceClone);
}

QList<core::VoiceAsset> VoiceCloneWorkspaceView::recentVoices() const {
  return recentClonedVoices(viewModel_.state().voiceAssets);
}

QString VoiceCloneWorkspaceView::guidanceKey() const {
  return voiceCloneGuidanceKey(inputMode_, currentSample().duration);
}

QString VoiceCloneWorkspaceView::elapsedText() const {
  return elapsed_ ? elapsed_->text() : QString();
}

void VoiceCloneWorkspaceView::selectInputMode(VoiceCloneInputMode mode) {
  if (viewModel_.state().isRecordingVoiceClone || mode == inputMode_) return;
  // The mode is set before the rest: preparing may change the state and so call stateDidChange,
  // and refreshUploadedDuration does nothing unless the mode is already upload. rebuild comes
  // last, so it shows the prepared text.
  inputMode_ = mode;
  prepareRecordMode(mode);
  if (mode == VoiceCloneInputMode::upload) refreshUploadedDuration();
  rebuild();
}

// Fills only what is blank, so a text or note that is already there survives; spaces and line
// breaks alone count as blank.
void VoiceCloneWorkspaceView::prepareRecordMode(VoiceCloneInputMode mode) {
  if (mode != VoiceCloneInputMode::record) return;
  const core::SidecarDisplayState& state = viewModel_.state();
  if (core::text::trimmedWhitespaceAndNewlines(state.voiceCloneRecordedReferenceText).isEmpty()) {
    if (const auto text = suggestedReadingText(state.voiceCloneLanguage)) {
      viewModel_.setVoiceCloneRecordedReferenceText(*text);
    }
  }
  if (core::text::trimmedWhitespaceAndNewlines(viewModel_.state().voiceCloneSourceAudioNote)
          .isEmpty()) {
    viewModel_.setVoiceCloneSourceAudioNote(QStringLiteral("Recorded in Ondara Voice Clone."));
  }
}

void VoiceCloneWorkspaceView::ensureSupportedCloneLanguage() {
  if (!cloneLanguageNeedsPreparation(viewModel_.state().voiceCloneLanguage)) return;
  voiceDesign_.prepareVoiceCloneForTargetLanguage(
      std::nullopt, [](const QString& language) { return isOmniVoiceCatalogLanguage(language); });
}

void VoiceCloneWorkspaceView::refreshUploadedDuration() {
  if (inputMode_ != VoiceCloneInputMode::upload) return;
  // Raised before the URL is looked at, so that removing the upload also outdates a measurement
  // still running. With file A running as 1, choosing B makes the number 2, and A's answer is
  // dropped because 1 is not 2.
  const std::uint64_t generation = ++probeGeneration_;
  const std::optional<QUrl> url = viewModel_.state().voiceCloneUploadedAudioURL;
  if (!url || !url->isLocalFile()) {
    uploadedDuration_.reset();
    measuredUpload_.clear();
    return;
  }
  // Another file's length is not shown while this one is measured.
  if (measuredUpload_ != url->toLocalFile()) {
    uploadedDuration_.reset();
    measuredUpload_ = url->toLocalFile();
  }
  // Measured off the main thread: a file libsndfile cannot read is measured by running an ffprobe
  // process, which would freeze the window on a long file, and the shared cache (by path, size and
  // modification time) keeps each refresh from starting one again. Only the latest answer counts.
  QPointer<VoiceCloneWorkspaceView> self(this);
  // The lambda captures nothing and takes everything as parameters: a coroutine keeps its
  // parameters in its frame, while captures would die with the temporary lambda at the end of this
  // statement.
  [](QPointer<VoiceCloneWorkspaceView> view, QString path,
     std::uint64_t number) -> QCoro::Task<void> {
    const std::optional<double> seconds =
        co_await core::MediaDurationCache::shared().duration(std::move(path));
    // The view may have been destroyed during the wait, so the pointer is tested before anything
    // is read through it.
    if (!view || view->probeGeneration_ != number) co_return;
    if (view->uploadedDuration_ == seconds) co_return;
    view->uploadedDuration_ = seconds;
    view->rebuild();
  }(self, url->toLocalFile(), generation);
}

void VoiceCloneWorkspaceView::commitCloneNameDraft() {
  if (cloneNameDraft_ != viewModel_.state().voiceCloneName) {
    viewModel_.setVoiceCloneName(cloneNameDraft_);
  }
}

void VoiceCloneWorkspaceView::randomizeCloneName() {
  // Stores the typed name first. The draft is read back from the model below, so if the request
  // ended without a new name, the field would otherwise fall back to the older stored one.
  commitCloneNameDraft();
  QPointer<VoiceCloneWorkspaceView> self(this);
  [](QPointer<VoiceCloneWorkspaceView> view,
     core::VoiceCloneWorkspaceModel& model) -> QCoro::Task<void> {
    co_await model.randomizeVoiceCloneName();
    if (!view) co_return;
    // The draft is set before syncFields, which copies it into the field; the field's own handler
    // then finds both equal and does not rebuild.
    view->cloneNameDraft_ = model.state().voiceCloneName;
    view->syncFields();
    view->rebuild();
  }(self, viewModel_);
}

void VoiceCloneWorkspaceView::showEvent(QShowEvent* event) {
  WorkspacePage::showEvent(event);
  // Spontaneous events come from the window system, such as restoring a minimised window; only a
  // show made by the application counts as an appearance.
  if (!event->spontaneous()) appear();
}

void VoiceCloneWorkspaceView::hideEvent(QHideEvent* event) {
  WorkspacePage::hideEvent(event);
  if (event->spontaneous()) return;
  // The draft lives only in this view and appear reads the name from the state, so a draft not
  // stored here would be lost on the next show.
  commitCloneNameDraft();
  // Both loops find a newer number after their current sleep and end; appear starts new ones.
  ++elapsedGeneration_;
  ++indicatorGeneration_;
}

void VoiceCloneWorkspaceView::appear() {
  ensureSupportedCloneLanguage();
  if (inputMode_ == VoiceCloneInputMode::upload) refreshUploadedDuration();
  cloneNameDraft_ = viewModel_.state().voiceCloneName;
  syncFields();
  rebuild();
  // Hiding stopped the elapsed label's and the fill indicator's loops; a kept section does not
  // start them again.
  if (elapsed_) tickElapsed();
  if (indicator_) tickIndicator();
}

void VoiceCloneWorkspaceView::stateDidChange() {
  const core::SidecarDisplayState& state = viewModel_.state();
  // A capture that has ended is no longer this screen's to stop.
  if (seenRecording_ && !state.isRecordingVoiceClone) startedCapture_ = false;
  // Updated after the test above, which needs the previous value. startedCapture_ is cleared only
  // on the change from recording to not recording, so a capture still being opened keeps its flag
  // and the destructor can stop it.
  seenRecording_ = state.isRecordingVoiceClone;
  if (state.voiceCloneLanguage != seenLanguage_) {
    // Stored before the setter below, which may bring another stateChanged in here; the nested
    // call then finds the language already seen and does not replace the script again.
    seenLanguage_ = state.voiceCloneLanguage;
    if (const auto script = recordedScriptAfterLanguageChange(
            inputMode_, state.voiceCloneRecordedReferenceText, state.voiceCloneLanguage)) {
      viewModel_.setVoiceCloneRecordedReferenceText(*script);
    }
  }
  const core::SidecarDisplayState& now = viewModel_.state();
  // The durations are compared besides the URLs, so a new take is noticed even if it is stored
  // under the same URL.
  if (now.voiceCloneUploadedAudioURL != seenUploaded_ ||
      now.voiceCloneReferenceAudioURL != seenRecorded_ ||
      now.voiceCloneSystemAudioURL != seenSystem_ ||
      now.voiceCloneLastRecordingDuration != seenRecordedDuration_ ||
      now.voiceCloneLastSystemAudioDuration != seenSystemDuration_) {
    seenUploaded_ = now.voiceCloneUploadedAudioURL;
    seenRecorded_ = now.voiceCloneReferenceAudioURL;
    seenSystem_ = now.voiceCloneSystemAudioURL;
    seenRecordedDuration_ = now.voiceCloneLastRecordingDuration;
    seenSystemDuration_ = now.voiceCloneLastSystemAudioDuration;
    refreshUploadedDuration();
  }
  if (now.voiceCloneName != seenName_) {
    seenName_ = now.voiceCloneName;
    // A name changed in the state wins over the draft, while a change of anything else leaves an
    // uncommitted draft alone: with "A" stored and "AB" typed, a recording that ends keeps "AB".
    if (seenName_ != cloneNameDraft_) cloneNameDraft_ = seenName_;
  }
  syncFields();
  // A hidden screen (also one going away) is rebuilt when it appears.
  if (isVisible()) rebuild();
}

// Brings the lasting controls in line with the state and the draft. It runs on each state change
// and rebuild, so a text is set only when it differs: setting it anew would move the cursor and
// drop the undo history.
void VoiceCloneWorkspaceView::syncFields() {
  const core::SidecarDisplayState& state = viewModel_.state();
  if (nameField_->text() != cloneNameDraft_) nameField_->setText(cloneNameDraft_);
  nameField_->setEnabled(!state.isRandomizingVoiceCloneName);
  static_cast<SymbolButton*>(randomName_)
      ->setLook(voice_clone_parts::shuffleLook(state.isRandomizingVoiceCloneName));
  randomName_->setEnabled(!state.isRandomizingVoiceCloneName);
  const QString text = currentSample().referenceText;
  if (transcript_->toPlainText() != text) {
    settingTranscript_ = true;
    transcript_->setPlainText(text);
    settingTranscript_ = false;
  }
  // The editor stays editable while a fill runs; the result overwrites what was typed.
  transcriptPlaceholder_->setVisible(text.isEmpty());
}

// Each key has to name every input that its section shows and does not follow in place; an input
// left out would go on showing its old value.
void VoiceCloneWorkspaceView::rebuild() {
  syncFields();
  syncMenus();
  const core::SidecarDisplayState& state = viewModel_.state();
  const VoiceCloneSample sample = currentSample();
  QLabel* elapsedBefore = elapsed_;
  // update runs first and may replace the label, so the tests after it see the new one. Only a
  // label that was built anew needs its loop started; a kept one still has its own.
  if (audio_.update(std::make_tuple(inputMode_, state.isRecordingVoiceClone,
                                    state.voiceCloneUploadedAudioURL,
                                    state.voiceCloneReferenceAudioURL,
                                    state.voiceCloneSystemAudioURL,
                                    state.voiceCloneLastRecordingDuration,
                                    state.voiceCloneLastSystemAudioDuration,
                                    state.voiceCloneLanguage, sample.duration),
                    [&] {
                      // The old card and its label are deleted on a later turn, so the pointer is
                      // cleared before building; a card without such a label then leaves null and
                      // not a dangling pointer.
                      elapsed_ = nullptr;
                      return referenceAudioCard(this);
                    }) &&
      elapsed_ && elapsed_ != elapsedBefore) {
    tickElapsed();
  }
  if (scriptHeader_.update(
          std::make_tuple(state.voiceCloneLanguage,
                          state.isAutoFillingVoiceCloneTranscript, state.isRecordingVoiceClone,
                          sample.audioURL.has_value()),
          [&] {
            indicator_ = nullptr;
            return scriptHeader(this);
          }) &&
      indicator_) {
    tickIndicator();
  }
  // The chips are always the recommended tags: built once, checked in place.
  if (!tags_.update(0, [&] { return styleTagsCard(this); })) {
    // update returns true on the first call, when the card has just been built; each later call
    // finds the key 0 again, returns false and comes here.
    voice_clone_parts::syncStyleTagChips(*this, state.voiceCloneStyleTags);
  }
  // The tips follow a new look in place.
  tips_.update(0, [&] { return tipsCard(this); });
  // The save card is built once; its summary, warning and button follow the draft in place.
  if (!save_.update(0, [&] { return saveCard(this); })) syncSaveCard();
  recent_.update(std::make_tuple(recentVoices()), [&] { return recentList(this); });
  syncSheets();
}

// Sets the label at once and then every 100 ms. Raising the number retires an earlier loop, so two
// never write side by side for long: after 4 becomes 5, the loop holding 4 ends when it wakes.
void VoiceCloneWorkspaceView::tickElapsed() {
  const std::uint64_t generation = ++elapsedGeneration_;
  QPointer<VoiceCloneWorkspaceView> self(this);
  // Captures nothing, so the unary plus below can turn it into a plain function pointer, which the
  // coroutine keeps in its frame.
  const auto refresh = [](VoiceCloneWorkspaceView& view) {
    if (!view.elapsed_) return;
    view.elapsed_->setText(voiceCloneElapsedLabel(
        localizedString(QStringLiteral("voice_clone.record.stop")),
        view.viewModel_.state().voiceCloneRecordingStartedAt, view.environment_.clock->wallNow()));
  };
  refresh(*this);
  [](QPointer<VoiceCloneWorkspaceView> view, core::Clock& clock, std::uint64_t number,
     void (*again)(VoiceCloneWorkspaceView&)) -> QCoro::Task<void> {
    while (view && view->elapsedGeneration_ == number) {
      co_await clock.sleep(std::chrono::milliseconds(100));
      // Both are tested again because the view can be hidden, rebuilt or destroyed during the
      // sleep.
      if (!view || view->elapsedGeneration_ != number) co_return;
      again(*view);
    }
  }(self, *environment_.clock, generation, +refresh);
}

void VoiceCloneWorkspaceView::tickIndicator() {
  const std::uint64_t generation = ++indicatorGeneration_;
  QPointer<VoiceCloneWorkspaceView> self(this);
  [](QPointer<VoiceCloneWorkspaceView> view, core::Clock& clock,
     std::uint64_t number) -> QCoro::Task<void> {
    while (view && view->indicatorGeneration_ == number) {
      co_await clock.sleep(std::chrono::milliseconds(160));
      // Unlike the elapsed loop, this one also ends when the indicator is gone; the next header
      // with an indicator starts a new one.
      if (!view || view->indicatorGeneration_ != number || !view->indicator_) co_return;
      view->indicator_->update();
    }
  }(self, *environment_.clock, generation);
}

// A setting that was never stored counts as on; only a stored false turns it off. That is why
// contains is asked first.
bool VoiceCloneWorkspaceView::keepsSourceRecordings() const {
  const char* key = core::OndaraSettingKeys::keepSourceRecordingsAfterClone;
  return !environment_.defaults->contains(QString::fromLatin1(key)) ||
         environment_.defaults->boolValue(QString::fromLatin1(key));
}

bool VoiceCloneWorkspaceView::asksForConfirmation() const {
  const char* key = core::OndaraSettingKeys::voiceCloneConfirmation;
  return !environment_.defaults->contains(QString::fromLatin1(key)) ||
         environment_.defaults->boolValue(QString::fromLatin1(key));
}

QString VoiceCloneWorkspaceView::saveConfirmationMessageKey() const {
  return voiceCloneSaveConfirmationKey(keepsSourceRecordings(), pendingSaveURL_,
                                       core::voiceCloneRecordingsFolder());
}

// -- Sheets --

void VoiceCloneWorkspaceView::syncSheets() {
  // At most one sheet is wanted at a time, chosen in this order. With a voice to delete and the
  // language picker both pending, the delete sheet is wanted, and the picker's turn comes once
  // pendingDelete_ is empty. Nothing pending leaves the name empty.
  QString wanted;
  if (pendingDelete_) {
    wanted = QStringLiteral("delete");
  } else if (pendingUse_) {
    wanted = QStringLiteral("use");
  } else if (showingSaveConfirmation_) {
    wanted = QStringLiteral("save");
  } else if (showingMoreLanguagePicker_) {
    wanted = QStringLiteral("languages");
  }
  sheets_.sync(wanted, [this](const QString& kind) {
    QDialog* sheet = nullptr;
    if (kind == QLatin1String("delete")) {
      // A copy, because the confirming handler empties pendingDelete_ before it uses the voice.
      const core::VoiceAsset voice = *pendingDelete_;
      sheet = new VoiceConfirmationSheet(
          localizedString(QStringLiteral("voice_clone.delete.title")),
          localizedFormat(QStringLiteral("voice_clone.delete.message"), voice.displayName()),
          localizedString(QStringLiteral("voice_clone.action.cancel")),
          localizedString(QStringLiteral("voice_clone.action.delete")), ModalActionRole::danger,
          [this] {
            pendingDelete_.reset();
            syncSheets();
          },
          [this, voice] {
            pendingDelete_.reset();
            syncSheets();
            startDetached(voiceLibrary_.deleteVoiceAsset(voice.id()));
          },
          this);
    } else if (kind == QLatin1String("use")) {
      const core::VoiceAsset voice = *pendingUse_;
      sheet = new VoiceConfirmationSheet(
          localizedString(QStringLiteral("voice_clone.use.title")),
          localizedFormat(QStringLiteral("voice_clone.use.message"), voice.displayName()),
          localizedString(QStringLiteral("voice_clone.action.cancel")),
          localizedString(QStringLiteral("voice_clone.action.use_in_speech")),
          ModalActionRole::primary,
          [this] {
            pendingUse_.reset();
            syncSheets();
          },
          [this, voice] {
            pendingUse_.reset();
            syncSheets();
            // Called last, when this view's own sheet state is settled. The host may leave the
            // function unset, and calling an empty std::function would throw.
            if (host_.useVoiceInSpeech) host_.useVoiceInSpeech(voice.id(), false);
          },
          this);
    } else if (kind == QLatin1String("save")) {
      sheet = new VoiceConfirmationSheet(
          localizedString(QStringLiteral("voice_clone.save.title")),
          localizedString(saveConfirmationMessageKey()),
          localizedString(QStringLiteral("voice_clone.action.cancel")),
          localizedString(QStringLiteral("voice_clone.action.save_voice")),
          ModalActionRole::primary,
          [this] {
            showingSaveConfirmation_ = false;
            syncSheets();
          },
          [this] { confirmSave(); }, this,
          ConfirmationSheetMetrics{.maxWidth = 460, .maxHeight = 280});
    } else {
      MoreLanguagesSheetInputs inputs;
      inputs.title = localizedString(QStringLiteral("voice_clone.field.language"));
      inputs.selectedLanguage = viewModel_.state().voiceCloneLanguage;
      inputs.automaticSelectionValue = QStringLiteral("Automatic");
      inputs.onSelect = [this](const QString& language) {
        // The choice goes straight to the model and the picker's flag is left alone here; close
        // below clears it.
        voiceDesign_.setVoiceCloneLanguage(language);
      };
      inputs.close = [this] {
        showingMoreLanguagePicker_ = false;
        syncSheets();
      };
      sheet = makeMoreLanguagesSheet(std::move(inputs), this);
    }
    return sheet;
  });
}

// Deleting asks without consulting asksForConfirmation, unlike the use in speech below.
void VoiceCloneWorkspaceView::requestDelete(const core::VoiceAsset& voice) {
  pendingDelete_ = voice;
  syncSheets();
}

// With the question turned off the voice goes to the host at once, with the same arguments the
// sheet would pass.
void VoiceCloneWorkspaceView::requestUseInSpeech(const core::VoiceAsset& voice) {
  if (asksForConfirmation()) {
    pendingUse_ = voice;
    syncSheets();
  } else if (host_.useVoiceInSpeech) {
    host_.useVoiceInSpeech(voice.id(), false);
  }
}

}  // namespace ondara::app
