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
#include <QStyleHints>
#include <QVBoxLayout>
#include <cmath>

#include "app/speech_inspector/model_card_labels.hpp"
#include "app/ui_kit/color_dot.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "app/voice_common/flow_layout.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_library/voice_library_sources.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_swap/voice_swap_workspace_model.hpp"

namespace ondara::app {
namespace {

using core::VoiceSwapHistoryEntry;

QLabel* swapText(const QString& value, double points, QFont::Weight weight, const QColor& color,
                 QWidget* parent, const QString& name = {}) {
  auto* label = plainTextLabel(value, parent, false);
  label->setFont(kitFont(label->font(), points, weight));
  setTextColor(*label, color);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

// A rounded panel painted with a fill and an outline.
class Panel final : public QFrame {
 public:
  // With a valid `fillEnd` the fill runs from `fill` at the top-leading corner to it at the
  // bottom-trailing one.
  Panel(double radius, QColor fill, QColor stroke, QWidget* parent, QColor fillEnd = {})
      : QFrame(parent),
        radius_(radius),
        fill_(std::move(fill)),
        stroke_(std::move(stroke)),
        fillEnd_(std::move(fillEnd)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!fillEnd_.isValid()) {
      paintRoundedSurface(painter, QRectF(rect()), radius_, fill_, stroke_);
      return;
    }
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QLinearGradient gradient(rtl ? area.topRight() : area.topLeft(),
                             rtl ? area.bottomLeft() : area.bottomRight());
    gradient.setColorAt(0, fill_);
    gradient.setColorAt(1, fillEnd_);
    const QPainterPath shape = continuousRoundedRect(area, radius_);
    painter.fillPath(shape, gradient);
    painter.strokePath(shape, QPen(stroke_, 1.0));
  }

 private:
  double radius_;
  QColor fill_;
  QColor stroke_;
  QColor fillEnd_;
};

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
    setTextFormat(Qt::PlainText);
  }

 protected:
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

// A recent conversion's panel, and the empty list's: a shell panel with a faint soft shadow.
AppShellPanel* recentPanel(QWidget* parent) {
  const bool light = currentSchemeIsLight();
  PanelStyle style{.cornerRadius = 18,
                   .fill = light ? withOpacity(Qt::white, 0.82) : withOpacity(currentInk(), 0.03),
                   .strokeOpacity = 0.08,
                   .shadowOpacity = light ? 0.025 : 0.14,
                   .shadowRadius = 10,
                   .shadowYOffset = 4};
  return new AppShellPanel(style, parent);
}

// The 18-point progress bar: track, gradient fill at least 18 wide, the dot above 4 %.
class ProgressTrack final : public QWidget {
 public:
  explicit ProgressTrack(QWidget* parent) : QWidget(parent) { setFixedHeight(18); }
  void setValue(double percent) {
    percent_ = percent;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The fill grows from the leading edge.
    if (layoutDirection() == Qt::RightToLeft) {
      painter.translate(width(), 0);
      painter.scale(-1, 1);
    }
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintRoundedSurface(painter, track, 9, withOpacity(currentInk(), 0.05),
                        withOpacity(currentInk(), 0.08));
    const double width = std::max(percent_ / 100.0 * track.width(), 18.0);
    QLinearGradient gradient(track.topLeft(), track.topRight());
    const AppThemePalette palette = AppearanceContext::shared().themePalette();
    gradient.setColorAt(0, palette.accent);
    gradient.setColorAt(1, palette.accentDeep);
    painter.fillPath(capsulePath(QRectF(track.left(), track.top(), width, track.height())),
                     gradient);
    if (percent_ > 4) {
      const QPointF centre(track.left() + width - 6 - 5, track.center().y());
      painter.fillPath(circlePath(QRectF(centre - QPointF(5, 5), QSizeF(10, 10))), Qt::white);
    }
  }

 private:
  double percent_ = 0;
};

// The target voice's avatar: a 60-point circle of the accent at 0.14 (0.28 in the dark) with
// "person.fill" in the accent (white at 0.88 in the dark).
// A 60-point circle in the accent's tint with a 22-point symbol: the target voice's avatar and
// the source file's badge.
class AccentSymbolCircle final : public QWidget {
 public:
  AccentSymbolCircle(const QString& symbol, QWidget* parent) : QWidget(parent) {
    setFixedSize(60, 60);
    setProperty("symbol", symbol);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool light = currentSchemeIsLight();
    const QColor accent = currentAccentColor();
    painter.fillPath(circlePath(QRectF(rect())), withOpacity(accent, light ? 0.14 : 0.28));
    // The symbol is 22 points semibold.
    const int side = designPixelSize(22);
    const QPixmap glyph =
        symbolPixmap(property("symbol").toString(), side,
                     light ? accent : withOpacity(Qt::white, 0.88), QFont::DemiBold);
    painter.drawPixmap(QPoint((width() - side) / 2, (height() - side) / 2), glyph);
  }
};

// A fact of the target voice: its label in the secondary style, a 3-point dot and the value.
QWidget* targetVoiceDetailRow(const QString& labelKey, const QString& value, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("targetVoiceDetail"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(swapText(localizedString(labelKey), 11, QFont::DemiBold, currentMutedText(),
                             row, QStringLiteral("targetVoiceDetailLabel")));
  auto* dot = new ColorDot(withOpacity(currentInk(), 0.18), 3, row);
  dot->setObjectName(QStringLiteral("targetVoiceDetailDot"));
  layout->addWidget(dot, 0, Qt::AlignVCenter);
  layout->addWidget(swapText(value, 11, QFont::DemiBold, withOpacity(currentInk(), 0.92), row,
                             QStringLiteral("targetVoiceDetailValue")));
  return row;
}

SymbolButtonLook chipLook(const QString& symbol, const QString& title, bool accentChip) {
  SymbolButtonLook look;
  look.symbol = symbol;
  look.text = title;
  look.foreground = accentChip ? currentAccentColor()
                               : (currentSchemeIsLight() ? withOpacity(Qt::black, 0.7)
                                                         : withOpacity(currentInk(), 0.66));
  look.fill = accentChip ? withOpacity(currentAccentColor(), 0.14)
                         : (currentSchemeIsLight() ? withOpacity(Qt::black, 0.045)
                                                   : withOpacity(currentInk(), 0.04));
  look.outline = Qt::transparent;
  look.shape = OndaraHoverShape::rounded(8);
  look.fontPoints = 11;
  look.symbolPoints = 10;
  look.horizontalInset = 10;
  look.verticalInset = 7;
  look.spacing = 5;
  return look;
}

QLabel* swapChip(const QString& value, bool accentChip, QWidget* parent) {
  auto* label = plainTextLabel(value, parent, false);
  label->setFont(kitFont(label->font(), 10, QFont::Bold));
  const SymbolButtonLook look = chipLook({}, value, accentChip);
  // The screen is built again at each change of look, so the colours are fixed ones.
  setContinuousSurface(*label, 8, look.fill, Qt::transparent);
  label->setStyleSheet(QStringLiteral("QLabel { color: %1; padding: 5px 8px; }")
                           .arg(styleSheetColor(look.foreground)));
  return label;
}

SymbolButtonLook playLook(bool playing, const QString& playKey, const QString& pauseKey) {
  SymbolButtonLook look;
  look.symbol = playing ? QStringLiteral("pause.circle.fill") : QStringLiteral("play.circle.fill");
  look.text = localizedString(playing ? pauseKey : playKey);
  look.foreground = playing ? currentAccentColor()
                            : (currentSchemeIsLight() ? withOpacity(Qt::black, 0.86)
                                                      : withOpacity(currentInk(), 0.96));
  look.fill = withOpacity(currentAccentColor(), currentSchemeIsLight() ? 0.05 : 0.08);
  look.outline =
      withOpacity(currentAccentColor(),
                  currentSchemeIsLight() ? (playing ? 0.24 : 0.10) : (playing ? 0.34 : 0.14));
  look.shape = OndaraHoverShape::rounded(14);
  look.fontPoints = 14;
  look.weight = QFont::DemiBold;
  look.symbolPoints = 16;
  look.symbolWeight = QFont::DemiBold;
  look.spacing = 9;
  look.minimumWidth = 192;
  look.minimumHeight = 44;
  return look;
}

// Sets `label`'s picture to what `draw` paints on a transparent canvas of the label's size.
void paintInto(QLabel& label, const std::function<void(QPainter&)>& draw) {
  const qreal ratio = label.devicePixelRatioF();
  QPixmap drawing(label.size() * ratio);
  drawing.setDevicePixelRatio(ratio);
  drawing.fill(Qt::transparent);
  {
    QPainter painter(&drawing);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
  }
  label.setPixmap(drawing);
}

// A play or pause symbol alone at `weight` on an accent circle, named for assistive technology by
// its texts.
SymbolButtonLook playCircleLook(bool playing, int side, double symbolPoints, QFont::Weight weight,
                                const QString& playKey, const QString& pauseKey) {
  SymbolButtonLook look =
      circleSymbolLook(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), weight,
                       Qt::white, currentAccentColor(), side);
  look.symbolPoints = symbolPoints;
  look.accessibleName = localizedString(playing ? pauseKey : playKey);
  return look;
}

// The frame both cards share: a header with the section title and, once something is chosen,
// the Change button; without a choice the dashed empty state fills the card.
struct CardFrame {
  Panel* card;
  QVBoxLayout* column;
};

CardFrame choiceCard(const QString& name, const QString& titleKey, const QString& titleSymbol,
                     const QString& symbol, bool hasChoice, const QString& emptyTitleKey,
                     const QString& emptyHintKey, const std::function<void()>& action,
                     QWidget* parent) {
  const bool light = currentSchemeIsLight();
  auto* card = new Panel(20, withOpacity(Qt::white, light ? 0.72 : 0.06),
                         withOpacity(Qt::white, light ? 0.8 : 0.12), parent,
                         withOpacity(Qt::white, light ? 0.46 : 0.02));
  card->setObjectName(name + QStringLiteral("Card"));
  card->setMinimumHeight(248);
  auto* frame = new QVBoxLayout(card);
  frame->setContentsMargins(18, 18, 18, 18);
  frame->setSpacing(16);
  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  auto* titleIcon = new QLabel(card);
  titleIcon->setObjectName(QStringLiteral("cardSymbol"));
  titleIcon->setProperty("symbol", titleSymbol);
  titleIcon->setPixmap(
      symbolPixmap(titleSymbol, designPixelSize(12), currentMutedText(), QFont::DemiBold));
  header->addWidget(titleIcon);
  header->addWidget(swapText(localizedString(titleKey), 14, QFont::DemiBold, currentInk(), card));
  header->addStretch(1);
  header->addSpacing(12);
  SymbolButtonLook look;
  look.symbol = symbol;
  look.foreground = currentAccentColor();
  look.fill = Qt::transparent;
  look.outline = Qt::transparent;
  if (hasChoice) {
    look.text = localizedString(QStringLiteral("voice_swap.action.change"));
    look.fontPoints = 11;
    look.weight = QFont::DemiBold;
    look.symbolPoints = 11;
    look.symbolWeight = QFont::DemiBold;
    // A plain label with no surface: the whole of it takes presses.
    look.pressesWholeRect = true;
    look.horizontalInset = 4;
    look.verticalInset = 2;
    auto* change = new SymbolButton(look, action, card);
    change->setObjectName(QStringLiteral("change:") + name);
    header->addWidget(change);
  }
  frame->addLayout(header);
  // The content is a stack of its own, closer than the header's.
  auto* column = new QVBoxLayout();
  column->setSpacing(14);
  frame->addLayout(column, 1);
  if (!hasChoice) {
    // The dashed empty state: a circle with the symbol over the title and the subtitle.
    SymbolButtonLook emptyLook;
    emptyLook.fill = withOpacity(currentInk(), 0.03);
    emptyLook.outline = withOpacity(currentAccentColor(), 0.5);
    emptyLook.dashedOutline = true;
    emptyLook.shape = OndaraHoverShape::rounded(14);
    emptyLook.minimumHeight = 176;
    auto* empty = new SymbolButton(emptyLook, action, card);
    empty->setObjectName(QStringLiteral("empty:") + name);
    empty->setAccessibleName(localizedString(emptyTitleKey));
    auto* stack = new QVBoxLayout(empty);
    stack->setContentsMargins(12, 16, 12, 16);
    stack->setSpacing(12);
    stack->addStretch(1);
    QPixmap circle(72 * empty->devicePixelRatio(), 72 * empty->devicePixelRatio());
    circle.setDevicePixelRatio(empty->devicePixelRatio());
    circle.fill(Qt::transparent);
    {
      QPainter painter(&circle);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.fillPath(circlePath(QRectF(0, 0, 72, 72)), withOpacity(currentInk(), 0.05));
      // The symbol is 24 points medium.
      const int side = designPixelSize(24);
      painter.drawPixmap(
          QPoint((72 - side) / 2, (72 - side) / 2),
          symbolPixmap(symbol, side, withOpacity(currentInk(), 0.55), QFont::Medium));
    }
    auto* icon = new QLabel(empty);
    icon->setPixmap(circle);
    stack->addWidget(icon, 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    auto* title = swapText(localizedString(emptyTitleKey), 14, QFont::DemiBold, currentInk(), empty,
                           QStringLiteral("emptyTitle"));
    title->setAlignment(Qt::AlignHCenter);
    texts->addWidget(title);
    auto* subtitle =
        swapText(localizedString(emptyHintKey), 11, QFont::Medium,
                 tones::mutedText(currentColorScheme()), empty, QStringLiteral("emptySubtitle"));
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    stack->addLayout(texts);
    stack->addStretch(1);
    for (QWidget* child : empty->findChildren<QWidget*>()) {
      child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    column->addWidget(empty);
  }
  return {card, column};
}

QCoro::Task<void> probe(QPointer<VoiceSwapWorkspaceView> view,
                        std::function<QCoro::Task<std::optional<double>>(QString)> measure,
                        QUrl url, std::function<void(const QUrl&, std::optional<double>)> deliver) {
  // Awaited by name: GCC 12 may destroy the temporaries of an awaiting expression twice.
  QCoro::Task<std::optional<double>> measured = measure(url.toLocalFile());
  const std::optional<double> seconds = co_await measured;
  if (view) deliver(url, seconds);
}

}  // namespace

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
  wasConverting_ = viewModel_.state().isVoiceConverting;
  lastProgress_ = viewModel_.state().voiceSwapJobProgress;
  connect(&viewModel_, &core::AppViewModelBase::stateChanged, this, [this] { stateDidChange(); });
  connect(&viewModel_.playbackSession(), &core::PlaybackSessionModel::playbackStateChanged, this,
          [this] {
            if (isActive()) rebuild();
          });
  connect(&viewModel_.playbackSession(), &core::PlaybackSessionModel::currentPlaybackSourceChanged,
          this, [this] {
            if (isActive()) rebuild();
          });
  // The sections' inks are set when they are built; shown again on activation anyway.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
    if (isActive()) rebuild();
  });
  connect(this, &WorkspacePage::activeChanged, this, [this](bool active) {
    if (!active) {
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

std::optional<core::VoiceAsset> VoiceSwapWorkspaceView::targetAsset() const {
  for (const core::VoiceAsset& voice : viewModel_.state().voiceAssets) {
    if (voice.id == viewModel_.state().selectedVoiceSwapVoiceAssetID) return voice;
  }
  return std::nullopt;
}

VoiceSwapReadiness VoiceSwapWorkspaceView::readiness() const {
  const core::SidecarDisplayState& state = viewModel_.state();
  VoiceSwapReadiness r;
  r.hasSource = state.selectedVoiceSwapAudioURL.has_value();
  r.hasTarget = targetAsset().has_value();
  r.targetHasReferenceFile = viewModel_.selectedVoiceSwapTargetSupportsWaveformPath();
  r.model = conversionModel();
  r.selectedVariant = selectedConversionVariant(r.model, state.selectedVoiceSwapModelVariantRef);
  r.isReady =
      r.model && (r.selectedVariant ? r.selectedVariant->status == core::ModelStatus::available
                                    : r.model->status == core::ModelStatus::available);
  r.isConverting = state.isVoiceConverting;
  std::optional<QString> capability;
  if (r.model && r.model->runtimeManagement) capability = r.model->runtimeManagement->capabilityID;
  if (services_.runtimeInstallJob) {
    if (const auto job = services_.runtimeInstallJob(capability)) {
      r.runtimeInstallActive = job->status == core::JobStatus::queued ||
                               job->status == core::JobStatus::processing ||
                               job->status == core::JobStatus::paused;
    }
  }
  return r;
}

double VoiceSwapWorkspaceView::conversionProgressStageSpan() const {
  return ondara::app::conversionProgressStageSpan(sourceDuration_);
}

double VoiceSwapWorkspaceView::displayedConversionProgress() const {
  return ondara::app::displayedConversionProgress(
      smoothing_, viewModel_.state().voiceSwapJobProgress, environment_.clock->wallNow(),
      conversionProgressStageSpan());
}

void VoiceSwapWorkspaceView::stateDidChange() {
  const core::SidecarDisplayState& state = viewModel_.state();
  const bool converting = state.isVoiceConverting;
  const std::optional<double> progress = state.voiceSwapJobProgress;
  // The smoothing is fed only while the screen is active.
  if (isActive()) {
    const QDateTime now = environment_.clock->wallNow();
    if (converting != wasConverting_ && converting) {
      resetConversionProgressSmoothing(smoothing_, progress, now);
    }
    // A progress appearing at 0 or going away is a change too: it re-anchors at 0.
    if (progress != lastProgress_) {
      updateConversionProgressSmoothing(smoothing_, progress.value_or(0), now,
                                        conversionProgressStageSpan());
    }
  }
  wasConverting_ = converting;
  lastProgress_ = progress;
  if (!isActive()) return;
  probeSourceDuration();
  if (!onlyProgressChanged()) return rebuild();
  shown_->state.voiceSwapJobProgress = progress;
  showProgress();
}

core::SidecarDisplayState VoiceSwapWorkspaceView::shownState() const {
  const core::SidecarDisplayState& state = viewModel_.state();
  core::SidecarDisplayState shown;
  const std::optional<core::TTSModelOption> conversion = conversionModel();
  for (const core::TTSModelOption& model : state.models) {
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

VoiceSwapWorkspaceView::ShownInputs VoiceSwapWorkspaceView::currentInputs() const {
  return {shownState(), readiness(), currentColorScheme(), currentAccentColor(),
          currentAppLanguage()};
}

bool VoiceSwapWorkspaceView::onlyProgressChanged() const {
  if (!content_ || !shown_) return false;
  ShownInputs now = currentInputs();
  now.state.voiceSwapJobProgress = shown_->state.voiceSwapJobProgress;
  return now.state == shown_->state && now.readiness == shown_->readiness &&
         now.scheme == shown_->scheme && now.accent == shown_->accent &&
         now.language == shown_->language;
}

void VoiceSwapWorkspaceView::showProgress() {
  if (!percent_) return;
  const double p = displayedConversionProgress();
  percent_->setText(QString::number(std::lround(p)) + QLatin1Char('%'));
  static_cast<ProgressTrack*>(bar_)->setValue(p);
}

void VoiceSwapWorkspaceView::requestHistoryOnce() {
  if (hasRequestedHistory_ || !services_.refreshVoiceSwapHistory) return;
  hasRequestedHistory_ = true;
  startDetached(services_.refreshVoiceSwapHistory(true));
}

void VoiceSwapWorkspaceView::probeSourceDuration() {
  const std::optional<QUrl> url = viewModel_.state().selectedVoiceSwapAudioURL;
  if (url == probedURL_) return;
  probedURL_ = url;
  sourceDuration_.reset();
  if (!url || !services_.audioDuration) return;
  QPointer<VoiceSwapWorkspaceView> self(this);
  startDetached(probe(self, services_.audioDuration, *url,
                      [self](const QUrl& probed, std::optional<double> seconds) {
                        if (!self || self->probedURL_ != probed) return;
                        self->sourceDuration_ = seconds;
                        if (self->isActive()) self->rebuild();
                      }));
}

void VoiceSwapWorkspaceView::tick() {
  // Four times a second while the progress panel shows, on the core clock.
  const std::uint64_t generation = ++tickGeneration_;
  QPointer<VoiceSwapWorkspaceView> self(this);
  [](QPointer<VoiceSwapWorkspaceView> view, core::Clock& clock,
     std::uint64_t number) -> QCoro::Task<void> {
    while (view && view->tickGeneration_ == number) {
      co_await clock.sleep(std::chrono::milliseconds(250));
      if (!view || view->tickGeneration_ != number || !view->percent_) co_return;
      view->showProgress();
    }
  }(self, *environment_.clock, generation);
}

void VoiceSwapWorkspaceView::rebuild() {
  // The recent list keeps its built rows and its offset across a rebuild: arming a remove
  // control far down the list must leave that control under the pointer.
  const qsizetype keepBuilt = recentBuilt_;
  if (recentScroll_) recentOffset_ = recentScroll_->verticalScrollBar()->value();
  // The old content goes on a later turn: one of its buttons may be the sender.
  if (content_) {
    content_->hide();
    for (QObject* child : content_->findChildren<QObject*>()) child->setObjectName(QString());
    content_->deleteLater();
  }
  percent_ = nullptr;
  bar_ = nullptr;
  shown_ = currentInputs();
  content_ = new QWidget(this);
  body().addWidget(content_);
  auto* row = new QHBoxLayout(content_);
  row->setContentsMargins(0, 0, 0, 14);
  row->setSpacing(18);

  auto* leftPanel = new Panel(
      20, currentSchemeIsLight() ? withOpacity(Qt::white, 0.82) : withOpacity(currentInk(), 0.03),
      withOpacity(currentInk(), 0.08), content_);
  auto* leftLayout = new QVBoxLayout(leftPanel);
  leftLayout->setContentsMargins(16, 14, 16, 14);
  auto* scroll = new QScrollArea(leftPanel);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* column = new QWidget(scroll);
  auto* stack = new QVBoxLayout(column);
  stack->setContentsMargins(0, 0, 0, 10);
  stack->setSpacing(22);
  stack->addWidget(modelRow(column));
  auto* cards = new QHBoxLayout();
  cards->setSpacing(8);
  cards->addWidget(sourceCard(column), 1);
  // The connector: a faint 24 x 2 capsule with the arrow over it, 18 points from the leading edge.
  auto* connector = new QLabel(column);
  connector->setObjectName(QStringLiteral("connector"));
  connector->setFixedSize(42, 24);
  paintInto(*connector, [](QPainter& painter) {
    painter.fillPath(capsulePath(QRectF(9, 11, 24, 2)), withOpacity(currentAccentColor(), 0.18));
    // The arrow is 16 points semibold.
    const int side = designPixelSize(16);
    painter.drawPixmap(QPoint(18, (24 - side) / 2),
                       symbolPixmap(QStringLiteral("arrow.right"), side,
                                    withOpacity(currentAccentColor(), 0.9), QFont::DemiBold));
  });
  cards->addWidget(connector, 0, Qt::AlignVCenter);
  cards->addWidget(targetCard(column), 1);
  stack->addLayout(cards);
  stack->addWidget(actionBlock(column), 0, Qt::AlignHCenter);
  const core::SidecarDisplayState& state = viewModel_.state();
  if (state.isVoiceConverting) {
    stack->addWidget(progressPanel(column));
    tick();
  } else {
    ++tickGeneration_;
    if (state.lastVoiceSwap) stack->addWidget(resultCard(column));
  }
  stack->addStretch(1);
  scroll->setWidget(column);
  // The scroll area fills the widget it is given; the panel shows through instead.
  column->setAutoFillBackground(false);
  leftLayout->addWidget(scroll);
  row->addWidget(leftPanel, 1);
  auto* right = recentColumn(content_);
  right->setFixedWidth(360);
  row->addWidget(right);
  extendRecentRows(keepBuilt);
  content_->show();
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
                               tones::mutedText(currentColorScheme()), QFont::DemiBold));
  label->addWidget(icon);
  label->addWidget(swapText(localizedString(QStringLiteral("voice_swap.field.model")), 12,
                            QFont::DemiBold, tones::mutedText(currentColorScheme()), host));
  row->addLayout(label);
  const std::optional<core::TTSModelOption> model = conversionModel();
  row->addWidget(swapText(
      model ? model->displayName : QStringLiteral("Chatterbox Voice Conversion"), 14,
      QFont::DemiBold, withOpacity(currentInk(), 0.96), host, QStringLiteral("modelName")));
  const std::optional<core::ModelVariant> selected =
      selectedConversionVariant(model, viewModel_.state().selectedVoiceSwapModelVariantRef);
  const std::optional<core::ModelStatus> status = voiceSwapModelRowStatus(model, selected);
  const QColor statusColor = statusInk(status == core::ModelStatus::available);
  auto* badge = new CapsuleLabel(localizedString(modelStatusKey(status)),
                                 withOpacity(statusColor, 0.16), host);
  badge->setObjectName(QStringLiteral("statusBadge"));
  badge->setFont(kitFont(badge->font(), 11, QFont::DemiBold));
  setTextColor(*badge, statusColor);
  badge->setContentsMargins(10, 5, 10, 5);
  row->addWidget(badge);
  if (model && model->variants.size() >= 2) {
    auto* sizes = new QHBoxLayout();
    sizes->setSpacing(8);
    row->addLayout(sizes);
    sizes->addWidget(swapText(localizedString(QStringLiteral("voice_swap.field.size")), 11,
                              QFont::DemiBold, tones::mutedText(currentColorScheme()), host));
    for (const core::ModelVariant& variant : model->variants) {
      const bool isSelected = selected && selected->modelRef == variant.modelRef;
      SymbolButtonLook look;
      look.text = variant.displayName;
      look.foreground = isSelected ? QColor(Qt::white)
                        : variant.status != core::ModelStatus::available
                            ? tones::mutedText(currentColorScheme())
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
      const QString ref = variant.modelRef;
      auto* sizeChip = new SymbolButton(
          look,
          [this, ref] {
            if (services_.selectVoiceSwapModelVariant) services_.selectVoiceSwapModelVariant(ref);
          },
          host, HoverEffectStyle{OndaraHoverShape::capsule(), 0.04, 0.12, 1.0, 0.12});
      sizeChip->setObjectName(QStringLiteral("size:") + ref);
      sizeChip->setCheckable(true);
      sizeChip->setChecked(isSelected);
      sizes->addWidget(sizeChip);
    }
  }
  row->addStretch(1);
  return host;
}

QWidget* VoiceSwapWorkspaceView::sourceCard(QWidget* parent) {
  const core::SidecarDisplayState& state = viewModel_.state();
  const auto [card, column] = choiceCard(
      QStringLiteral("source"), QStringLiteral("voice_swap.section.source_audio"),
      QStringLiteral("waveform"),
      state.selectedVoiceSwapAudioURL ? QStringLiteral("folder.badge.plus")
                                      : QStringLiteral("plus"),
      state.selectedVoiceSwapAudioURL.has_value(), QStringLiteral("voice_swap.action.import_audio"),
      QStringLiteral("voice_swap.subtitle.source_audio_clip"),
      [this] {
        if (services_.chooseAudioForVoiceSwap) services_.chooseAudioForVoiceSwap();
      },
      parent);
  if (!state.selectedVoiceSwapAudioURL) return card;
  const QUrl url = *state.selectedVoiceSwapAudioURL;
  auto* details = new QHBoxLayout();
  details->setContentsMargins(6, 4, 6, 0);
  details->setSpacing(12);
  auto* badge = new AccentSymbolCircle(QStringLiteral("waveform"), card);
  badge->setObjectName(QStringLiteral("sourceBadge"));
  details->addWidget(badge);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(6);
  auto* title =
      new ElidingLabel(voiceSwapSourceTitle(state.selectedVoiceSwapAudioDisplayName, url), card);
  title->setObjectName(QStringLiteral("sourceTitle"));
  title->setFont(kitFont(title->font(), 14, QFont::DemiBold));
  setTextColor(*title, tones::strongText(currentColorScheme()));
  title->setMaximumLineCount(2);
  title->setMinimumWidth(40);
  texts->addWidget(title);
  texts->addWidget(swapText(voiceSwapSourceDetailLine(url, sourceDuration_), 11, QFont::Medium,
                            tones::mutedText(currentColorScheme()), card,
                            QStringLiteral("sourceDetail")));
  details->addLayout(texts, 1);
  column->addLayout(details);
  const bool playing = services_.isPreviewingSelectedVoiceSwapAudio &&
                       services_.isPreviewingSelectedVoiceSwapAudio();
  auto* play = new SymbolButton(
      playLook(playing, QStringLiteral("voice_swap.action.play_audio"),
               QStringLiteral("voice_swap.action.pause_audio")),
      [this] {
        if (services_.toggleSelectedVoiceSwapAudioPreview) {
          services_.toggleSelectedVoiceSwapAudioPreview();
        }
      },
      card, HoverEffectStyle{OndaraHoverShape::rounded(14), 0.025, 0, 1.0, 0});
  play->setObjectName(QStringLiteral("sourcePlayback"));
  column->addWidget(play, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return card;
}

QWidget* VoiceSwapWorkspaceView::targetCard(QWidget* parent) {
  const std::optional<core::VoiceAsset> target = targetAsset();
  const auto [card, column] = choiceCard(
      QStringLiteral("target"), QStringLiteral("voice_swap.section.target_voice"),
      QStringLiteral("person.2.wave.2"), QStringLiteral("person.crop.circle.badge.plus"),
      target.has_value(), QStringLiteral("voice_swap.action.select_voice"),
      voiceSwapTargetVoiceAssets(viewModel_).isEmpty()
          ? QStringLiteral("voice_swap.status.no_managed_voice")
          : QStringLiteral("voice_swap.action.open_voice_library"),
      [this] {
        if (inputs_.openVoiceLibrary) inputs_.openVoiceLibrary();
      },
      parent);
  if (!target) return card;
  auto* head = new QHBoxLayout();
  head->setContentsMargins(6, 4, 6, 0);
  head->setSpacing(12);
  auto* avatar = new AccentSymbolCircle(QStringLiteral("person.fill"), card);
  avatar->setObjectName(QStringLiteral("targetAvatar"));
  head->addWidget(avatar);
  auto* name = new ElidingLabel(target->displayName, card);
  name->setObjectName(QStringLiteral("targetName"));
  name->setFont(kitFont(name->font(), 14, QFont::DemiBold));
  setTextColor(*name, withOpacity(currentInk(), 0.96));
  name->setMaximumLineCount(2);
  name->setMinimumWidth(40);
  head->addWidget(name, 1);
  const bool previewing =
      services_.isPlayingVoiceAssetPreview && services_.isPlayingVoiceAssetPreview(target->id);
  const QString id = target->id;
  auto* preview = new SymbolButton(
      playCircleLook(previewing, 36, 13, QFont::DemiBold,
                     QStringLiteral("voice_swap.action.play_audio"),
                     QStringLiteral("voice_swap.action.pause_audio")),
      [this, id] {
        if (services_.toggleVoiceAssetPreview) startDetached(services_.toggleVoiceAssetPreview(id));
      },
      card, circleHover());
  preview->setObjectName(QStringLiteral("targetPreview"));
  head->addWidget(preview);
  column->addLayout(head);
  // The facts and the tags: one stack, 12 apart.
  auto* details = new QVBoxLayout();
  details->setSpacing(12);
  column->addLayout(details);
  auto* facts = new QWidget(card);
  auto* flow = new SpacedFlowLayout(16, 8, facts);
  for (const TargetVoiceDetailRow& detail : targetVoiceDetailRows(*target)) {
    flow->addWidget(targetVoiceDetailRow(detail.labelKey, detail.value, facts));
  }
  details->addWidget(facts);
  const QList<QString> tags = targetVoiceTagChips(*target);
  if (!tags.isEmpty()) {
    auto* tagHost = new QWidget(card);
    auto* tagFlow = new SpacedFlowLayout(10, 10, tagHost);
    // The soft accent, at 0.95 of its opacity in the light appearance and 1.35 in the dark one.
    const QColor soft = AppearanceContext::shared().themePalette().accentSoft;
    const QColor tagFill = withOpacity(soft, currentSchemeIsLight() ? 0.95 : 1.35);
    for (const QString& tag : tags) {
      auto* chip = plainTextLabel(tag, tagHost, false);
      chip->setObjectName(QStringLiteral("targetTag"));
      chip->setFont(kitFont(chip->font(), 11, QFont::DemiBold));
      setContinuousSurface(*chip, 8, tagFill, Qt::transparent);
      chip->setStyleSheet(QStringLiteral("QLabel { color: %1; padding: 6px 11px; }")
                              .arg(styleSheetColor(currentAccentColor())));
      tagFlow->addWidget(chip);
    }
    details->addWidget(tagHost);
  }
  column->addStretch(1);
  return card;
}

QWidget* VoiceSwapWorkspaceView::actionBlock(QWidget* parent) {
  auto* host = new QWidget(parent);
  auto* column = new QVBoxLayout(host);
  column->setContentsMargins(0, 2, 0, 0);
  column->setSpacing(12);
  const VoiceSwapReadiness r = readiness();
  const bool start = canStartConversion(r);
  SymbolButtonLook look;
  const AppThemePalette palette = AppearanceContext::shared().themePalette();
  if (r.isConverting) {
    // The label is laid out inside the button: the animated glyph, the converting text, a
    // divider and the cancel part.
    look.foreground = currentSchemeIsLight() ? QColor(Qt::black) : QColor(Qt::white);
    look.fill = withOpacity(palette.accent, 0.14);
    look.fillEnd = withOpacity(currentInk(), 0.05);
  } else {
    look.symbol = QStringLiteral("arrow.left.arrow.right");
    // The label is 16 points semibold, its symbol with it.
    look.symbolWeight = QFont::DemiBold;
    look.text = localizedString(QStringLiteral("voice_swap.action.convert_voice"));
    look.foreground = start ? QColor(Qt::white) : withOpacity(currentInk(), 0.4);
    look.fill = start ? palette.accent : withOpacity(currentInk(), 0.04);
    if (start) look.fillEnd = palette.accentDeep;
  }
  look.outline = withOpacity(currentInk(), start ? 0.12 : 0.06);
  look.shape = OndaraHoverShape::rounded(14);
  look.fontPoints = 16;
  look.weight = QFont::DemiBold;
  look.spacing = 12;
  look.minimumWidth = 320;
  look.minimumHeight = 52;
  auto* convert = new SymbolButton(
      look, [this] { pressConvertButton(); }, host,
      HoverEffectStyle{OndaraHoverShape::rounded(14), 0.04, 0, 1.0, 0});
  convert->setObjectName(QStringLiteral("convert"));
  convert->setEnabled(convertButtonEnabled(r));
  if (r.isConverting) {
    const QString converting = localizedString(QStringLiteral("voice_swap.action.converting"));
    const QString cancel = localizedString(QStringLiteral("voice_swap.action.cancel"));
    auto* label = new QHBoxLayout(convert);
    label->setContentsMargins(16, 0, 16, 0);
    label->setSpacing(12);
    label->addStretch(1);
    OndaraAnimatedWaveformGlyph::Style glyphStyle;
    glyphStyle.tint = look.foreground;
    glyphStyle.width = 22;
    glyphStyle.height = 20;
    glyphStyle.barCount = 5;
    glyphStyle.barWidth = 2.6;
    glyphStyle.spacing = 2.6;
    glyphStyle.speed = 5.2;
    auto* glyph = new OndaraAnimatedWaveformGlyph(glyphStyle, convert);
    glyph->setObjectName(QStringLiteral("convertingGlyph"));
    label->addWidget(glyph);
    label->addWidget(swapText(converting, 16, QFont::DemiBold, look.foreground, convert));
    auto* divider = new QFrame(convert);
    divider->setFixedSize(1, 18);
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(styleSheetColor(withOpacity(look.foreground, 0.3))));
    label->addWidget(divider);
    auto* cross = new QLabel(convert);
    cross->setPixmap(symbolPixmap(QStringLiteral("xmark.circle.fill"), designPixelSize(14),
                                  look.foreground, QFont::Bold));
    label->addWidget(cross);
    label->addWidget(swapText(cancel, 14, QFont::Bold, look.foreground, convert,
                              QStringLiteral("convertCancel")));
    label->addStretch(1);
    for (QWidget* child : convert->findChildren<QWidget*>()) {
      child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    look.minimumWidth = std::max(320, label->sizeHint().width());
    look.accessibleName = converting + QLatin1Char(' ') + cancel;
    convert->setLook(look);
  }
  column->addWidget(convert, 0, Qt::AlignHCenter);
  switch (voiceSwapActionLine(r)) {
    case VoiceSwapActionLine::installingBadge: {
      auto* badge = new RuntimeInstallingStatusBadge(
          localizedString(QStringLiteral("model_library.status.installing_runtime")),
          currentAccentColor(), 132, host);
      badge->setObjectName(QStringLiteral("installingBadge"));
      column->addWidget(badge, 0, Qt::AlignHCenter);
      break;
    }
    case VoiceSwapActionLine::hint: {
      auto* hint = swapText(conversionHintText(r, localeIdentifier(currentAppLanguage())), 12,
                            QFont::DemiBold, tones::mutedText(currentColorScheme()), host,
                            QStringLiteral("hint"));
      auto* hintLine = new QVBoxLayout();
      hintLine->setSpacing(10);
      column->addLayout(hintLine);
      hintLine->addWidget(hint, 0, Qt::AlignHCenter);
      if (showsModelLibraryShortcut(r)) {
        SymbolButtonLook shortcut =
            chipLook(QStringLiteral("arrow.up.forward.app"),
                     localizedString(modelLibraryShortcutTitleKey(r)), false);
        shortcut.fontPoints = 13;
        shortcut.symbolPoints = 12;
        shortcut.symbolWeight = QFont::Bold;
        shortcut.spacing = 7;
        shortcut.horizontalInset = 12;
        shortcut.verticalInset = 8;
        shortcut.outline = withOpacity(currentInk(), 0.08);
        auto* button = new SymbolButton(
            shortcut,
            [this] {
              if (inputs_.openModelLibrary) inputs_.openModelLibrary();
            },
            host);
        button->setObjectName(QStringLiteral("modelLibraryShortcut"));
        hintLine->addWidget(button, 0, Qt::AlignHCenter);
      }
      break;
    }
    case VoiceSwapActionLine::none:
      break;
  }
  return host;
}

void VoiceSwapWorkspaceView::pressConvertButton() {
  const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         environment_.clock->now().time_since_epoch())
                         .count();
  switch (clickGate_.decide(viewModel_.state().isVoiceConverting, now,
                            QApplication::styleHints()->mouseDoubleClickInterval())) {
    case ConvertClickGate::Decision::start:
      if (canStartConversion(readiness()) && services_.convertSelectedAudioToVoice) {
        startDetached(services_.convertSelectedAudioToVoice());
      }
      return;
    case ConvertClickGate::Decision::cancel:
      if (services_.cancelVoiceSwap) startDetached(services_.cancelVoiceSwap());
      return;
    case ConvertClickGate::Decision::ignore:
      return;
  }
}

QWidget* VoiceSwapWorkspaceView::progressPanel(QWidget* parent) {
  PanelStyle style{.cornerRadius = 18,
                   .fill = withOpacity(Qt::white, currentSchemeIsLight() ? 0.7 : 0.04),
                   .strokeOpacity = 0.08,
                   .shadowOpacity = std::nullopt,
                   .shadowRadius = 14,
                   .shadowYOffset = 7};
  auto* panel = new AppShellPanel(style, parent);
  panel->setObjectName(QStringLiteral("progressPanel"));
  panel->setMaximumWidth(780);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);
  auto* row = new QHBoxLayout();
  row->setSpacing(12);
  row->addWidget(swapText(localizedString(QStringLiteral("voice_swap.status.converting")), 15,
                          QFont::DemiBold, tones::strongText(currentColorScheme()), panel));
  row->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  const double p = displayedConversionProgress();
  percent_ = swapText(QString::number(std::lround(p)) + QLatin1Char('%'), 15, QFont::Bold,
                      currentAccentColor(), panel, QStringLiteral("percent"));
  // Equal-width digits: Qt 6.4 offers no tabular-figures feature, so the percentage takes the
  // fixed-pitch face at the same size.
  QFont digits = percent_->font();
  digits.setFamilies({QStringLiteral("monospace")});
  digits.setStyleHint(QFont::Monospace);
  percent_->setFont(digits);
  row->addWidget(percent_);
  column->addLayout(row);
  auto* track = new ProgressTrack(panel);
  track->setValue(p);
  bar_ = track;
  column->addWidget(track);
  return panel;
}

QWidget* VoiceSwapWorkspaceView::resultCard(QWidget* parent) {
  auto* host = new QWidget(parent);
  host->setObjectName(QStringLiteral("resultCard"));
  auto* column = new QVBoxLayout(host);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);
  auto* panel = new Panel(20, withOpacity(Qt::white, currentSchemeIsLight() ? 0.5 : 0.03),
                          withOpacity(currentInk(), 0.06), host);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(14);
  const bool playing =
      services_.isPlayingLatestVoiceSwapResult && services_.isPlayingLatestVoiceSwapResult();
  SymbolButtonLook playResult = playLook(playing, QStringLiteral("voice_swap.action.play_result"),
                                         QStringLiteral("voice_swap.action.pause_result"));
  playResult.foreground = withOpacity(currentInk(), 0.95);
  playResult.fill = withOpacity(currentInk(), 0.05);
  playResult.outline = playing
                           ? withOpacity(currentAccentColor(), currentSchemeIsLight() ? 0.3 : 0.42)
                           : withOpacity(currentInk(), 0.08);
  playResult.minimumHeight = 48;
  playResult.spacing = 10;
  playResult.symbolPoints = 14;
  auto* play = new SymbolButton(
      playResult,
      [this] {
        if (services_.toggleLatestVoiceSwapResultPlayback)
          services_.toggleLatestVoiceSwapResultPlayback();
      },
      panel, HoverEffectStyle{OndaraHoverShape::rounded(14), 0.035, 0.1, 1.0, 0.12});
  play->setObjectName(QStringLiteral("resultPlayback"));
  play->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  row->addWidget(play, 1);
  SymbolButtonLook exportLook = playResult;
  exportLook.symbol = QStringLiteral("square.and.arrow.down");
  exportLook.text = localizedString(QStringLiteral("voice_swap.action.export_audio"));
  exportLook.fill = withOpacity(currentAccentColor(), 0.08);
  exportLook.outline = withOpacity(currentAccentColor(), 0.4);
  exportLook.spacing = 10;
  exportLook.symbolPoints = 14;
  auto* exportButton = new SymbolButton(
      exportLook,
      [this] {
        if (services_.exportCurrentAudio) services_.exportCurrentAudio();
      },
      panel, HoverEffectStyle{OndaraHoverShape::rounded(14), 0.035, 0.1, 1.0, 0.12});
  exportButton->setObjectName(QStringLiteral("exportResult"));
  exportButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  row->addWidget(exportButton, 1);
  column->addWidget(panel);
  if (const auto caption = voiceSwapResultCaption(*viewModel_.state().lastVoiceSwap,
                                                  viewModel_.state().voiceAssets)) {
    column->addWidget(
        swapText(*caption, 13, QFont::DemiBold, tones::mutedText(currentColorScheme()), host,
                 QStringLiteral("resultCaption")),
        0, Qt::AlignHCenter);
  }
  return host;
}

QWidget* VoiceSwapWorkspaceView::recentColumn(QWidget* parent) {
  auto* host = new QWidget(parent);
  auto* column = new QVBoxLayout(host);
  column->setContentsMargins(0, 2, 0, 0);
  column->setSpacing(24);
  auto* header = new QHBoxLayout();
  header->setSpacing(0);
  auto* title = swapText(
      localizedString(QStringLiteral("voice_swap.section.recent_conversions")), 15, QFont::Bold,
      currentSchemeIsLight() ? withOpacity(Qt::black, 0.86) : withOpacity(currentInk(), 0.96), host,
      QStringLiteral("recentTitle"));
  title->setWordWrap(true);
  header->addWidget(title, 0, Qt::AlignTop);
  header->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  column->addLayout(header);
  auto* scroll = new QScrollArea(host);
  scroll->setObjectName(QStringLiteral("recentScroll"));
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget(scroll);
  list->setAutoFillBackground(false);
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(12);
  recentEntries_ = recentVoiceSwapsInOrder(viewModel_.state().recentVoiceSwaps);
  recentBuilt_ = 0;
  recentScroll_ = scroll;
  recentList_ = list;
  if (recentEntries_.isEmpty()) {
    auto* empty = recentPanel(list);
    empty->setObjectName(QStringLiteral("recentEmpty"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(18, 34, 18, 34);
    emptyColumn->setSpacing(12);
    // The symbol on a 48-point circle of the accent's tint, ringed by the accent.
    auto* icon = new QLabel(empty);
    icon->setObjectName(QStringLiteral("recentEmptySymbol"));
    icon->setFixedSize(48, 48);
    paintInto(*icon, [](QPainter& painter) {
      const QPainterPath circle = circlePath(QRectF(0.5, 0.5, 47, 47));
      painter.fillPath(circle, withOpacity(currentAccentColor(), 0.12));
      painter.strokePath(circle, QPen(currentAccentColor(), 1));
      const int side = designPixelSize(24);
      painter.drawPixmap(QPoint((48 - side) / 2, (48 - side) / 2),
                         symbolPixmap(QStringLiteral("waveform.badge.plus"), side,
                                      currentAccentColor(), QFont::DemiBold));
    });
    emptyColumn->addWidget(icon, 0, Qt::AlignHCenter);
    auto* message = swapText(localizedString(QStringLiteral("history.empty.voice_swap")), 13,
                             QFont::DemiBold, tones::mutedText(currentColorScheme()), empty,
                             QStringLiteral("recentEmptyMessage"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    emptyColumn->addWidget(message);
    rows->addWidget(empty);
  }
  rows->addStretch(1);
  scroll->setWidget(list);
  QScrollBar* bar = scroll->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, list, [this, scroll] {
    if (recentScroll_ == scroll) extendRecentRows();
  });
  connect(bar, &QScrollBar::rangeChanged, list, [this, scroll, bar](int, int maximum) {
    if (recentScroll_ != scroll) return;
    // The offset kept from before the rebuild, once the rows reach it again.
    if (recentOffset_) {
      bar->setValue(std::min(*recentOffset_, maximum));
      // Kept no longer once reached, or once every row is built (the list got shorter).
      if (maximum >= *recentOffset_ || recentBuilt_ >= recentEntries_.size()) recentOffset_.reset();
    }
    extendRecentRows();
  });
  column->addWidget(scroll, 1);
  return host;
}

void VoiceSwapWorkspaceView::extendRecentRows(qsizetype atLeast) {
  if (!recentScroll_ || !recentList_) return;
  auto* rows = qobject_cast<QVBoxLayout*>(recentList_->layout());
  const QScrollBar* bar = recentScroll_->verticalScrollBar();
  const bool nearEnd = bar->value() >= bar->maximum() - bar->pageStep();
  constexpr qsizetype kBatch = 8;
  qsizetype end = std::max(atLeast, recentBuilt_ == 0 || nearEnd ? recentBuilt_ + kBatch : 0);
  end = std::min(end, recentEntries_.size());
  while (recentBuilt_ < end) {
    rows->insertWidget(rows->count() - 1, recentRow(recentEntries_[recentBuilt_], recentList_));
    ++recentBuilt_;
  }
}

namespace {

// The remove control: leaving it while armed disarms.
class RemoveControl final : public SymbolButton {
 public:
  RemoveControl(SymbolButtonLook look, std::function<void()> action, std::function<void()> left,
                QWidget* parent)
      : SymbolButton(std::move(look), std::move(action), parent,
                     HoverEffectStyle{OndaraHoverShape::rounded(8), 0.035, 0.1, 1.0, 0.12}),
        left_(std::move(left)) {}

 protected:
  void leaveEvent(QEvent* event) override {
    SymbolButton::leaveEvent(event);
    // A control hidden by a rebuild under the pointer is told it was left: that is no leave.
    if (left_ && isVisible()) left_();
  }

 private:
  std::function<void()> left_;
};

}  // namespace

QWidget* VoiceSwapWorkspaceView::recentRow(const VoiceSwapHistoryEntry& entry, QWidget* parent) {
  auto* row = recentPanel(parent);
  row->setObjectName(QStringLiteral("recent:") + entry.id);
  auto* column = new QVBoxLayout(row);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  auto* top = new QHBoxLayout();
  top->setSpacing(12);
  const QString key = voiceSwapHistoryPlaybackKey(entry);
  const bool playing = services_.isPlayingAudioArtifact && services_.isPlayingAudioArtifact(key);
  auto* play = new SymbolButton(
      playCircleLook(playing, 28, 10, QFont::Bold, QStringLiteral("voice_swap.action.play_result"),
                     QStringLiteral("voice_swap.action.pause_result")),
      [this, entry] {
        if (services_.toggleVoiceSwapHistoryPlayback)
          services_.toggleVoiceSwapHistoryPlayback(entry);
      },
      row, HoverEffectStyle{OndaraHoverShape::circle(), 0.04, 0.12, 1.0, 0.12});
  play->setObjectName(QStringLiteral("recentPlay:") + entry.id);
  top->addWidget(play, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(7);
  auto* route = new QHBoxLayout();
  route->setSpacing(8);
  route->addWidget(swapChip(entry.sourceDisplayName, false, row));
  auto* arrow = new QLabel(row);
  arrow->setPixmap(symbolPixmap(QStringLiteral("arrow.right"), 10,
                                tones::mutedText(currentColorScheme()), QFont::Bold));
  route->addWidget(arrow);
  route->addWidget(swapChip(entry.targetVoiceDisplayName, true, row));
  route->addStretch(1);
  texts->addLayout(route);
  auto* details = new QHBoxLayout();
  details->setSpacing(8);
  for (const QString& value : recentVoiceSwapChips(entry, conversionModels())) {
    details->addWidget(swapChip(value, false, row), 0, Qt::AlignTop);
  }
  // At least 8 between the chips and the time: Qt lays the row's 8 once across a spacer.
  details->addSpacerItem(new QSpacerItem(16, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  if (entry.createdAt) {
    // The time gives way before the chips do.
    // The tertiary tone: ink at a quarter, below the secondary one.
    auto* time = new ElidingLabel(formattedCompactDateTime(entry.createdAt), row);
    time->setObjectName(QStringLiteral("recentTime"));
    time->setFont(kitFont(time->font(), 11, QFont::Medium));
    setTextColor(*time, withOpacity(currentInk(), currentSchemeIsLight() ? 0.26 : 0.25));
    time->setMaximumLineCount(1);
    time->setMinimumWidth(24);
    // On the chips' first baseline: their text sits 5 below their top.
    QFont chipFont = time->font();
    chipFont = kitFont(chipFont, 10, QFont::Bold);
    const int shift = 5 + QFontMetrics(chipFont).ascent() - QFontMetrics(time->font()).ascent();
    time->setContentsMargins(0, std::max(0, shift), 0, 0);
    details->addWidget(time, 0, Qt::AlignTop);
  }
  texts->addLayout(details);
  top->addLayout(texts, 1);
  column->addLayout(top);
  auto* actions = new QHBoxLayout();
  actions->setSpacing(8);
  // The row's action symbols are semibold.
  const auto actionLook = [](SymbolButtonLook look) {
    look.symbolWeight = QFont::DemiBold;
    return look;
  };
  auto* reuse = new SymbolButton(
      actionLook(chipLook(QStringLiteral("arrow.uturn.left"),
                          localizedString(QStringLiteral("history.action.reuse")), false)),
      [this, entry] {
        if (services_.selectVoiceSwapHistoryEntry) services_.selectVoiceSwapHistoryEntry(entry);
      },
      row, HoverEffectStyle{OndaraHoverShape::rounded(8), 0.035, 0.1, 1.0, 0.12});
  reuse->setObjectName(QStringLiteral("reuse:") + entry.id);
  reuse->setMinimumWidth(56);  // may be narrower than its text, which is then cut
  actions->addWidget(reuse);
  auto* exportButton = new SymbolButton(
      actionLook(chipLook(QStringLiteral("square.and.arrow.up"),
                          localizedString(QStringLiteral("voice_swap.action.export_audio")),
                          false)),
      [this, entry] {
        if (services_.exportVoiceSwapHistoryEntry) services_.exportVoiceSwapHistoryEntry(entry);
      },
      row, HoverEffectStyle{OndaraHoverShape::rounded(8), 0.035, 0.1, 1.0, 0.12});
  exportButton->setObjectName(QStringLiteral("export:") + entry.id);
  exportButton->setMinimumWidth(56);
  actions->addWidget(exportButton);
  actions->addStretch(1);
  const bool armed = pendingRemovalID_ == entry.id;
  const bool removing = removingIDs_.contains(entry.id);
  SymbolButtonLook removeLook;
  if (armed && !removing) {
    removeLook = chipLook({}, localizedString(QStringLiteral("speech.inspector.confirm")), false);
    const QColor red = currentSchemeIsLight() ? QColor(255, 59, 48) : QColor(255, 69, 58);
    removeLook.foreground = red;
    removeLook.fill = withOpacity(red, currentSchemeIsLight() ? 0.1 : 0.16);
    removeLook.horizontalInset = 12;
  } else {
    removeLook =
        actionLook(chipLook(QStringLiteral("xmark"),
                            localizedString(QStringLiteral("speech.inspector.remove")), false));
  }
  auto* remove = new RemoveControl(
      removeLook, [this, entry] { pressRemove(entry); }, [this, entry] { leaveRemove(entry); },
      row);
  remove->setObjectName(QStringLiteral("remove:") + entry.id);
  remove->setEnabled(!removing);
  remove->setMinimumWidth(56);
  actions->addWidget(remove);
  column->addLayout(actions);
  return row;
}

void VoiceSwapWorkspaceView::pressRemove(const VoiceSwapHistoryEntry& entry) {
  if (removingIDs_.contains(entry.id)) return;
  if (pendingRemovalID_ != entry.id) {
    pendingRemovalID_ = entry.id;
    return rebuild();
  }
  pendingRemovalID_.reset();
  removingIDs_.insert(entry.id);
  rebuild();
  if (!services_.deleteVoiceSwapHistoryEntries) return;
  QPointer<VoiceSwapWorkspaceView> self(this);
  [](QPointer<VoiceSwapWorkspaceView> view, VoiceSwapWorkspaceServices services,
     QString id) -> QCoro::Task<void> {
    const QList<QString> ids{id};
    const bool deleted = co_await services.deleteVoiceSwapHistoryEntries(ids);
    if (!view) co_return;
    view->removingIDs_.remove(id);
    if (deleted) {
      if (services.pruneVoiceSwapWorkspaceAfterHistoryDeletion) {
        services.pruneVoiceSwapWorkspaceAfterHistoryDeletion(ids);
      }
    } else {
      view->pendingRemovalID_.reset();
    }
    if (view->isActive()) view->rebuild();
  }(self, services_, entry.id);
}

void VoiceSwapWorkspaceView::leaveRemove(const VoiceSwapHistoryEntry& entry) {
  if (pendingRemovalID_ != entry.id) return;
  pendingRemovalID_.reset();
  rebuild();
}

SymbolButton* VoiceSwapWorkspaceView::control(const QString& name) const {
  return content_ ? content_->findChild<SymbolButton*>(name) : nullptr;
}

QString VoiceSwapWorkspaceView::hintText() const {
  auto* hint = content_ ? content_->findChild<QLabel*>(QStringLiteral("hint")) : nullptr;
  return hint ? hint->text() : QString();
}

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

int VoiceSwapWorkspaceView::recentRowCount() const {
  if (!content_) return 0;
  int count = 0;
  for (QWidget* widget : content_->findChildren<QWidget*>()) {
    if (widget->objectName().startsWith(QLatin1String("recent:"))) ++count;
  }
  return count;
}

}  // namespace ondara::app
