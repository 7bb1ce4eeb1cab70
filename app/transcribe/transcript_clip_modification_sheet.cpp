/*
 * Builds and runs the sheet that changes one transcript segment by editing its text, synthesising
 * a replacement or recording a new clip. The choices and drafts live in a
 * ClipModificationSheetModel; the widgets hold no decisions of their own and are redrawn from that
 * model and the view model's display state by refresh(). Clicks, typing, store changes, player
 * changes and a new appearance change the model or state first and then lead to refresh(). The
 * constructor builds the widgets once, and refresh() afterwards shows, hides and relabels them.
 * Leaving goes through the owner's dismiss callback, and disappear() does the closing work of the
 * model a single time.
 */
#include "app/transcribe/transcript_clip_modification_sheet.hpp"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/transcribe/logic/fixed_text.hpp"
#include "app/transcribe/review_widgets.hpp"
#include "app/transcribe/transcript_clip_streaming_waveform.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/tabular_digits_label.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/transcription/transcription_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {

// The preview runs to its end on the main thread; its answer reaches the sheet only while the
// sheet exists.
struct ClipSheetPreview {
  // The parameters are taken by value because the coroutine can outlive the call that started it:
  // its frame keeps its own request and its own QPointer, which turns null if the sheet is
  // destroyed during the wait.
  static QCoro::Task<void> run(QPointer<TranscriptClipModificationSheet> sheet,
                               core::TranscriptionWorkspaceModel* model,
                               ClipRepairRequest request) {
    const auto preview = co_await model->repairTranscriptClipBySynthesis(
        request.windowStart, request.windowEnd, request.targetText, request.referenceStart,
        request.referenceEnd, request.replacementMedia, request.previewSegment, request.cacheKey);
    // The check has to come after the co_await, as the sheet may have gone in the meantime. The
    // request goes back together with the answer, so the model learns which request the preview
    // belongs to.
    if (sheet) sheet->adoptPreview(request, preview);
  }
};

namespace {

using Mode = TranscriptClipModificationMode;

// In the light scheme the text is plain black with an opacity, otherwise the current ink. The
// colour is worked out at each call, so a label keeps its old colour until the function is called
// again; the look followers do that.
QColor title() { return currentSchemeIsLight() ? withOpacity(Qt::black, 0.86) : currentInk(0.96); }
QColor body() { return currentSchemeIsLight() ? withOpacity(Qt::black, 0.7) : currentInk(0.66); }

// A one-line text of the system font whose digits keep one width.
QLabel* digitsLabel(const QString& text, double points, QFont::Weight weight, const QColor& color,
                    QWidget* parent) {
  // The labels begin with the colour passed here and do not follow the appearance by themselves. A
  // caller must set the colour again through followLook() or during a refresh.
  auto* label = new TabularDigitsLabel(text, parent);
  label->setFont(review_look::textFont(points, weight));
  setTextColor(*label, color);
  return label;
}

// A filled circle with one symbol, bold unless `symbolWeight` says otherwise.
PaintedButton* circleButton(const QString& name, const QString& symbol, double diameter,
                            double symbolPoints, const QColor& fill, const QColor& foreground,
                            QWidget* parent, QFont::Weight symbolWeight = QFont::Bold) {
  PaintedButton::Look look;
  look.systemImage = symbol;
  look.symbolPoints = symbolPoints;
  look.symbolWeight = symbolWeight;
  // The padding fills what the symbol leaves of the diameter, less 2, and the cast drops the
  // fraction: a 76 circle with a 24 symbol gets (76 - 24 - 2) / 2 = 25, a 34 circle with a 15
  // symbol gets 8 from 8.5. The fixed size below keeps the circle exact despite the lost half.
  look.horizontalPadding = static_cast<int>((diameter - symbolPoints - 2) / 2);
  look.verticalPadding = look.horizontalPadding;
  look.cornerRadius = -1;
  look.foreground = foreground;
  look.fill = fill;
  look.stroke = Qt::transparent;
  auto* button = new PaintedButton({}, look, parent);
  button->setObjectName(name);
  button->setFixedSize(static_cast<int>(diameter), static_cast<int>(diameter));
  return button;
}

}  // namespace

// The order of the body matters: the timeline, then the model that refers to it, then the seed,
// then widgets that read the model, then the connections, and last the first refresh(). The
// connections come after the building, so no signal reaches a half-built sheet.
TranscriptClipModificationSheet::TranscriptClipModificationSheet(
    core::AppViewModel& viewModel, TranscribeWorkspaceDraftStore& draftStore, Inputs inputs,
    QWidget* parent)
    : QFrame(parent),
      viewModel_(core::viewModelPart<core::TranscriptionWorkspaceModel>(viewModel)),
      playback_(core::viewModelPart<core::PlaybackWorkspaceModel>(viewModel)),
      store_(draftStore),
      inputs_(std::move(inputs)),
      timelineView_(std::make_unique<TimelineViewState>()) {
  setObjectName(QStringLiteral("transcribe.clipSheet"));
  // The timeline refers to the view state made in the initialiser list and must exist before
  // model_, which is given *timeline_ below.
  timeline_ = std::make_unique<TimelineModel>(store_, *timelineView_, viewModel_.state());
  auto* model = &viewModel_;
  ClipSheetActions actions;
  // The two callbacks hold the address of the view model and not the sheet. The view model
  // therefore has to stay alive until the model has handled its disappearance, which can be as
  // late as the sheet's destructor.
  actions.deleteTemporaryRecording = [model](const std::optional<QUrl>& url) {
    model->deleteTemporaryTranscriptClipRecording(url);
  };
  actions.cancelRecordingIfNeeded = [model] { model->cancelTranscriptClipRecordingIfNeeded(); };
  // This reads the member inputs_, because the parameter was moved from in the initialiser list
  // and no longer holds the segment or the modes.
  model_ = std::make_unique<ClipModificationSheetModel>(*timeline_, store_, viewModel_.state(),
                                                        inputs_.segment, inputs_.initialMode,
                                                        std::move(actions));
  // The creator's seed.
  model_->selectedMode = inputs_.selectedMode;
  model_->textDraft = inputs_.textDraft;
  model_->recordedAudioURL = inputs_.recordedAudioURL;
  model_->recordedDuration = inputs_.recordedDuration;
  model_->previewReplacementArtifact = inputs_.previewReplacementArtifact;
  model_->previewCacheKey = inputs_.previewCacheKey;
  model_->showingTextApplyConfirmation = inputs_.showingTextApplyConfirmation;
  // Runs after the seed because the seed sets selectedMode directly, without the checks of the
  // model. Done earlier, its result would be overwritten.
  model_->normalizeSelectedMode();
  // These two values are the starting point for the comparisons in refresh(). The first refresh()
  // thus reacts only to what changes from here on: a recording address already in the state when
  // the sheet opens is not adopted as a new one.
  lastHasRemovalMarks_ = model_->hasRemovalMarks();
  lastRecordingURL_ = viewModel_.state().lastTranscriptClipRecordingURL;

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppModalCard(800, 720, this);
  card->setFixedWidth(800);
  card_ = card;
  outer->addWidget(card);
  // A widget can hold one layout, so one is added only when the card did not bring its own; the
  // next line relies on there being one.
  if (card->layout() == nullptr) new QVBoxLayout(card);
  card->layout()->setContentsMargins(0, 0, 0, 0);
  content_ = new QWidget(card);
  card->layout()->addWidget(content_);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(18);

  // Header.
  auto* header = new QHBoxLayout();
  header->setSpacing(12);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(6);
  // No rounded face ships with the application: the system font stands for the rounded design.
  auto* heading = review_look::textLabel(localizedString(QStringLiteral("transcribe.clip.title")),
                                         20, QFont::Bold, title(), content_);
  texts->addWidget(heading);
  auto* subtitle =
      review_look::textLabel(localizedString(QStringLiteral("transcribe.clip.subtitle")), 12,
                             QFont::Medium, body(), content_);
  texts->addWidget(subtitle);
  auto* range = digitsLabel(formatSecondsWithTenths(inputs_.segment.start) + QStringLiteral(" - ") +
                                formatSecondsWithTenths(inputs_.segment.end),
                            12, QFont::DemiBold, review_look::secondaryText(), content_);
  range->setObjectName(QStringLiteral("transcribe.clip.range"));
  // The captured labels are children of content_, and the followers run from a connection whose
  // context is the sheet, so the plain pointers are not used after the labels are gone.
  followLook([heading, subtitle, range] {
    setTextColor(*heading, title());
    setTextColor(*subtitle, body());
    setTextColor(*range, review_look::secondaryText());
  });
  texts->addWidget(range);
  header->addLayout(texts, 1);
  auto* dismiss = new AppModalDismissControl([this] { close(); }, content_);
  dismiss->setObjectName(QStringLiteral("transcribe.clip.dismiss"));
  header->addWidget(dismiss, 0, Qt::AlignTop);
  column->addLayout(header);

  // Mode chips.
  chipBar_ = new RoundedBox(currentInk(0.03), 14, content_, currentInk(0.08));
  chipBar_->setObjectName(QStringLiteral("transcribe.clip.modes"));
  followLook([this] { chipBar_->setColors(currentInk(0.03), currentInk(0.08)); });
  chipRow_ = new QHBoxLayout(chipBar_);
  chipRow_->setContentsMargins(4, 4, 4, 4);
  chipRow_->setSpacing(6);
  column->addWidget(chipBar_);
  buildChips();

  // The mode panel: the tip, then the panel of the selected mode, 12 apart.
  auto* modePanel = new QVBoxLayout();
  modePanel->setSpacing(12);
  // Needs model_, since the editor is filled with the text draft while the panel is built.
  buildPanels(modePanel);
  column->addLayout(modePanel);
  column->addStretch();

  footer_ = new QWidget(content_);
  footerRow_ = new QHBoxLayout(footer_);
  footerRow_->setContentsMargins(0, 0, 0, 0);
  footerRow_->setSpacing(12);
  column->addWidget(footer_);
  buildFooter();

  connect(&viewModel_, &core::AppViewModelBase::stateChanged, this, [this] { refresh(); });
  connect(&store_, &TranscribeWorkspaceDraftStore::changed, this, [this] { refresh(); });
  // The held clip's play symbol follows the shared player: an end, a pause elsewhere or another
  // sound changes no display state.
  auto& session = core::viewModelPart<core::AppViewModelBase>(viewModel).playbackSession();
  // The player's signals are connected separately from stateChanged, and refresh() then asks
  // playback_ anew whether the held clip is the one playing.
  connect(&session, &core::PlaybackSessionModel::playbackStateChanged, this, [this] { refresh(); });
  connect(&session, &core::PlaybackSessionModel::currentPlaybackSourceChanged, this,
          [this] { refresh(); });
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
    // refresh() itself may call setPlainText(), which emits textChanged. Without this check the
    // program's own change would be treated as typing and written back into the draft.
    if (refreshing_) return;
    model_->textDraft = editor_->toPlainText();
    refresh();
  });
  // The timer ticks ten times a second and updates just the remaining time, not the whole sheet.
  // It is started and stopped in refresh(), according to the recording state.
  recordingTicks_.setInterval(100);
  connect(&recordingTicks_, &QTimer::timeout, this, [this] { updateRemainingTime(); });
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
    // The followers come first and refresh() second, because some colours depend on the state as
    // well as the appearance: the resulting text, the chips and the buttons are coloured in
    // refresh() and have no follower.
    for (const auto& apply : lookFollowers_) apply();
    refresh();
  });
  // Several labels were created empty and the three mode panels were all left visible; this call
  // gives them their texts and leaves just the selected panel showing.
  refresh();
}

// The function is stored and not run now, so the caller gives its widgets their first colours
// itself. Followers are not removed again and may capture only widgets that live as long as the
// sheet.
void TranscriptClipModificationSheet::followLook(std::function<void()> apply) {
  lookFollowers_.push_back(std::move(apply));
}

TranscriptClipModificationSheet::~TranscriptClipModificationSheet() {
  // Covers a sheet that is destroyed without having been hidden with its window. It has to run
  // here, in the destructor body, while model_ and the members it refers to still exist.
  disappear();
  // The dialog is made for the window and not as a child of the sheet, and its buttons call back
  // into the sheet. It is deleted at once so that no click can reach a destroyed object.
  if (confirmation_) delete confirmation_.data();
}

// Builds the tip and the panels of the three modes together, once. Switching the mode later only
// changes their visibility, so the editor keeps its caret and undo history while another mode is
// shown.
void TranscriptClipModificationSheet::buildPanels(QVBoxLayout* column) {
  // Tip card of the selected mode.
  auto* tip = new RoundedBox(currentInk(0.03), 14, content_);
  auto* tipColumn = new QVBoxLayout(tip);
  tipColumn->setContentsMargins(14, 14, 14, 14);
  tipColumn->setSpacing(6);
  tipTitle_ = review_look::textLabel({}, 13, QFont::Bold, review_look::primaryText(), tip);
  tipText_ = review_look::textLabel({}, 12, QFont::Medium, review_look::secondaryText(), tip);
  tipColumn->addWidget(tipTitle_);
  tipColumn->addWidget(tipText_);
  column->addWidget(tip);
  followLook([this, tip] {
    tip->setColors(currentInk(0.03));
    setTextColor(*tipTitle_, review_look::primaryText());
    setTextColor(*tipText_, review_look::secondaryText());
  });

  // Text.
  auto* textBox = new RoundedBox(currentInk(0.03), 14, content_, currentInk(0.08));
  textPanel_ = textBox;
  textPanel_->setObjectName(QStringLiteral("transcribe.clip.textPanel"));
  auto* textLayout = new QVBoxLayout(textPanel_);
  textLayout->setContentsMargins(12, 12, 12, 12);
  editor_ = new QPlainTextEdit(textPanel_);
  editor_->setObjectName(QStringLiteral("transcribe.clip.editor"));
  editor_->setFont(review_look::textFont(14, QFont::Medium));
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->viewport()->setAutoFillBackground(false);
  editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; %1 }")
                             .arg(QLatin1String(kStyleSheetTextColor)));
  // The 24 are the panel's upper and lower margins of 12, so the text panel as a whole is at least
  // 170 high.
  editor_->setMinimumHeight(170 - 24);
  // The text is set before textChanged is connected in the constructor, so the seed does not count
  // as typing.
  editor_->setPlainText(model_->textDraft);
  textLayout->addWidget(editor_);
  column->addWidget(textPanel_);
  followLook([textBox] { textBox->setColors(currentInk(0.03), currentInk(0.08)); });

  // Regenerate.
  regeneratePanel_ = new QWidget(content_);
  {
    auto* layout = new QVBoxLayout(regeneratePanel_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* caption =
        review_look::textLabel(localizedString(QStringLiteral("transcribe.clip.resulting_text")),
                               12, QFont::Bold, review_look::secondaryText(), regeneratePanel_);
    layout->addWidget(caption);
    auto* box = new RoundedBox(currentInk(0.03), 14, regeneratePanel_, currentInk(0.08));
    followLook([caption, box] {
      setTextColor(*caption, review_look::secondaryText());
      box->setColors(currentInk(0.03), currentInk(0.08));
    });
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(14, 14, 14, 14);
    // Starts empty; refresh() writes the target text or the notice that nothing remains, and picks
    // the colour to match.
    resultingText_ = review_look::textLabel({}, 14, QFont::Medium, review_look::primaryText(), box);
    resultingText_->setObjectName(QStringLiteral("transcribe.clip.resultingText"));
    boxLayout->addWidget(resultingText_);
    layout->addWidget(box);
  }
  column->addWidget(regeneratePanel_);

  // Rerecord: the quoted-text column and the recording area below it, 12 apart as in the mode
  // panel.
  rerecordPanel_ = new QWidget(content_);
  {
    auto* panel = new QVBoxLayout(rerecordPanel_);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(12);
    auto* readColumn = new QWidget(rerecordPanel_);
    auto* layout = new QVBoxLayout(readColumn);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* caption =
        review_look::textLabel(localizedString(QStringLiteral("transcribe.clip.read_text")), 12,
                               QFont::Bold, review_look::secondaryText(), readColumn);
    layout->addWidget(caption);
    auto* box = new RoundedBox(currentInk(0.04), 14, readColumn);
    box->setObjectName(QStringLiteral("transcribe.clip.readTextBox"));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(14, 16, 14, 16);
    readText_ = review_look::textLabel({}, 15, QFont::DemiBold, review_look::primaryText(), box);
    QFont italic = readText_->font();
    italic.setItalic(true);
    readText_->setFont(italic);
    readText_->setAlignment(Qt::AlignHCenter);
    boxLayout->addWidget(readText_);
    followLook([this, caption, box] {
      setTextColor(*caption, review_look::secondaryText());
      box->setColors(currentInk(0.04));
      setTextColor(*readText_, review_look::primaryText());
    });
    layout->addWidget(box);
    panel->addWidget(readColumn);
    // At least 112 high, then inset 4 above and below.
    auto* area = new QWidget(rerecordPanel_);
    area->setObjectName(QStringLiteral("transcribe.clip.recordingArea"));
    area->setMinimumHeight(112 + 2 * 4);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(2, 4, 2, 4);
    areaLayout->setSpacing(8);
    // The waveform is given the address of the view model's recording meter, so the levels do not
    // pass through the sheet; refresh() just tells it whether a recording is running.
    waveform_ = new TranscriptClipStreamingWaveform(
        currentAccentColor(), &viewModel_.transcriptClipRecordingMeter(), 75, 2.4, area);
    waveform_->setFixedHeight(92);
    followLook([this] { waveform_->setTint(currentAccentColor()); });
    areaLayout->addWidget(waveform_);
    recordingControls_ = new QWidget(area);
    recordingColumn_ = new QVBoxLayout(recordingControls_);
    recordingColumn_->setContentsMargins(0, 0, 0, 0);
    recordingColumn_->setSpacing(12);
    areaLayout->addWidget(recordingControls_, 0, Qt::AlignHCenter);
    // Must follow the two assignments above, as it hangs its widgets on recordingControls_ and
    // recordingColumn_.
    buildRecordingControls();
    panel->addWidget(area);
  }
  column->addWidget(rerecordPanel_);
}

// The sheet does not hide or delete itself; it asks its owner, and without a dismiss callback
// nothing happens. Callers finish their work on the model before this call and touch nothing
// afterwards, because the owner may end the sheet in response.
void TranscriptClipModificationSheet::close() {
  if (inputs_.dismiss) inputs_.dismiss();
}

// The wish goes to the model, and refresh() then shows the mode the model holds, whether or not
// that is the one asked for.
void TranscriptClipModificationSheet::selectMode(TranscriptClipModificationMode mode) {
  model_->selectMode(mode);
  refresh();
}

void TranscriptClipModificationSheet::applyTapped() {
  // True means the change is done and the sheet can go. On false the sheet stays open, and
  // refresh() shows what the model changed: if it raised showingTextApplyConfirmation,
  // syncConfirmation() opens the dialog from there.
  if (model_->applyTapped()) {
    close();
    return;
  }
  refresh();
}

// The second step of applying text, reached from the dialog's apply button. The dialog is matched
// to the model's flag before close(), since the sheet may be gone after that.
void TranscriptClipModificationSheet::confirmTextApply() {
  model_->confirmTextApply();
  syncConfirmation();
  close();
}

void TranscriptClipModificationSheet::hideTextApplyConfirmation() {
  // The flag is cleared first because syncConfirmation() reads it to decide whether the dialog
  // goes. The dialog's rejected handler tests the same flag, so the two cannot call each other in
  // a loop.
  model_->showingTextApplyConfirmation = false;
  syncConfirmation();
}

void TranscriptClipModificationSheet::previewModification() {
  // The same two conditions enable the preview button in updateFooter(). They are tested again
  // here, so a call that does not come from an enabled button cannot start a second repair during
  // a running one.
  if (!model_->canPreview() || viewModel_.state().isApplyingTranscriptMediaSplice) return;
  const auto request = model_->previewRequest();
  if (!request) return;
  // The call does not wait for the repair. The request is copied into the coroutine, and the
  // answer arrives later through adoptPreview(), if the sheet still exists by then.
  startDetached(ClipSheetPreview::run(QPointer<TranscriptClipModificationSheet>(this), &viewModel_,
                                      *request));
}

// An empty preview is handed on as well, so the model and not the sheet decides what an unanswered
// request means for its state.
void TranscriptClipModificationSheet::adoptPreview(
    const ClipRepairRequest& request,
    const std::optional<core::TranscriptClipReplacementPreview>& preview) {
  model_->adoptPreview(request, preview);
  refresh();
}

// There is no refresh() here: the recording controls change when the view model reports its new
// state through stateChanged. The segment's length is passed along with its id.
void TranscriptClipModificationSheet::startRecording() {
  startDetached(
      viewModel_.startTranscriptClipRecording(inputs_.segment.id, model_->segmentLength()));
}

void TranscriptClipModificationSheet::stopRecording() {
  // One of two ways a recording reaches the model. The other is in refresh(), which watches the
  // last recording address in the state and so also notices a recording that ended without the
  // stop button.
  model_->adoptRecording(viewModel_.stopTranscriptClipRecording());
  refresh();
}

// Can be reached from hideEvent() and again from the destructor; the flag lets the model's closing
// work run once. Since refresh() also tests it, a sheet that has disappeared no longer follows
// later changes.
void TranscriptClipModificationSheet::disappear() {
  if (disappeared_) return;
  disappeared_ = true;
  model_->handleDisappear();
}

void TranscriptClipModificationSheet::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  // A hidden window (minimised) is not a closed sheet.
  if (!event->spontaneous() && window()->isHidden()) disappear();
}

QAbstractButton* TranscriptClipModificationSheet::footerButton(const QString& name) const {
  auto* button = footer_->findChild<QAbstractButton*>(name);
  // isHidden() tells whether the button itself was hidden, whereas isVisible() would also be false
  // while the window is not yet shown. The result is null both for an unknown name and for a
  // hidden button.
  return button != nullptr && !button->isHidden() ? button : nullptr;
}

void TranscriptClipModificationSheet::refresh() {
  // The steps below can set off signals that lead back here, for example through the model or the
  // editor. Such a nested call is dropped and not queued; without the flag it could recurse.
  if (refreshing_ || disappeared_) return;
  refreshing_ = true;
  auto& model = *model_;
  const auto& state = viewModel_.state();
  // When the segment has vanished, for instance after a change in the store, the content is hidden
  // but the sheet is not closed; the remaining steps still run.
  content_->setVisible(model.isSegmentPresent());
  if (state.lastTranscriptClipRecordingURL != lastRecordingURL_) {
    // The address is remembered before it is adopted, so one recording is taken over once, however
    // many refreshes follow. A change back to no address counts as a change too and is passed on.
    lastRecordingURL_ = state.lastTranscriptClipRecordingURL;
    model.adoptLastRecording(lastRecordingURL_);
  }
  const bool marks = model.hasRemovalMarks();
  // Marks can come or go while the sheet is open, and the modes on offer depend on them. The mode
  // is normalised only on such a change, and before it is read below, so the panels, chips and
  // footer agree on one mode.
  if (lastHasRemovalMarks_ != marks) {
    lastHasRemovalMarks_ = marks;
    model.normalizeSelectedMode();
  }
  const Mode mode = model.selectedMode;
  // The tip's title uses the same key as the chip of that mode, and the tip's text is that key
  // with .tip added. A new mode therefore needs both entries.
  const QString key = QStringLiteral("transcribe.clip.mode.") + rawValue(mode);
  tipTitle_->setText(localizedString(key));
  tipText_->setText(localizedString(key + QStringLiteral(".tip")));
  textPanel_->setVisible(mode == Mode::text);
  regeneratePanel_->setVisible(mode == Mode::regenerate);
  rerecordPanel_->setVisible(mode == Mode::rerecord);
  // setPlainText() moves the caret to the start and clears the undo history. While the user types,
  // the draft already equals the editor's text, so nothing is set and the caret stays in place;
  // only a draft changed elsewhere replaces the text.
  if (editor_->toPlainText() != model.textDraft) editor_->setPlainText(model.textDraft);
  const QString target = model.targetText();
  resultingText_->setText(target.isEmpty()
                              ? localizedString(QStringLiteral("transcribe.clip.nothing_remains"))
                              : target);
  setTextColor(*resultingText_,
               target.isEmpty() ? review_look::secondaryText() : review_look::primaryText());
  readText_->setText(QStringLiteral("\u201C") + target + QStringLiteral("\u201D"));
  waveform_->setRecording(state.isRecordingTranscriptClip);
  if (state.isRecordingTranscriptClip && state.transcriptClipRecordingStartedAt) {
    // Starting a running QTimer begins its interval again. With refreshes closer together than 100
    // ms the tick would keep being put off, hence the check.
    if (!recordingTicks_.isActive()) recordingTicks_.start();
  } else {
    recordingTicks_.stop();
  }
  updateChips();
  updateRecordingControls();
  updateFooter();
  syncConfirmation();
  // Wrapped texts need their height at the card's width (a window does not ask its layout).
  if (QLayout* column = content_->layout(); column != nullptr && column->hasHeightForWidth()) {
    // The height needed at width 800 is used up to a cap of 720: a column needing 560 gives a
    // minimum of 560, one needing 900 gives 720.
    card_->setMinimumHeight(std::min(720, column->totalHeightForWidth(800)));
  }
  refreshing_ = false;
}

// Returns the chips on show in the order they were built. The bar is tested separately because
// hiding it does not mark its chips as hidden themselves.
QList<PaintedButton*> TranscriptClipModificationSheet::modeChips() const {
  QList<PaintedButton*> shown;
  if (chipBar_->isHidden()) return shown;
  for (const auto& [mode, chip] : chips_) {
    if (!chip->isHidden()) shown.append(chip);
  }
  return shown;
}

void TranscriptClipModificationSheet::buildChips() {
  for (Mode mode : {Mode::text, Mode::regenerate, Mode::rerecord}) {
    PaintedButton::Look look;
    look.titlePoints = 12;
    look.titleWeight = QFont::Bold;
    look.horizontalPadding = 14;
    look.verticalPadding = 9;
    look.cornerRadius = 10;
    look.stroke = Qt::transparent;
    look.pressesWholeRectangle = true;
    auto* chip = new PaintedButton(
        localizedString(QStringLiteral("transcribe.clip.mode.") + rawValue(mode)), look, chipBar_);
    chip->setObjectName(QStringLiteral("transcribe.clip.mode.") + rawValue(mode));
    // A click toggles a checkable button before clicked is emitted, so clicking the selected chip
    // would leave it unchecked. The refresh() that follows selectMode() sets the checked state
    // from the model again.
    chip->setCheckable(true);
    chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    chip->setMinimumHeight(38);
    // The chip shows the model's mode, not its own toggled state.
    connect(chip, &QAbstractButton::clicked, this, [this, mode] { selectMode(mode); });
    chipRow_->addWidget(chip);
    chips_.emplace_back(mode, chip);
  }
}

void TranscriptClipModificationSheet::updateChips() {
  const bool marks = model_->hasRemovalMarks();
  chipBar_->setVisible(marks);
  const auto offered = model_->offeredModes();
  for (const auto& [mode, chip] : chips_) {
    // A chip needs both removal marks and its mode among those offered. Without marks the whole
    // bar goes too, as there is then no choice to show.
    chip->setVisible(marks && std::find(offered.begin(), offered.end(), mode) != offered.end());
    const bool selected = mode == model_->selectedMode;
    // Starts from the chip's present look and replaces two colours, so the font, padding and
    // corners from buildChips() are kept.
    PaintedButton::Look look = chip->look();
    look.foreground = selected ? QColor(Qt::white) : body();
    look.fill = selected ? currentAccentColor() : QColor(Qt::transparent);
    chip->setLook(look);
    // setChecked() does not emit clicked, so this cannot lead back into selectMode().
    chip->setChecked(selected);
  }
}

// Creates three alternatives in one column: recording, a held clip and idle. They are built
// together and updateRecordingControls() shows one at most, so their signals need connecting just
// once.
void TranscriptClipModificationSheet::buildRecordingControls() {
  auto* parent = recordingControls_;
  // Moves the given labels into a widget of their own and returns it, so a group of texts can be
  // hidden as one. The recording times use this; the idle texts ignore the result.
  const auto centredTexts = [](QWidget* owner, QVBoxLayout* ownerColumn, QList<QLabel*> labels) {
    auto* texts = new QWidget(owner);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    for (auto* label : labels) {
      label->setParent(texts);
      label->setAlignment(Qt::AlignHCenter);
      column->addWidget(label, 0, Qt::AlignHCenter);
    }
    ownerColumn->addWidget(texts, 0, Qt::AlignHCenter);
    return texts;
  };
  // Takes the member pointer by reference and fills it, so the call must come before that member
  // is used as a parent. In each block below it is therefore the first statement.
  const auto stateColumn = [&](QWidget*& state) {
    state = new QWidget(parent);
    auto* column = new QVBoxLayout(state);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    recordingColumn_->addWidget(state, 0, Qt::AlignHCenter);
    return column;
  };

  // Recording: the stop button, then the remaining and target times once the start is known.
  {
    auto* column = stateColumn(recordingState_);
    stopButton_ = circleButton(QStringLiteral("transcribe.clip.stop"), QStringLiteral("stop.fill"),
                               76, 24, currentAccentColor(), Qt::white, recordingState_);
    connect(stopButton_, &QAbstractButton::clicked, this, [this] { stopRecording(); });
    column->addWidget(stopButton_, 0, Qt::AlignHCenter);
    remainingTarget_ = digitsLabel({}, 12, QFont::Bold, review_look::secondaryText(), parent);
    remainingTarget_->setObjectName(QStringLiteral("transcribe.clip.remainingTarget"));
    autoStop_ = review_look::textLabel(
        localizedString(QStringLiteral("transcribe.clip.recording.auto_stop")), 11, QFont::Medium,
        review_look::secondaryText(), parent);
    recordingTimes_ = centredTexts(recordingState_, column, {remainingTarget_, autoStop_});
  }

  // A clip held: play, its texts and the trash.
  {
    auto* column = stateColumn(clipState_);
    auto* row = new QWidget(clipState_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(14);
    playButton_ =
        circleButton(QStringLiteral("transcribe.clip.playRecording"), QStringLiteral("play.fill"),
                     56, 20, currentAccentColor(), Qt::white, row);
    connect(playButton_, &QAbstractButton::clicked, this, [this] {
      // Dereferencing an empty optional is undefined, so the handler tests it even though the
      // button is shown only with a clip.
      if (!model_->recordedAudioURL) return;
      playback_.toggleAudioArtifact(
          model_->recordedAudioURL->toLocalFile(),
          localizedString(QStringLiteral("transcribe.clip.recorded_clip")), false);
      // Asks for the symbol at once instead of relying on the player's signals to bring the change
      // from play to pause.
      refresh();
    });
    layout->addWidget(playButton_);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    completeLabel_ = review_look::textLabel(
        localizedString(QStringLiteral("transcribe.clip.recording.complete")), 14, QFont::Bold,
        review_look::primaryText(), row);
    texts->addWidget(completeLabel_);
    durationLabel_ =
        review_look::textLabel({}, 12, QFont::DemiBold, review_look::secondaryText(), row);
    durationLabel_->setObjectName(QStringLiteral("transcribe.clip.recordedDuration"));
    texts->addWidget(durationLabel_);
    layout->addLayout(texts);
    trashButton_ =
        circleButton(QStringLiteral("transcribe.clip.deleteRecording"), QStringLiteral("trash"), 34,
                     15, currentInk(0.05), review_look::secondaryText(), row, QFont::DemiBold);
    OndaraHoverEffect::apply(*trashButton_, {OndaraHoverShape::circle(), 0.05, 0.12, 1.0, 0.12});
    connect(trashButton_, &QAbstractButton::clicked, this, [this] {
      if (!model_->recordedAudioURL) return;
      // The deletion goes through the model, which holds the address and the duration; refresh()
      // then shows the idle controls if no clip is left.
      model_->deleteRecordedClip(*model_->recordedAudioURL);
      refresh();
    });
    layout->addWidget(trashButton_);
    column->addWidget(row, 0, Qt::AlignHCenter);
  }

  // Idle: the record button and its texts.
  {
    auto* column = stateColumn(idleState_);
    recordButton_ =
        circleButton(QStringLiteral("transcribe.clip.record"), QStringLiteral("mic.fill"), 76, 24,
                     currentAccentColor(), Qt::white, idleState_);
    connect(recordButton_, &QAbstractButton::clicked, this, [this] { startRecording(); });
    column->addWidget(recordButton_, 0, Qt::AlignHCenter);
    clickLabel_ =
        review_look::textLabel(localizedString(QStringLiteral("transcribe.clip.recording.click")),
                               13, QFont::Bold, review_look::secondaryText(), parent);
    targetAutoStop_ =
        review_look::textLabel({}, 11, QFont::Medium, review_look::secondaryText(), parent);
    centredTexts(idleState_, column, {clickLabel_, targetAutoStop_});
  }
}

void TranscriptClipModificationSheet::updateRecordingControls() {
  const auto& state = viewModel_.state();
  const bool rerecord = model_->selectedMode == Mode::rerecord;
  // Recording comes before a held clip, and a held clip before idle. If an earlier clip is still
  // held when a new recording starts, only the stop button is shown; in the other two modes none
  // of the three states is.
  const bool recording = rerecord && state.isRecordingTranscriptClip;
  const auto clip = model_->recordedAudioURL;
  const bool holding = rerecord && !recording && clip.has_value();
  recordingState_->setVisible(recording);
  clipState_->setVisible(holding);
  idleState_->setVisible(rerecord && !recording && !holding);

  // Painted buttons carry fixed colours in their look, so accent and inks are written again on
  // each refresh. The look is read first to keep the size, symbol and padding.
  const auto setColors = [](PaintedButton* button, const QColor& fill, const QColor& foreground) {
    PaintedButton::Look look = button->look();
    look.fill = fill;
    look.foreground = foreground;
    button->setLook(look);
  };
  setColors(stopButton_, currentAccentColor(), Qt::white);
  setColors(recordButton_, currentAccentColor(), Qt::white);
  setColors(trashButton_, currentInk(0.05), review_look::secondaryText());
  {
    PaintedButton::Look look = playButton_->look();
    look.fill = currentAccentColor();
    // The symbol is taken from the player and not from a flag of the sheet, so it is right even
    // when the clip ended or was paused from another place. Without a clip the test stops before
    // the optional is read.
    look.systemImage = clip && playback_.isPlayingAudioArtifact(clip->toLocalFile())
                           ? QStringLiteral("pause.fill")
                           : QStringLiteral("play.fill");
    playButton_->setLook(look);
  }
  for (QLabel* label :
       {remainingTarget_, autoStop_, durationLabel_, clickLabel_, targetAutoStop_}) {
    setTextColor(*label, review_look::secondaryText());
  }
  setTextColor(*completeLabel_, review_look::primaryText());

  // The start time can be missing while the recording flag is already set. Then the stop button
  // stands alone until the time is known.
  recordingTimes_->setVisible(state.transcriptClipRecordingStartedAt.has_value());
  // Fills the time now, so a new recording does not show an empty or old text until the first tick
  // of the timer.
  updateRemainingTime();
  durationLabel_->setVisible(model_->recordedDuration.has_value());
  if (model_->recordedDuration) {
    durationLabel_->setText(
        localizedFormat(QStringLiteral("format.duration_seconds_short"),
                        numberText(*model_->recordedDuration, interfaceLocale())));
  }
  targetAutoStop_->setText(
      localizedFormat(QStringLiteral("transcribe.clip.recording.target_auto_stop"),
                      formatShortSeconds(model_->segmentLength())));
}

// Serves both the timer and the refresh. The remaining time is worked out from the current UTC
// time on each call and not counted down, so late or missed ticks do not add up to an error.
// Without a start time the old text stays, in a group that is then hidden.
void TranscriptClipModificationSheet::updateRemainingTime() {
  if (!viewModel_.state().transcriptClipRecordingStartedAt) return;
  remainingTarget_->setText(localizedFormat(
      QStringLiteral("transcribe.clip.recording.remaining_target"),
      formatShortSeconds(model_->recordingRemaining(QDateTime::currentDateTimeUtc())),
      formatShortSeconds(model_->recordingTarget())));
}

void TranscriptClipModificationSheet::buildFooter() {
  // Names the button, adds it to the row in call order and returns it as a QAbstractButton. The
  // name is what footerButton() searches for; the lost concrete type is why updateFooter() has to
  // cast before it changes a title.
  const auto add = [this](QAbstractButton* widget, const QString& name) {
    widget->setObjectName(name);
    footerRow_->addWidget(widget);
    return widget;
  };
  cancel_ = add(new AppModalCompactActionControl(
                    QStringLiteral("transcribe.action.cancel"), ModalActionRole::secondary,
                    [this] { close(); }, footer_),
                QStringLiteral("transcribe.clip.cancel"));
  restore_ = add(new AppModalCompactActionControl(
                     QStringLiteral("transcribe.action.clear"), ModalActionRole::secondary,
                     [this] {
                       // The model is put back before close(), because the sheet may not exist
                       // once the owner has been asked to dismiss it.
                       model_->restoreOriginalState();
                       close();
                     },
                     footer_),
                 QStringLiteral("transcribe.clip.restore"));
  defaultCut_ =
      add(new AppModalCompactActionControl(
              QStringLiteral("transcribe.clip.use_default_cut"), ModalActionRole::secondary,
              [this] {
                model_->removeClipDraft();
                close();
              },
              footer_),
          QStringLiteral("transcribe.clip.defaultCut"));
  // Separates the buttons that leave or undo from preview and apply, which are pushed to the far
  // end of the row.
  footerRow_->addStretch();

  PaintedButton::Look look;
  look.systemImage = QStringLiteral("play.fill");
  look.symbolPoints = 12;
  look.symbolWeight = QFont::Bold;
  // No rounded face ships with the application: the system font stands for the rounded design.
  look.titlePoints = 13;
  look.titleWeight = QFont::Bold;
  look.spacing = 8;
  look.horizontalPadding = 14;
  look.verticalPadding = 8;
  look.cornerRadius = 8;
  look.foreground = Qt::white;
  look.fill = currentAccentColor();
  look.stroke = Qt::transparent;
  preview_ = new PaintedButton(
      localizedString(QStringLiteral("transcribe.clip.preview_modification")), look, footer_);
  OndaraHoverEffect::apply(*preview_, {OndaraHoverShape::rounded(8), 0.03, 0.1, 1.0, 0.12});
  connect(preview_, &QAbstractButton::clicked, this, [this] { previewModification(); });
  // The running repair: the 16 × 12 animated bars, 8 before the title.
  previewGlyph_ = new OndaraAnimatedWaveformGlyph({Qt::white, 16, 12, 4, 2, 2, 5.8}, preview_);
  previewGlyph_->setObjectName(QStringLiteral("transcribe.clip.previewGlyph"));
  // The bars are a child of the button outside any layout, so updateFooter() both shows and places
  // them.
  previewGlyph_->hide();
  add(preview_, QStringLiteral("transcribe.clip.preview"));

  apply_ = add(new AppModalCompactActionControl(
                   QStringLiteral("transcribe.action.apply"), ModalActionRole::primary,
                   [this] { applyTapped(); }, footer_),
               QStringLiteral("transcribe.clip.apply"));
}

void TranscriptClipModificationSheet::updateFooter() {
  const auto& model = *model_;
  const bool splicing = viewModel_.state().isApplyingTranscriptMediaSplice;
  const bool textMode = model.selectedMode == Mode::text;
  restore_->setVisible(model.hasTextModeRestoreState());
  // The cast is valid because buildFooter() creates restore_ as a modal control. Only the title
  // changes with the mode; the click restores the original state in either case.
  static_cast<ModalControlBase*>(restore_)->setTitleKey(
      textMode ? QStringLiteral("transcribe.action.clear")
               : QStringLiteral("transcribe.clip.restore_original_state"));
  // Offered just outside text mode, and only once a draft has been applied, as there is otherwise
  // no clip draft to remove.
  defaultCut_->setVisible(model.hasAppliedDraft() && !textMode);

  preview_->setVisible(!textMode);
  const bool enabled = model.canPreview() && !splicing;
  PaintedButton::Look look = preview_->look();
  look.fill = currentAccentColor();
  look.opacity = enabled ? 1.0 : 0.55;
  look.systemImage = splicing ? QString() : QStringLiteral("play.fill");
  // While a splice runs the play symbol is removed and 24 are kept free before the title: 16 for
  // the bars and 8 for the gap. The button's text thus does not run under the bars.
  look.leadingReserve = splicing ? 16 + 8 : 0;
  preview_->setLook(look);
  preview_->setEnabled(enabled);
  previewGlyph_->setVisible(splicing);
  // Comes after setLook(), since the size hint depends on the look. The bars are 12 high, so a
  // button 36 high places them at y = (36 - 12) / 2 = 12, with the horizontal padding of 14 as x.
  if (splicing)
    previewGlyph_->move(look.horizontalPadding, (preview_->sizeHint().height() - 12) / 2);

  const bool applied = model.isCurrentModeApplied();
  static_cast<ModalControlBase*>(apply_)->setTitleKey(
      applied ? QStringLiteral("transcribe.clip.applied")
              : QStringLiteral("transcribe.action.apply"));
  // The applied state belongs to the current mode, so switching to another mode can make the
  // button usable again. During a splice it stays off whatever the mode.
  apply_->setEnabled(!splicing && !applied && model.canApply());
}

// Makes the dialog match the model's flag, which alone decides whether it is open. When flag and
// dialog already agree nothing happens, so it can be called on each refresh without opening a
// second one.
void TranscriptClipModificationSheet::syncConfirmation() {
  if (model_->showingTextApplyConfirmation && !confirmation_) {
    QDialog* dialog =
        makeSheetDialog(window(), QStringLiteral("transcribe.clip.textApplyConfirmation"));
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new AppModalCard(520, 280, dialog);
    outer->addWidget(card);
    if (card->layout() == nullptr) new QVBoxLayout(card);
    auto* content = new QWidget(card);
    card->layout()->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);
    auto* top = new QHBoxLayout();
    top->setSpacing(12);
    auto* icon = new RoundedBox(withOpacity(currentAccentColor(), 0.12), 8, content);
    icon->setFixedSize(34, 34);
    auto* glyph = new QLabel(icon);
    glyph->setPixmap(symbolPixmap(QStringLiteral("pencil.and.outline"), 18, currentAccentColor(),
                                  QFont::DemiBold));
    // Centres the 18 symbol in the 34 box: (34 - 18) / 2 = 8 on each side.
    glyph->setGeometry(8, 8, 18, 18);
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(6);
    // No rounded face ships with the application: the system font stands for the rounded design.
    auto* heading = review_look::textLabel(
        localizedString(QStringLiteral("transcribe.timeline.edit_line.title")), 18, QFont::Bold,
        title(), content);
    texts->addWidget(heading);
    // The longer warning is chosen when there are row edits that applying the text would discard.
    // The choice is made when the dialog opens and is not repeated while it is shown.
    auto* message = review_look::textLabel(
        localizedString(model_->hasRowEditsToDiscard()
                            ? QStringLiteral("transcribe.clip.edit_line.confirm_body.with_marks")
                            : QStringLiteral("transcribe.clip.edit_line.confirm_body")),
        13, QFont::Medium, body(), content);
    texts->addWidget(message);
    // The confirmation takes the inks and accent of a new appearance while it is shown.
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, dialog,
            [icon, glyph, heading, message] {
              // The symbol is a finished picture in the old accent, so it has to be drawn again
              // and not merely recoloured. The connection has the dialog as its context and ends
              // with it, as do the captured children.
              icon->setColors(withOpacity(currentAccentColor(), 0.12));
              glyph->setPixmap(symbolPixmap(QStringLiteral("pencil.and.outline"), 18,
                                            currentAccentColor(), QFont::DemiBold));
              setTextColor(*heading, title());
              setTextColor(*message, body());
            });
    top->addLayout(texts, 1);
    top->addWidget(new AppModalDismissControl([this] { hideTextApplyConfirmation(); }, content), 0,
                   Qt::AlignTop);
    column->addLayout(top);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    auto* cancel = new AppModalActionButton(
        QStringLiteral("transcribe.action.cancel"), ModalActionRole::secondary,
        [this] { hideTextApplyConfirmation(); }, content);
    cancel->setObjectName(QStringLiteral("transcribe.clip.confirm.cancel"));
    auto* apply = new AppModalActionButton(
        QStringLiteral("transcribe.action.apply"), ModalActionRole::primary,
        [this] { confirmTextApply(); }, content);
    apply->setObjectName(QStringLiteral("transcribe.clip.confirm.apply"));
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    column->addLayout(buttons);
    // Escape rejects a QDialog without touching the two buttons. The flag is cleared here as well;
    // otherwise it would stay raised while confirmation_ still pointed to the hidden dialog, and
    // no later sync would show or remove it.
    connect(dialog, &QDialog::rejected, this, [this] {
      if (model_->showingTextApplyConfirmation) hideTextApplyConfirmation();
    });
    // Stored before show(), so a sync set off while the dialog appears finds it and does not
    // create another.
    confirmation_ = dialog;
    dialog->show();
  } else if (!model_->showingTextApplyConfirmation && confirmation_) {
    // The member is cleared before hide(), so anything that hiding sets off already finds no open
    // dialog. The deletion is put off with deleteLater() because this often runs inside the click
    // of a button that belongs to the dialog.
    QDialog* closing = confirmation_;
    confirmation_.clear();
    closing->hide();
    closing->deleteLater();
  }
}

}  // namespace ondara::app
