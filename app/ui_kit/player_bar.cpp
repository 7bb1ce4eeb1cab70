/*
 * Draws the player bar and turns a snapshot of the playback state into its title, clock text and
 * waveform input. Model signals lead to fresh session and position snapshots, which the bar view
 * stores or hands on to the transport button and the progress panel. Session and position travel
 * apart, so a position tick touches the progress panel alone. User input goes the other way,
 * through the callbacks in PlayerBarActions, and a callback that is not set is skipped. Colours
 * are read again whenever AppearanceContext reports a change.
 */
#include "app/ui_kit/player_bar.hpp"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSignalBlocker>
#include <cmath>

#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/tabular_digits_label.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/text/long_text_split.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/view_model_pointer.hpp"

namespace ondara::app {
namespace {

constexpr int kTitleWidth = 142;
// Counted in grapheme clusters, not in QString's 16-bit units; the cut comes before the label fits
// the text to its width.
constexpr int kTitleCharacters = 36;
// QSlider holds integers, so a volume of 0 to 1 is scaled by this: 0.25 sits at 250, and the
// finest step is 0.001.
constexpr int kVolumeSteps = 1000;

// The 44-point tile with the waveform symbol; decorative.
class PlayerBarArtwork final : public QWidget {
 public:
  explicit PlayerBarArtwork(QWidget* parent) : QWidget(parent) {
    setFixedSize(44, 44);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorScheme scheme = AppearanceContext::shared().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-unit inset keeps the 1-wide outline inside the widget: its centre line runs from
    // 0.5 to 43.5, so the stroke covers 0 to 44 and is not clipped.
    const QRectF tile = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = continuousRoundedRect(tile, 14);
    QLinearGradient gradient(tile.topLeft(), tile.bottomRight());
    gradient.setColorAt(0, withOpacity(currentAccentColor(), 0.14));
    gradient.setColorAt(1, tones::restFill(scheme));
    painter.fillPath(path, gradient);
    const QPixmap symbol =
        symbolPixmap(QStringLiteral("waveform"), 22, currentAccentColor(), QFont::Bold);
    painter.drawPixmap(QPointF((width() - 22) / 2.0, (height() - 22) / 2.0), symbol);
    painter.setPen(QPen(tones::hairline(scheme), 1));
    painter.drawPath(path);
  }
};

// The title on one line and nothing more: a cut title offers no tooltip with the rest.
class PlayerTitleLabel final : public ElidingLabel {
 public:
  using ElidingLabel::ElidingLabel;

 protected:
  // Returning true keeps the base class from seeing the tooltip request, while ignore() leaves the
  // event unaccepted, so Qt can still offer it to the parent widget.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ToolTip) {
      event->ignore();
      return true;
    }
    return ElidingLabel::event(event);
  }
};

// The object name is also the symbol's name: followAppearance() reads it back to choose the
// pixmap, so renaming the label changes its picture. The label stays blank until that first call.
QLabel* speakerSymbol(const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setFixedSize(14, 14);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const QList<double>& playerStreamingLevels() {
  static const QList<double> levels{0.2,  0.34, 0.52, 0.68, 0.84, 0.62, 0.44, 0.3,
                                    0.22, 0.38, 0.56, 0.76, 0.64, 0.48, 0.32, 0.24};
  return levels;
}

// The first source that yields something wins: the session's own title, the generated speech
// label, the file name, the last speech artifact's ID, then the "no audio" text. A generated or
// artifact source therefore never shows its path.
QString playerBarTitle(const PlayerBarSession& session) {
  if (!session.playerTitle.isEmpty()) {
    // Cutting by cluster keeps a letter with its combining accent, or a joined emoji, in one
    // piece. A title of 40 clusters keeps the first 36, with no ellipsis added here.
    return core::text::graphemeClusters(session.playerTitle)
        .mid(0, kTitleCharacters)
        .join(QString());
  }
  if (session.source == PlayerBarSession::Source::speechGeneration ||
      session.source == PlayerBarSession::Source::audioArtifact) {
    return localizedString(QStringLiteral("speech.generation.generated_speech"));
  }
  if (session.currentPlaybackPath && !session.currentPlaybackPath->isEmpty()) {
    const QFileInfo file(*session.currentPlaybackPath);
    // Only the last suffix goes: "take.final.wav" gives "take.final". A name such as ".wav" has an
    // empty base, so the full file name is shown instead.
    const QString name = file.completeBaseName();
    return name.isEmpty() ? file.fileName() : name;
  }
  if (session.lastSpeechArtifactID && !session.lastSpeechArtifactID->isEmpty()) {
    return *session.lastSpeechArtifactID;
  }
  return localizedString(QStringLiteral("player.status.no_audio_loaded"));
}

// Minutes are not folded into hours, and fractions are dropped: 59.9 gives "00:59", 3725 gives
// "62:05" and 6000 gives "100:00". NaN, infinite and negative values all read "00:00".
QString playerClockText(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // Far beyond any recording, and still inside a 64-bit count.
  const auto whole = static_cast<qint64>(std::floor(std::min(seconds, 1e15)));
  return QString::asprintf("%02lld:%02lld", static_cast<long long>(whole / 60),
                           static_cast<long long>(whole % 60));
}

QString playerTimeText(const PlayerBarSession& session, const PlayerBarPosition& position) {
  // "Live" stays as it is in every language, as the clock does.
  if (session.isStreamingPlaybackActive) {
    return QStringLiteral("Live ") + playerClockText(position.currentTime);
  }
  // With 65.4 of 130 seconds played this gives "01:05 / 02:10". A zero, negative or NaN duration
  // fails the test, and the fixed text below then ignores the position.
  if (session.currentPlaybackDuration > 0) {
    return playerClockText(position.currentTime) + QStringLiteral(" / ") +
           playerClockText(session.currentPlaybackDuration);
  }
  return QStringLiteral("00:00 / 00:00");
}

WaveformStripInput playerWaveformInput(const PlayerBarSession& session,
                                       const PlayerBarPosition& position,
                                       std::optional<double> scrubbingProgress,
                                       const PlayerBarHighlightRanges& ranges) {
  WaveformStripInput input;
  const bool streaming = session.isStreamingPlaybackActive;
  // A scrub in progress overrides the reported position: with the drag at 0.7 and playback at 0.3
  // the strip shows 0.7. A stream pins progress to 0 whatever the other two say.
  input.progress = streaming ? 0 : scrubbingProgress.value_or(position.progress);
  // Streaming is tested first, so the fixed level pattern is used even when the session already
  // holds samples; the placeholder is for a session at rest without any.
  if (streaming) {
    input.samples = playerStreamingLevels();
  } else if (session.playbackWaveformSamples.isEmpty()) {
    input.samples = waveformPlaceholderLevels();
  } else {
    input.samples = session.playbackWaveformSamples;
  }
  input.isStreaming = streaming;
  input.duration = session.currentPlaybackDuration;
  input.appliedHighlightRanges = ranges.applied;
  input.selectedHighlightRanges = ranges.selected;
  input.selectedAppliedHighlightRanges = ranges.selectedApplied;
  input.barWidth = 3;
  input.spacing = 2;
  return input;
}

PlayerBarTransportButton::PlayerBarTransportButton(PlayerBarActions actions, QWidget* parent)
    : QAbstractButton(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("player.playPause"));
  setFixedSize(34, 34);
  // A click leaves the keyboard focus where it was, for instance in a text field.
  setFocusPolicy(Qt::NoFocus);
  OndaraHoverEffect::apply(*this, {OndaraHoverShape::circle(), 0.05, 0.14, 1.0, 0.12});
  pointingCursor(*this);
  // The button starts disabled, and setSession() enables it once a session has a source.
  setEnabled(false);
  connect(this, &QAbstractButton::clicked, this, [this] { trigger(); });
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
}

// The accessible name tells what a click will do, not the present state. The explicit update() is
// needed because the symbol depends on the state, which can change while the enabled flag stays
// the same.
void PlayerBarTransportButton::setSession(const PlayerBarSession& session) {
  state_ = session.playbackState;
  setEnabled(session.hasSource());
  setAccessibleName(localizedString(state_ == PlayerBarSession::State::playing
                                        ? QStringLiteral("speech.action.pause")
                                        : QStringLiteral("speech.action.play")));
  update();
}

// Only the playing state shows pause; idle, ready and failed all show play, matching the choice
// made in trigger().
QString PlayerBarTransportButton::symbolName() const {
  return state_ == PlayerBarSession::State::playing ? QStringLiteral("pause.fill")
                                                    : QStringLiteral("play.fill");
}

// The action follows the state of the last setSession(). Nothing is flipped here: the symbol
// changes only when a later session reports the new state.
void PlayerBarTransportButton::trigger() {
  const auto& action = state_ == PlayerBarSession::State::playing ? actions_.pausePlayback
                                                                  : actions_.playCurrentSpeech;
  if (action) action();
}

void PlayerBarTransportButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Without a source the button shows the platform's dimmed look of a disabled control.
  if (!isEnabled()) painter.setOpacity(0.45);
  painter.fillPath(circlePath(QRectF(rect())), currentAccentColor());
  const QPixmap symbol = symbolPixmap(symbolName(), 14, Qt::white, QFont::Bold);
  painter.drawPixmap(QPointF((width() - 14) / 2.0, (height() - 14) / 2.0), symbol);
}

// QAbstractButton asks this before it takes a press. The added half tests the pixel's centre:
// pixel (0, 0) is tested at (0.5, 0.5), about 23.3 from the centre of a circle of radius 17, so
// the corner does not react.
bool PlayerBarTransportButton::hitButton(const QPoint& pos) const {
  return circlePath(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

PlayerBarProgressPanel::PlayerBarProgressPanel(PlayerBarActions actions, QWidget* parent)
    : QWidget(parent),
      actions_(std::move(actions)),
      panel_(new WaveformPanel(this)),
      time_(new TabularDigitsLabel(this)) {
  setObjectName(QStringLiteral("PlayerBarProgressPanel"));
  setMinimumWidth(180);
  setFixedHeight(42);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);
  // The stretch of 1 gives the waveform all the spare width; the clock beside it has a fixed
  // width, so changing digits never move the waveform.
  row->addWidget(panel_, 1);
  time_->setObjectName(QStringLiteral("player.time"));
  time_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  time_->setFont(kitFont(time_->font(), 11, QFont::Medium));
  // 88 points, unless the widest clock ("000:00 / 000:00", past 99 minutes) needs more in the
  // system font: at exactly 88 such a clock would be cut, so the frame grows instead.
  time_->setFixedWidth(std::max(
      88, static_cast<TabularDigitsLabel*>(time_)->tabularWidth(QStringLiteral("000:00 / 000:00")) +
              2));
  row->addWidget(time_);
  // Runs at each change of the drag, so seeking happens during the drag and not on release. The
  // fraction is stored and drawn before the seek, so a position that arrives because of the seek
  // cannot pull the strip away from the pointer.
  panel_->onScrubChanged = [this](double fraction) {
    scrubbingProgress_ = fraction;
    refresh();
    if (actions_.seekPlayback) actions_.seekPlayback(fraction);
  };
  // Ending a scrub sends no further seek; the strip returns to the last position received.
  panel_->onScrubEnded = [this] {
    scrubbingProgress_.reset();
    refresh();
  };
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { refresh(); });
  refresh();
}

// Sessions are not compared here, so each call refreshes; the bar's model-driven constructor
// filters out equal ones beforehand.
void PlayerBarProgressPanel::setSession(const PlayerBarSession& session) {
  session_ = session;
  refresh();
}

// Positions are stored during a scrub too: the clock text keeps following them while the strip
// holds the dragged fraction.
void PlayerBarProgressPanel::setPosition(const PlayerBarPosition& position) {
  if (position == position_) return;
  position_ = position;
  refresh();
}

void PlayerBarProgressPanel::setHighlightRanges(const PlayerBarHighlightRanges& ranges) {
  ranges_ = ranges;
  refresh();
}

// Derives all that the panel shows from the stored session, position, ranges and scrub, so each
// setter only stores its value and calls this. The scrub must be dropped before the waveform input
// is built, or an old drag fraction would return once a stream ended.
void PlayerBarProgressPanel::refresh() {
  const bool scrubbable = session_.hasSource() && !session_.isStreamingPlaybackActive;
  // A scrub cut short (the source went away, a stream began) is over.
  if (!scrubbable) scrubbingProgress_.reset();
  panel_->setScrubEnabled(scrubbable);
  panel_->strip().setAccent(currentAccentColor());
  panel_->strip().setInput(playerWaveformInput(session_, position_, scrubbingProgress_, ranges_));
  time_->setText(playerTimeText(session_, position_));
  setTextColor(*time_, tones::secondaryText(AppearanceContext::shared().scheme()));
}

PlayerBarView::PlayerBarView(PlayerBarActions actions, QWidget* parent)
    : AppShellPanel({20, std::nullopt, 0.08, std::nullopt, 0, 0}, parent),
      actions_(std::move(actions)) {
  setObjectName(QStringLiteral("PlayerBarView"));
  // The panel and its shadow are drawn behind the bar, so the content casts no shadow and a
  // position tick repaints the progress panel alone.
  surface_ = new PanelSurfaceBacking(*this, [](QPainter& painter, const QRect& rect) {
    const ColorScheme scheme = AppearanceContext::shared().scheme();
    const QColor fill = scheme == ColorScheme::light
                            ? withOpacity(Qt::white, 0.82)
                            : withOpacity(adaptiveForegroundColor(scheme), 0.03);
    paintRoundedSurface(painter, rect, 20, fill, tones::hairline(scheme));
  });
  setMinimumHeight(64);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 6, 16, 6);
  row->setSpacing(16);
  row->addWidget(new PlayerBarArtwork(this));

  titleLabel_ = new PlayerTitleLabel(this);
  titleLabel_->setObjectName(QStringLiteral("player.title"));
  // The fixed width keeps the controls beside the title in place whatever its length.
  titleLabel_->setFixedWidth(kTitleWidth);
  // No rounded face ships with the application: the system font stands for the rounded design.
  titleLabel_->setFont(kitFont(titleLabel_->font(), 14, QFont::Bold));
  row->addWidget(titleLabel_);

  auto* transportRow = new QHBoxLayout();
  transportRow->setSpacing(14);
  // The button and the progress panel each take their own copy of the callbacks; the bar keeps
  // actions_ for the volume slider.
  transport_ = new PlayerBarTransportButton(actions_, this);
  transportRow->addWidget(transport_);
  progress_ = new PlayerBarProgressPanel(actions_, this);
  transportRow->addWidget(progress_, 1);
  row->addLayout(transportRow, 1);

  auto* volumeRow = new QHBoxLayout();
  volumeRow->setSpacing(8);
  quietSymbol_ = speakerSymbol(QStringLiteral("speaker.wave.1.fill"), this);
  volumeRow->addWidget(quietSymbol_);
  volume_ = new QSlider(Qt::Horizontal, this);
  volume_->setObjectName(QStringLiteral("player.volume"));
  // The range is set before valueChanged is connected, so setting up the slider reports no volume.
  volume_->setRange(0, kVolumeSteps);
  volume_->setFixedWidth(52);
  volume_->setFocusPolicy(Qt::NoFocus);
  useKitSliderLook(*volume_);
  // The volume slider keeps the arrow.
  volume_->unsetCursor();
  // The conversion to double comes before the division, which would otherwise be an integer one
  // and give 0 for every value below 1000. A value of 250 is reported as 0.25.
  connect(volume_, &QSlider::valueChanged, this, [this](int value) {
    if (actions_.setPlaybackVolume) actions_.setPlaybackVolume(double(value) / kVolumeSteps);
  });
  volumeRow->addWidget(volume_);
  loudSymbol_ = speakerSymbol(QStringLiteral("speaker.wave.3.fill"), this);
  volumeRow->addWidget(loudSymbol_);
  row->addLayout(volumeRow);

  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] { followAppearance(); });
  // This must come after the title, both speaker symbols, the slider and the surface exist, since
  // it uses them all without a null check. The setSession() call after it fills the bar from the
  // default session.
  followAppearance();
  setSession(session_);
}

void PlayerBarView::followAppearance() {
  const QColor secondary = tones::secondaryText(AppearanceContext::shared().scheme());
  setTextColor(*titleLabel_, tones::strongText(AppearanceContext::shared().scheme()));
  // The tint is baked into each pixmap, so a change of appearance needs new ones; a repaint alone
  // would keep the old colour.
  for (QLabel* symbol : {quietSymbol_, loudSymbol_}) {
    symbol->setPixmap(symbolPixmap(symbol->objectName(), 12, secondary, QFont::Medium));
  }
  // The slider's palette is copied and one role changed, so its other colours stay as they were.
  QPalette tint = volume_->palette();
  tint.setColor(QPalette::Highlight, currentAccentColor());
  volume_->setPalette(tint);
  // Black at 0.1 (light) or 0.34 (dark), radius 20, 12 down.
  surface_->setShadow(tones::shadow(AppearanceContext::shared().scheme()), 20, 12);
  update();
}

// The delegated constructor builds every widget first, so the handlers connected here always find
// them. The view model is held by a plain pointer and must be alive whenever these signals fire.
// Passing the bar as context ends the connections when it is destroyed.
PlayerBarView::PlayerBarView(core::AppViewModel& viewModel, QWidget* parent)
    : PlayerBarView(playerBarActions(viewModel), parent) {
  core::AppViewModel* model = &viewModel;
  core::PlaybackWorkspaceModel& playback =
      core::viewModelPart<core::PlaybackWorkspaceModel>(viewModel);
  // The display state changes often; the bar redraws only when what it shows changed.
  const auto followSession = [this, model] {
    // The snapshot leaves out progress and current time, so a mere tick compares equal and does
    // not rebuild the title or the transport button.
    PlayerBarSession next = playerBarSession(*model);
    if (next != session_) setSession(next);
  };
  // No comparison is needed here, since the progress panel drops a position equal to its last one.
  const auto followPosition = [this, model] { setPosition(playerBarPosition(*model)); };
  auto* session = &playback.playbackSession();
  connect(session, &core::PlaybackSessionModel::changed, this, followSession);
  // The last speech result comes from the workspace model's state, not from the session model, so
  // both signals are needed to keep the title current.
  connect(&playback, &core::AppViewModelBase::stateChanged, this, followSession);
  auto* display = &playback.playbackDisplay();
  connect(display, &core::PlaybackDisplayModel::progressChanged, this, followPosition);
  connect(display, &core::PlaybackDisplayModel::currentTimeChanged, this, followPosition);
  // Signals tell only of later changes, so the present session and position are read once here.
  followSession();
  followPosition();
}

void PlayerBarView::setSession(const PlayerBarSession& session) {
  session_ = session;
  title_ = playerBarTitle(session_);
  titleLabel_->setText(title_);
  transport_->setSession(session_);
  progress_->setSession(session_);
  // The finite check comes before the clamp because NaN passes through std::clamp unchanged. NaN
  // and infinity become full volume, 1.7 is held to 1000, and 0.333 rounds to 333.
  const int volume = static_cast<int>(std::lround(
      std::clamp(std::isfinite(session_.playbackVolume) ? session_.playbackVolume : 1.0, 0.0, 1.0) *
      kVolumeSteps));
  // Blocks valueChanged until the function returns. Otherwise a volume from the model would go
  // straight back through setPlaybackVolume, rounded to the slider's steps: 0.3337 would return as
  // 0.334.
  const QSignalBlocker quiet(volume_);
  volume_->setValue(volume);
}

void PlayerBarView::setPosition(const PlayerBarPosition& position) {
  progress_->setPosition(position);
}

void PlayerBarView::setHighlightRanges(const PlayerBarHighlightRanges& ranges) {
  progress_->setHighlightRanges(ranges);
}

// The empty override also keeps the base panel's own paintEvent from running.
void PlayerBarView::paintEvent(QPaintEvent*) {
  // The surface behind the bar draws the panel.
}

namespace {

// With no default label, compilers that check switches over enums can warn when a kind is added.
// Idle, and any value outside the listed ones, reaches the return at the end.
PlayerBarSession::State sessionState(const core::PlaybackState& state) {
  switch (state.kind) {
    case core::PlaybackState::Kind::ready:
      return PlayerBarSession::State::ready;
    case core::PlaybackState::Kind::playing:
      return PlayerBarSession::State::playing;
    case core::PlaybackState::Kind::failed:
      return PlayerBarSession::State::failed;
    case core::PlaybackState::Kind::idle:
      break;
  }
  return PlayerBarSession::State::idle;
}

// An absent source and an unlisted kind stay distinct: the first gives none, the second gives
// other.
PlayerBarSession::Source sessionSource(const std::optional<core::PlaybackSource>& source) {
  if (!source) return PlayerBarSession::Source::none;
  switch (source->kind) {
    case core::PlaybackSource::Kind::speechGeneration:
      return PlayerBarSession::Source::speechGeneration;
    case core::PlaybackSource::Kind::audioArtifact:
      return PlayerBarSession::Source::audioArtifact;
    default:
      return PlayerBarSession::Source::other;
  }
}

}  // namespace

PlayerBarSession playerBarSession(core::AppViewModel& viewModel) {
  auto& playback = core::viewModelPart<core::PlaybackWorkspaceModel>(viewModel);
  PlayerBarSession session;
  const core::PlaybackSessionModel& model = playback.playbackSession();
  session.playerTitle = model.playerTitle();
  session.playbackState = sessionState(model.playbackState());
  session.source = sessionSource(model.currentPlaybackSource());
  session.currentPlaybackPath = model.currentPlaybackPath();
  session.currentPlaybackDuration = model.currentPlaybackDuration();
  session.playbackVolume = model.playbackVolume();
  session.isStreamingPlaybackActive = model.isStreamingPlaybackActive();
  session.playbackWaveformSamples = model.playbackWaveformSamples();
  // Without a last speech result the ID stays unset, and playerBarTitle() passes on to its "no
  // audio" text.
  if (const auto& speech = playback.state().lastSpeech) {
    session.lastSpeechArtifactID = speech->artifact.id;
  }
  return session;
}

PlayerBarPosition playerBarPosition(core::AppViewModel& viewModel) {
  const core::PlaybackDisplayModel& display =
      core::viewModelPart<core::PlaybackWorkspaceModel>(viewModel).playbackDisplay();
  // The values are matched by place, so their order must follow the members of PlayerBarPosition:
  // progress first, then the current time.
  return {display.progress(), display.currentTime()};
}

// Each callback holds its own copy of the pointer and tests it at every call, so an empty pointer
// makes the call do nothing. They capture nothing of the bar, so the struct can be copied freely
// among the widgets.
PlayerBarActions playerBarActions(core::AppViewModel& viewModel) {
  core::ViewModelPointer<core::PlaybackWorkspaceModel> vm(
      &core::viewModelPart<core::PlaybackWorkspaceModel>(viewModel));
  PlayerBarActions actions;
  actions.playCurrentSpeech = [vm] {
    if (vm) vm->playCurrentSpeech();
  };
  actions.pausePlayback = [vm] {
    if (vm) vm->pausePlayback();
  };
  actions.seekPlayback = [vm](double fraction) {
    if (vm) vm->seekPlaybackToProgress(fraction);
  };
  actions.setPlaybackVolume = [vm](double volume) {
    if (vm) vm->setPlaybackVolume(volume);
  };
  return actions;
}

}  // namespace ondara::app
