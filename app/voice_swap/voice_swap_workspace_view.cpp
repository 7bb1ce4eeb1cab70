/*
 * Draws the voice conversion screen from the view model's state and decides how much of it to
 * redraw when something changes. Becoming active builds the sections and asks for the history
 * once; leaving hides them, and state changes are then only noted until the next activation. While
 * active, a state change is compared with the snapshot taken at the last drawing: a difference in
 * progress alone updates the progress display in place, and other differences in what is shown
 * rebuild the sections. Player signals skip that comparison and refresh the play buttons only.
 * Widgets are found again by object name, so a rebuild must strip the names from the sections it
 * retires.
 */
#include "app/voice_swap/voice_swap_workspace_view.hpp"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <functional>

#include "app/speech_inspector/model_card_labels.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_swap/voice_swap_look.hpp"
#include "app/voice_swap/voice_swap_playback_buttons.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_swap/voice_swap_workspace_model.hpp"

namespace ondara::app {
namespace {

// The platform's green for an available model, else its orange, in the appearance shown.
QColor statusInk(bool available) {
  const bool light = currentSchemeIsLight();
  if (available) return light ? QColor(52, 199, 89) : QColor(48, 209, 88);
  return light ? QColor(255, 149, 0) : QColor(255, 159, 10);
}

// A text on a capsule of `fill`: the ends are half the label's height round at any size.
class CapsuleLabel final : public QLabel {
 public:
  CapsuleLabel(const QString& text, QColor fill, QWidget* parent)
      : QLabel(text, parent), fill_(std::move(fill)) {
    // QLabel guesses the format by default, so without this a text that looks like markup would be
    // rendered as rich text.
    setTextFormat(Qt::PlainText);
  }

 protected:
  // The capsule is painted first and the label's text over it. The inner block ends the painter
  // before the base class opens its own, because Qt allows only one active painter on a widget at
  // a time.
  void paintEvent(QPaintEvent* event) override {
    {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.fillPath(capsulePath(QRectF(rect())), fill_);
    }
    QLabel::paintEvent(event);
  }

 private:
  QColor fill_;
};

// A free function with parameters by value: the coroutine keeps its own copies of the URL and the
// callbacks, so they outlast the caller while the file is measured. The guarded pointer tells
// afterwards whether the view still exists.
QCoro::Task<void> probe(QPointer<VoiceSwapWorkspaceView> view,
                        std::function<QCoro::Task<std::optional<double>>(QString)> measure,
                        QUrl url, std::function<void(const QUrl&, std::optional<double>)> deliver) {
  // Awaited by name: GCC 12 may destroy the temporaries of an awaiting expression twice.
  QCoro::Task<std::optional<double>> measured = measure(url.toLocalFile());
  const std::optional<double> seconds = co_await measured;
  if (view) deliver(url, seconds);
}

}  // namespace

// The environment's clock is dereferenced during construction and must not be null. Nothing is
// drawn here; the first activation builds the content, so content_ stays null until then.
VoiceSwapWorkspaceView::VoiceSwapWorkspaceView(core::AppViewModel& viewModel,
                                               VoiceSwapWorkspaceInputs inputs,
                                               VoiceSwapWorkspaceServices services,
                                               VoiceScreenEnvironment environment, QWidget* parent)
    : WorkspacePage(viewModel, WithoutDraft{}, parent),
      viewModel_(core::viewModelPart<core::VoiceSwapWorkspaceModel>(viewModel)),
      inputs_(std::move(inputs)),
      services_(std::move(services)),
      environment_(environment),
      smoothing_(environment.clock->wallNow()) {
  setObjectName(QStringLiteral("VoiceSwapWorkspaceView"));
  // Seeded from the present state so that the first change signal is compared with real values. A
  // screen created in the middle of a conversion at 0.4 would otherwise take the next signal for a
  // start and reset the smoothing.
  wasConverting_ = viewModel_.state().isVoiceConverting;
  lastProgress_ = viewModel_.state().voiceSwapJobProgress;
  connect(&viewModel_, &core::AppViewModelBase::stateChanged, this, [this] { stateDidChange(); });
  // The shared player's changes redraw the play buttons alone.
  connect(&viewModel_.playbackSession(), &core::PlaybackSessionModel::playbackStateChanged, this,
          [this] {
            if (isActive()) refreshPlayback();
          });
  connect(&viewModel_.playbackSession(), &core::PlaybackSessionModel::currentPlaybackSourceChanged,
          this, [this] {
            if (isActive()) refreshPlayback();
          });
  // The sections' inks are set when they are built; shown again on activation anyway.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
    if (isActive()) rebuild();
  });
  // Leaving keeps the widgets and only hides them. Changes that arrive meanwhile are not drawn, so
  // coming back has to rebuild before anything is shown again.
  connect(this, &WorkspacePage::activeChanged, this, [this](bool active) {
    if (!active) {
      // Leaving cancels a history request still waiting; it is not made again.
      historyRequest_.cancel();
      // The counter moves on here, in the destructor and in a rebuild without a running
      // conversion: the points where no progress is on display.
      ++tickGeneration_;
      if (content_) content_->hide();
      return;
    }
    rebuild();
    requestHistoryOnce();
  });
}

VoiceSwapWorkspaceView::~VoiceSwapWorkspaceView() { ++tickGeneration_; }

QList<core::TTSModelOption> VoiceSwapWorkspaceView::conversionModels() const {
  QList<core::TTSModelOption> models;
  for (const core::TTSModelOption& model : viewModel_.state().models) {
    if (model.task == core::ModelLibraryTask::voiceSwap) models.push_back(model);
  }
  return models;
}

std::optional<core::TTSModelOption> VoiceSwapWorkspaceView::conversionModel() const {
  return viewModel_.voiceSwapConversionModel();
}

// Returns a copy. A selected id that matches none of the present voices, such as one removed
// since, counts as no target.
std::optional<core::VoiceAsset> VoiceSwapWorkspaceView::targetAsset() const {
  for (const core::VoiceAsset& voice : viewModel_.state().voiceAssets) {
    if (voice.id() == viewModel_.state().selectedVoiceSwapVoiceAssetID) return voice;
  }
  return std::nullopt;
}

// Gathers the facts afresh from the state on each call and stores nothing. The result is also part
// of the drawing snapshot, so a changed fact leads to a rebuild.
VoiceSwapReadiness VoiceSwapWorkspaceView::readiness() const {
  const core::SidecarDisplayState& state = viewModel_.state();
  VoiceSwapReadiness r;
  r.hasSource = state.selectedVoiceSwapAudioURL.has_value();
  r.hasTarget = targetAsset().has_value();
  r.targetHasReferenceFile = viewModel_.selectedVoiceSwapTargetSupportsWaveformPath();
  r.model = conversionModel();
  // Needs r.model, so it must follow the line that sets it.
  r.selectedVariant = selectedConversionVariant(r.model, state.selectedVoiceSwapModelVariantRef);
  // A selected variant decides in place of its model: with the model available but the chosen
  // variant not, the result is false. The model's own status counts only when no variant is
  // selected, and without a model the result is false.
  r.isReady =
      r.model && (r.selectedVariant ? r.selectedVariant->status == core::ModelStatus::available
                                    : r.model->status == core::ModelStatus::available);
  r.isConverting = state.isVoiceConverting;
  std::optional<QString> capability;
  if (r.model && r.model->runtimeManagement) capability = r.model->runtimeManagement->capabilityID;
  if (services_.runtimeInstallJob) {
    // A queued or paused install counts as active just like a running one. The lookup is made with
    // an empty capability too, when the model names none.
    if (const auto job = services_.runtimeInstallJob(capability)) {
      r.runtimeInstallActive = job->status == core::JobStatus::queued ||
                               job->status == core::JobStatus::processing ||
                               job->status == core::JobStatus::paused;
    }
  }
  return r;
}

// Runs on each state change in a fixed order: feed the smoothing, remember the values, then draw.
// The smoothing has to come first because it compares the new values with those remembered from
// the previous change.
void VoiceSwapWorkspaceView::stateDidChange() {
  const core::SidecarDisplayState& state = viewModel_.state();
  const bool converting = state.isVoiceConverting;
  const std::optional<double> progress = state.voiceSwapJobProgress;
  // The smoothing is fed only while the screen is active.
  if (isActive()) {
    const QDateTime now = environment_.clock->wallNow();
    // Only the step from idle to converting resets the smoothing; the end of a conversion leaves
    // it as it is.
    if (converting != wasConverting_ && converting) {
      resetConversionProgressSmoothing(smoothing_, progress, now);
    }
    // No progress reads as 0: none turning into 0 (or back) is no change and keeps the anchor.
    if (progress.value_or(0) != lastProgress_.value_or(0)) {
      updateConversionProgressSmoothing(smoothing_, progress.value_or(0), now,
                                        conversionProgressStageSpan());
    }
  }
  // Remembered on an inactive screen too, so a start or a step that happened while it was hidden
  // is not taken for a new one after the return.
  wasConverting_ = converting;
  lastProgress_ = progress;
  if (!isActive()) return;
  // Goes before the drawing, so a newly chosen file has already dropped the previous file's length
  // when the sections are built.
  probeSourceDuration();
  // The check also passes when nothing on display has changed, as with a download of another
  // model. Its success guarantees that shown_ holds a value, which the next line relies on.
  if (!onlyProgressChanged()) return rebuild();
  shown_->state.voiceSwapJobProgress = progress;
  showProgress();
}

// Copies only the fields this screen draws; the others keep their defaults and so compare equal. A
// section that starts to use another state field needs it added here, or a change of that field
// will not redraw the screen.
core::SidecarDisplayState VoiceSwapWorkspaceView::shownState() const {
  const core::SidecarDisplayState& state = viewModel_.state();
  core::SidecarDisplayState shown;
  const std::optional<core::TTSModelOption> conversion = conversionModel();
  for (const core::TTSModelOption& model : state.models) {
    // Keeps the voice swap models and also the model in use, whatever its task, since the model
    // row draws that one.
    if (model.task != core::ModelLibraryTask::voiceSwap &&
        (!conversion || model.id != conversion->id))
      continue;
    // A download's progress shows elsewhere; its end shows here through the model's status.
    core::TTSModelOption entry = model;
    entry.download.reset();
    shown.models.push_back(std::move(entry));
  }
  shown.voiceAssets = state.voiceAssets;
  shown.selectedVoiceSwapAudioURL = state.selectedVoiceSwapAudioURL;
  shown.selectedVoiceSwapAudioDisplayName = state.selectedVoiceSwapAudioDisplayName;
  shown.selectedVoiceSwapModelID = state.selectedVoiceSwapModelID;
  shown.selectedVoiceSwapModelVariantRef = state.selectedVoiceSwapModelVariantRef;
  shown.selectedVoiceSwapVoiceAssetID = state.selectedVoiceSwapVoiceAssetID;
  shown.isVoiceConverting = state.isVoiceConverting;
  shown.lastVoiceSwap = state.lastVoiceSwap;
  shown.recentVoiceSwaps = state.recentVoiceSwaps;
  shown.voiceSwapJobProgress = state.voiceSwapJobProgress;
  return shown;
}

// The values are matched to the members of ShownInputs by position, so both orders must agree.
VoiceSwapWorkspaceView::ShownInputs VoiceSwapWorkspaceView::currentInputs() const {
  return {shownState(), readiness(), currentColorScheme(), currentAccentColor(),
          currentAppLanguage()};
}

bool VoiceSwapWorkspaceView::onlyProgressChanged() const {
  // Before the first drawing there is nothing to update in place, and false sends the caller to
  // rebuild.
  if (!content_ || !shown_) return false;
  ShownInputs now = currentInputs();
  // Evens out the progress so the comparison ignores it: with 0.40 drawn and 0.55 now, both sides
  // read 0.40 and only other differences count.
  now.state.voiceSwapJobProgress = shown_->state.voiceSwapJobProgress;
  return now.state == shown_->state && now.readiness == shown_->readiness &&
         now.scheme == shown_->scheme && now.accent == shown_->accent &&
         now.language == shown_->language;
}

void VoiceSwapWorkspaceView::requestHistoryOnce() {
  // A missing service leaves the flag unset. Otherwise the flag is set before the request starts,
  // so a second activation during the wait does not start another.
  if (hasRequestedHistory_ || !services_.refreshVoiceSwapHistory) return;
  hasRequestedHistory_ = true;
  // Passes true for silenceErrors; the returned success value is not used.
  historyRequest_.start([refresh = services_.refreshVoiceSwapHistory](
                            core::CancelToken token) -> QCoro::Task<void> {
    // Awaited by name: GCC 12 may destroy the temporaries of an awaiting expression twice.
    QCoro::Task<bool> request = refresh(true, std::move(token));
    co_await request;
  });
}

void VoiceSwapWorkspaceView::probeSourceDuration() {
  const std::optional<QUrl> url = viewModel_.state().selectedVoiceSwapAudioURL;
  // State changes are frequent and mostly leave the source alone. This keeps one file from being
  // measured again, also while its first measurement is still running or after it gave no length.
  if (url == probedURL_) return;
  probedURL_ = url;
  sourceDuration_.reset();
  if (!url || !services_.audioDuration) return;
  QPointer<VoiceSwapWorkspaceView> self(this);
  startDetached(probe(
      self, services_.audioDuration, *url,
      [self](const QUrl& probed, std::optional<double> seconds) {
        // Drops a late answer. If file A is chosen and then file B, the length of A arrives when
        // probedURL_ is already B and must not be shown for B.
        if (!self || self->probedURL_ != probed) return;
        self->sourceDuration_ = seconds;
        // The detail line alone changes.
        if (!self->content_) return;
        // Looked up at delivery because a rebuild may have replaced the label during the
        // measurement. Retired sections have lost their names, so this finds the current one.
        if (auto* detail = self->content_->findChild<QLabel*>(QStringLiteral("sourceDetail"))) {
          detail->setText(voiceSwapSourceDetailLine(probed, seconds));
        }
      }));
}

// Updates the existing buttons instead of rebuilding, so the scroll offsets, the focus and the
// widget under the pointer stay as they are.
void VoiceSwapWorkspaceView::refreshPlayback() {
  if (!content_) return;
  for (auto* button : content_->findChildren<VoiceSwapPlaybackButton*>()) button->refresh();
}

void VoiceSwapWorkspaceView::buildFrame() {
  content_ = new QWidget(this);
  body().addWidget(content_);
  row_ = new QHBoxLayout(content_);
  row_->setContentsMargins(0, 0, 0, 14);
  row_->setSpacing(18);
  // Created without colours: each rebuild sets them, so the kept panel follows a change of
  // appearance.
  leftPanel_ = new SwapPanel(20, QColor(), QColor(), content_);
  auto* leftLayout = new QVBoxLayout(leftPanel_);
  leftLayout->setContentsMargins(16, 14, 16, 14);
  leftScroll_ = new QScrollArea(leftPanel_);
  leftScroll_->setObjectName(QStringLiteral("conversionScroll"));
  // Lets the column follow the width of the viewport, which suits the horizontal scroll bar being
  // switched off below.
  leftScroll_->setWidgetResizable(true);
  leftScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  leftScroll_->viewport()->setAutoFillBackground(false);
  leftScroll_->setFrameShape(QFrame::NoFrame);
  auto* column = new QWidget(leftScroll_);
  leftStack_ = new QVBoxLayout(column);
  leftStack_->setContentsMargins(0, 0, 0, 10);
  leftStack_->setSpacing(22);
  // This stretch stays the last item for the life of the frame. It pushes the sections to the top,
  // and rebuild inserts before it and never removes it.
  leftStack_->addStretch(1);
  leftScroll_->setWidget(column);
  // The scroll area fills the widget it is given; the panel shows through instead.
  column->setAutoFillBackground(false);
  leftLayout->addWidget(leftScroll_);
  row_->addWidget(leftPanel_, 1);
}

void VoiceSwapWorkspaceView::rebuild() {
  // The recent list keeps its built rows and its offset across a rebuild: arming a remove
  // control far down the list must leave that control under the pointer.
  const qsizetype keepBuilt = recentBuilt_;
  // Read while the old list still exists, since it is retired further down.
  if (recentScroll_) recentOffset_ = recentScroll_->verticalScrollBar()->value();
  if (!content_) buildFrame();
  // The focused control is found again by its name in the new sections.
  QString focusName;
  QWidget* focused = QApplication::focusWidget();
  if (focused && content_->isAncestorOf(focused)) {
    // The name has to be taken before the loop below clears it.
    focusName = focused->objectName();
    // Cleared first: a focused widget that hides passes the focus on, and the scroll area would
    // scroll to the next one.
    focused->clearFocus();
  }
  // The old sections go on a later turn: one of their buttons may be the sender. They leave the
  // layouts now, so the column is laid out once, with the new ones, and keeps its offset.
  for (QWidget* section : std::as_const(sections_)) {
    if (!section) continue;
    section->hide();
    if (QLayout* layout = section->parentWidget() ? section->parentWidget()->layout() : nullptr) {
      layout->removeWidget(section);
    }
    // The old widgets live on until the event loop deletes them. With their names cleared, a
    // lookup by name meets only the new ones.
    section->setObjectName(QString());
    for (QObject* child : section->findChildren<QObject*>()) child->setObjectName(QString());
    section->deleteLater();
  }
  sections_.clear();
  // Stops at one item to spare the trailing stretch. After the sections have left, the stack holds
  // the cards layout and the stretch, so one pass takes the layout and the count of 1 ends the
  // loop.
  while (QLayoutItem* item = leftStack_->count() > 1 ? leftStack_->takeAt(0) : nullptr) {
    delete item;  // the cards row's layout; its widgets went above
  }
  // Both are plain pointers into the retired progress panel and would dangle once it is deleted.
  percent_ = nullptr;
  bar_ = nullptr;
  // From here on, later state changes are measured against this snapshot.
  shown_ = currentInputs();
  leftPanel_->setColors(
      currentSchemeIsLight() ? withOpacity(Qt::white, 0.82) : withOpacity(currentInk(), 0.03),
      withOpacity(currentInk(), 0.08));
  QWidget* column = leftScroll_->widget();
  // The insertion index, which keeps the new sections in order ahead of the stretch: model row 0,
  // cards 1, action block 2, then the progress panel or result card 3.
  int at = 0;
  const auto add = [&](QWidget* section, Qt::Alignment alignment = {}) {
    sections_.push_back(section);
    leftStack_->insertWidget(at++, section, 0, alignment);
  };
  add(modelRow(column));
  auto* cards = new QHBoxLayout();
  cards->setSpacing(8);
  QWidget* source = sourceCard(column);
  // The widgets of the cards row are listed one by one because they sit in a nested layout;
  // anything missing from sections_ would survive the next rebuild.
  sections_.push_back(source);
  cards->addWidget(source, 1);
  // The connector: a faint 24 x 2 capsule with the arrow over it, 18 points from the leading edge.
  auto* connector = new QLabel(column);
  connector->setObjectName(QStringLiteral("connector"));
  connector->setFixedSize(42, 24);
  paintSwapPicture(*connector, [](QPainter& painter) {
    // Centres the 24 x 2 capsule in the 42 x 24 label: (42 - 24) / 2 = 9 and (24 - 2) / 2 = 11.
    painter.fillPath(capsulePath(QRectF(9, 11, 24, 2)), withOpacity(currentAccentColor(), 0.18));
    // The arrow is 16 points semibold.
    const int side = designPixelSize(16);
    // Centres the arrow vertically at any pixel size; a side of 16 gives y = 4.
    painter.drawPixmap(QPoint(18, (24 - side) / 2),
                       symbolPixmap(QStringLiteral("arrow.right"), side,
                                    withOpacity(currentAccentColor(), 0.9), QFont::DemiBold));
  });
  sections_.push_back(connector);
  cards->addWidget(connector, 0, Qt::AlignVCenter);
  QWidget* target = targetCard(column);
  sections_.push_back(target);
  cards->addWidget(target, 1);
  leftStack_->insertLayout(at++, cards);
  add(actionBlock(column), Qt::AlignHCenter);
  const core::SidecarDisplayState& state = viewModel_.state();
  if (state.isVoiceConverting) {
    // At most 780 wide and centred: the panel takes the room first, the spacers on both sides
    // share what it leaves.
    auto* centred = new QWidget(column);
    auto* centre = new QHBoxLayout(centred);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->setSpacing(0);
    centre->addStretch(0);
    QWidget* panel = progressPanel(centred);
    // Lets the panel grow in width while its vertical policy stays as it was set.
    panel->setSizePolicy(QSizePolicy::Expanding, panel->sizePolicy().verticalPolicy());
    centre->addWidget(panel, 1);
    centre->addStretch(0);
    add(centred);
    tick();
  } else {
    ++tickGeneration_;
    // An earlier result is drawn only while no conversion runs, so the card and the progress panel
    // never appear together.
    if (state.lastVoiceSwap) add(resultCard(column));
  }
  // Children created under a visible parent start hidden, and the layouts would show them only on
  // a later turn of the event loop.
  for (QWidget* section : std::as_const(sections_)) section->show();
  auto* right = recentColumn(content_);
  right->setFixedWidth(360);
  // The recent column sits outside the left stack but is listed too, so the next rebuild retires
  // it with the rest.
  sections_.push_back(right);
  row_->addWidget(right);
  // Asks for at least as many rows as before: with 40 built earlier and only a few now, the list
  // could be too short for the kept offset.
  extendRecentRows(keepBuilt);
  content_->show();
  if (!focusName.isEmpty()) {
    // A control that has no counterpart in the new sections simply loses the focus.
    if (auto* again = content_->findChild<QWidget*>(focusName))
      again->setFocus(Qt::OtherFocusReason);
  }
}

QWidget* VoiceSwapWorkspaceView::modelRow(QWidget* parent) {
  auto* host = new QWidget(parent);
  auto* row = new QHBoxLayout(host);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  auto* label = new QHBoxLayout();
  label->setSpacing(6);
  auto* icon = new QLabel(host);
  icon->setPixmap(symbolPixmap(QStringLiteral("cube"), designPixelSize(12),
                               tones::secondaryText(currentColorScheme()), QFont::DemiBold));
  label->addWidget(icon);
  label->addWidget(swapText(localizedString(QStringLiteral("voice_swap.field.model")), 12,
                            QFont::DemiBold, tones::secondaryText(currentColorScheme()), host));
  row->addLayout(label);
  const std::optional<core::TTSModelOption> model = conversionModel();
  row->addWidget(swapText(
      model ? model->displayName : QStringLiteral("Chatterbox Voice Conversion"), 14,
      QFont::DemiBold, withOpacity(currentInk(), 0.96), host, QStringLiteral("modelName")));
  // The variant determines both the badge's status and which size chip is drawn as selected.
  const std::optional<core::ModelVariant> selected =
      selectedConversionVariant(model, viewModel_.state().selectedVoiceSwapModelVariantRef);
  const std::optional<core::ModelStatus> status = voiceSwapModelRowStatus(model, selected);
  // An empty status compares unequal to available, so a missing model gets the orange ink.
  const QColor statusColor = statusInk(status == core::ModelStatus::available);
  auto* badge = new CapsuleLabel(localizedString(modelStatusKey(status)),
                                 withOpacity(statusColor, 0.16), host);
  badge->setObjectName(QStringLiteral("statusBadge"));
  badge->setFont(kitFont(badge->font(), 11, QFont::DemiBold));
  setTextColor(*badge, statusColor);
  badge->setContentsMargins(10, 5, 10, 5);
  row->addWidget(badge);
  // With fewer than two variants there is nothing to choose, and the size chips are left out.
  if (model && model->variants.size() >= 2) {
    auto* sizes = new QHBoxLayout();
    sizes->setSpacing(8);
    row->addLayout(sizes);
    sizes->addWidget(swapText(localizedString(QStringLiteral("voice_swap.field.size")), 11,
                              QFont::DemiBold, tones::secondaryText(currentColorScheme()), host));
    for (const core::ModelVariant& variant : model->variants) {
      const bool isSelected = selected && selected->modelRef == variant.modelRef;
      SymbolButtonLook look;
      look.text = variant.displayName;
      // Selection outranks availability here: a selected variant that is not available still has
      // white text on the accent colour, and only its dot shows orange.
      look.foreground = isSelected ? QColor(Qt::white)
                        : variant.status != core::ModelStatus::available
                            ? tones::secondaryText(currentColorScheme())
                            : withOpacity(currentInk(), 0.88);
      look.fill = isSelected ? currentAccentColor() : withOpacity(currentInk(), 0.05);
      look.outline =
          isSelected ? withOpacity(currentAccentColor(), 0.95) : withOpacity(currentInk(), 0.08);
      look.dotColor = statusInk(variant.status == core::ModelStatus::available);
      look.spacing = 7;
      look.shape = OndaraHoverShape::capsule();
      look.fontPoints = 10;
      look.weight = QFont::DemiBold;
      look.horizontalInset = 11;
      look.verticalInset = 6;
      // Copied for the click handler, because the variant belongs to a local copy of the model
      // that is gone when this function returns.
      const QString ref = variant.modelRef;
      auto* sizeChip = new SymbolButton(
          look,
          [this, ref] {
            if (services_.selectVoiceSwapModelVariant) services_.selectVoiceSwapModelVariant(ref);
          },
          host, HoverEffectStyle{OndaraHoverShape::capsule(), 0.04, 0.12, 1.0, 0.12});
      // Unique for each variant, which lets a rebuild give the focus back to the same size chip.
      sizeChip->setObjectName(QStringLiteral("size:") + ref);
      sizeChip->setCheckable(true);
      sizeChip->setChecked(isSelected);
      sizes->addWidget(sizeChip);
    }
  }
  row->addStretch(1);
  return host;
}

// Also null before the first activation, when no content has been built.
SymbolButton* VoiceSwapWorkspaceView::control(const QString& name) const {
  return content_ ? content_->findChild<SymbolButton*>(name) : nullptr;
}

QString VoiceSwapWorkspaceView::hintText() const {
  auto* hint = content_ ? content_->findChild<QLabel*>(QStringLiteral("hint")) : nullptr;
  return hint ? hint->text() : QString();
}

// Tests that the panel exists, not that it is visible: the answer stays true after the screen is
// left in the middle of a conversion, since the content is then only hidden.
bool VoiceSwapWorkspaceView::isProgressPanelShown() const {
  return content_ && content_->findChild<QWidget*>(QStringLiteral("progressPanel"));
}

bool VoiceSwapWorkspaceView::isResultCardShown() const {
  return content_ && content_->findChild<QWidget*>(QStringLiteral("resultCard"));
}

QString VoiceSwapWorkspaceView::resultCaption() const {
  auto* caption =
      content_ ? content_->findChild<QLabel*>(QStringLiteral("resultCaption")) : nullptr;
  return caption ? caption->text() : QString();
}

}  // namespace ondara::app
