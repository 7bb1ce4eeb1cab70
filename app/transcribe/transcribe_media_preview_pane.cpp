#include "app/transcribe/transcribe_media_preview_pane.hpp"

#include <QApplication>
#include <QAudioOutput>
#include <QCloseEvent>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QTextLayout>
#include <QToolButton>
#include <QVideoWidget>
#include <cmath>

#include "app/transcribe/review_widgets.hpp"
#include "app/transcribe/rounded_press.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/tabular_digits_label.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

constexpr int kObserverMilliseconds = 200;
// How long a loaded media may stay unseekable before a held seek lets its caller go on.
constexpr int kSeekGraceMilliseconds = 500;
constexpr int kSideColumnWidth = 108;

// A round button over the picture: a bold white symbol on `fill`, outlined in `stroke` where
// given; only the circle takes presses.
QToolButton* roundButton(const QString& symbol, int size, int iconSize, const QColor& tint,
                         const QColor& fill, const QColor& stroke, QWidget* parent) {
  auto* button = new SurfaceToolButton(parent);
  button->setIcon(symbolPixmap(symbol, iconSize, tint, QFont::Bold));
  button->setIconSize(QSize(iconSize, iconSize));
  button->setFixedSize(size, size);
  button->setAutoRaise(true);
  button->setStyleSheet(QStringLiteral("QToolButton { border: %1; }")
                            .arg(stroke.alpha() > 0 ? QStringLiteral("1px solid transparent")
                                                    : QStringLiteral("none")));
  setContinuousSurface(*button, kCapsuleRadius, fill, stroke);
  pointingCursor(*button);
  OndaraHoverEffect::apply(*button, {OndaraHoverShape::circle(), 0.05, 0.12, 1.0, 0.12});
  return button;
}

// A press on the track puts the handle under the pointer and holds it there, so a click seeks to
// its point as a drag would; the base slider would step by a page instead.
class SeekSlider final : public QSlider {
 public:
  explicit SeekSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton &&
        maximum() > minimum()) {
      QStyleOptionSlider option;
      initStyleOption(&option);
      const QRect handle =
          style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
      const QPoint point = event->position().toPoint();
      if (!handle.contains(point)) {
        const QRect groove =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const int span = groove.width() - handle.width();
        setSliderDown(true);
        setSliderPosition(QStyle::sliderValueFromPosition(
            minimum(), maximum(), point.x() - groove.x() - handle.width() / 2, span,
            option.upsideDown));
      }
    }
    QSlider::mousePressEvent(event);
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    QSlider::mouseReleaseEvent(event);
    // Lets go of a handle the press held where the base slider did not take it.
    if (event->button() == Qt::LeftButton && !event->buttons() && isSliderDown()) {
      setSliderDown(false);
    }
  }
};

// A switcher row: its title on one line, cut with "…" to the room its padding leaves, again at
// every change of its width or font.
class SwitchRowButton final : public SurfacePushButton {
 public:
  SwitchRowButton(QString title, QWidget* parent)
      : SurfacePushButton(parent), title_(std::move(title)) {
    setAccessibleName(title_);
    // The row takes the column's width, whatever its title's.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    refit();
  }

  QSize minimumSizeHint() const override { return {0, SurfacePushButton::sizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    SurfacePushButton::resizeEvent(event);
    refit();
  }
  void changeEvent(QEvent* event) override {
    SurfacePushButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) refit();
  }

 private:
  void refit() {
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const QString shown = fontMetrics().elidedText(title_, Qt::ElideRight, room.width());
    if (shown != text()) setText(shown);
  }

  QString title_;
};

// Black at `lightOpacity` in the light scheme, the adaptive foreground at `darkOpacity` otherwise.
QColor inkTone(double lightOpacity, double darkOpacity) {
  return tones::ink(currentColorScheme(), lightOpacity, darkOpacity);
}

}  // namespace

// A text over at most a number of lines, as high as the lines it shows. It wraps at word
// boundaries, and inside a word wider than the label (a file name without spaces); a cut last
// line ends in "…". Laid out again at every change of width, font or text.
class PreviewLinesLabel final : public QLabel {
 public:
  PreviewLinesLabel(int maxLines, QWidget* parent) : QLabel(parent), maxLines_(maxLines) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // The width is the layout's; the height is that of the lines shown.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }

  void setWholeText(const QString& text) {
    if (text == whole_) return;
    whole_ = text;
    setAccessibleName(whole_);
    relayout();
  }

  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    relayout();
  }
  void changeEvent(QEvent* event) override {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) relayout();
  }

 private:
  void relayout() {
    const int room = std::max(1, contentsRect().width() - 2 * margin());
    const QFontMetrics metrics = fontMetrics();
    QTextLayout layout(whole_, font(), this);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(room);
      if (lines.size() + 1 < maxLines_) {
        lines.append(whole_.mid(line.textStart(), line.textLength()).trimmed());
        continue;
      }
      // The last line takes the rest of the text, cut to the room; the cut is measured in
      // fractions of a pixel, the drawn width in whole ones.
      const QString rest = whole_.mid(line.textStart()).trimmed();
      QString shown = metrics.elidedText(rest, Qt::ElideRight, room);
      for (int narrower = room - 1; narrower > 0 && metrics.horizontalAdvance(shown) > room;
           --narrower) {
        shown = metrics.elidedText(rest, Qt::ElideRight, narrower);
      }
      lines.append(shown);
      break;
    }
    layout.endLayout();
    const QString shown = lines.join(QLatin1Char('\n'));
    if (shown != text()) setText(shown);
  }

  int maxLines_;
  QString whole_;
};

// --- Player ----------------------------------------------------------------------------------

QtPreviewPlayer::QtPreviewPlayer(QObject* parent)
    : QObject(parent), player_(new QMediaPlayer(this)), audio_(new QAudioOutput(this)) {
  player_->setAudioOutput(audio_);
  observer_.setInterval(kObserverMilliseconds);
  connect(&observer_, &QTimer::timeout, this, [this] {
    if (tick_) tick_(currentTime());
  });
  connect(player_, &QMediaPlayer::playbackStateChanged, this, [this] {
    followPlayback();
    queueTick();
  });
  connect(player_, &QMediaPlayer::mediaStatusChanged, this, &QtPreviewPlayer::queueTick);
  connect(player_, &QMediaPlayer::durationChanged, this, &QtPreviewPlayer::queueTick);
  connect(player_, &QMediaPlayer::errorOccurred, this, &QtPreviewPlayer::queueTick);
  connect(player_, &QMediaPlayer::positionChanged, this, [this] {
    if (!isPlaying()) queueTick();
  });
}

void QtPreviewPlayer::followPlayback() {
  if (tick_ && isPlaying()) {
    if (!observer_.isActive()) observer_.start();
  } else {
    observer_.stop();
  }
}

// Delivered from the event loop, never inside a call of the pane's on the player.
void QtPreviewPlayer::queueTick() {
  if (!tick_ || tickQueued_) return;
  tickQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        tickQueued_ = false;
        if (tick_) tick_(currentTime());
      },
      Qt::QueuedConnection);
}

QtPreviewPlayer::~QtPreviewPlayer() { observer_.stop(); }

void QtPreviewPlayer::setVideoOutput(QVideoWidget* widget) { player_->setVideoOutput(widget); }

std::optional<QUrl> QtPreviewPlayer::currentURL() const {
  if (player_->source().isEmpty()) return std::nullopt;
  return player_->source();
}

void QtPreviewPlayer::setSource(const std::optional<QUrl>& url) {
  dropPendingSeek();
  player_->setSource(url.value_or(QUrl()));
}

void QtPreviewPlayer::play() { player_->play(); }
void QtPreviewPlayer::pause() { player_->pause(); }
bool QtPreviewPlayer::isPlaying() const {
  return player_->playbackState() == QMediaPlayer::PlayingState;
}
double QtPreviewPlayer::currentTime() const { return player_->position() / 1000.0; }

std::optional<double> QtPreviewPlayer::duration() const {
  if (player_->duration() <= 0) return std::nullopt;
  return player_->duration() / 1000.0;
}

void QtPreviewPlayer::seek(double seconds, std::function<void(bool)> completion) {
  dropPendingSeek();
  const qint64 position = std::llround(seconds * 1000.0);
  const auto status = player_->mediaStatus();
  const bool loading = status == QMediaPlayer::LoadingMedia ||
                       (status == QMediaPlayer::NoMedia && !player_->source().isEmpty());
  if (!loading && (player_->isSeekable() || status != QMediaPlayer::LoadedMedia)) {
    player_->setPosition(position);
    if (completion) completion(true);
    return;
  }
  // A position set before the media has loaded and become seekable is dropped: hold it.
  QObject* const held = pendingSeek_ = new QObject(this);
  auto waiting = std::make_shared<std::function<void(bool)>>(std::move(completion));
  const auto finish = [waiting](bool finished) {
    if (auto done = std::exchange(*waiting, {})) done(finished);
  };
  const auto land = [this, held, position, finish] {
    if (pendingSeek_ != held) return;  // dropped, awaiting deletion
    const auto now = player_->mediaStatus();
    const bool failed = now == QMediaPlayer::InvalidMedia || now == QMediaPlayer::NoMedia;
    const bool loaded = now != QMediaPlayer::LoadingMedia && !failed;
    if (!failed && !(loaded && player_->isSeekable())) return;
    dropPendingSeek();
    if (!failed) player_->setPosition(position);
    finish(!failed);
  };
  connect(player_, &QMediaPlayer::mediaStatusChanged, pendingSeek_, land);
  connect(player_, &QMediaPlayer::seekableChanged, pendingSeek_, land);
  // The back end may load the media and call it seekable only once it plays: a seek still held
  // a moment after the load lets its caller go on, and the position lands when it can.
  auto* grace = new QTimer(pendingSeek_);
  grace->setSingleShot(true);
  grace->setInterval(kSeekGraceMilliseconds);
  connect(grace, &QTimer::timeout, pendingSeek_, [this, held, finish] {
    if (pendingSeek_ == held) finish(true);
  });
  const auto startGrace = [this, grace] {
    const auto now = player_->mediaStatus();
    if (now != QMediaPlayer::LoadingMedia && now != QMediaPlayer::NoMedia &&
        now != QMediaPlayer::InvalidMedia && !grace->isActive()) {
      grace->start();
    }
  };
  connect(player_, &QMediaPlayer::mediaStatusChanged, grace, startGrace);
  startGrace();
}

void QtPreviewPlayer::dropPendingSeek() {
  if (!pendingSeek_) return;
  pendingSeek_->deleteLater();
  pendingSeek_ = nullptr;
}

void QtPreviewPlayer::setTimeObserver(std::function<void(double)> tick) {
  tick_ = std::move(tick);
  followPlayback();
}

// --- Floating large preview ----------------------------------------------------------------

FloatingMediaPreviewWindowController& FloatingMediaPreviewWindowController::shared() {
  static auto* controller = new FloatingMediaPreviewWindowController();
  return *controller;
}

FloatingMediaPreviewWindowController::FloatingMediaPreviewWindowController() : QObject(qApp) {}

void FloatingMediaPreviewWindowController::build() {
  // A titled, closable, minimizable utility window above the others. Qt has no flag that puts a
  // window on every workspace or beside a full-screen one: it stays on the workspace it opens on.
  window_ = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                                     Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
  window_->setObjectName(QStringLiteral("FloatingMediaPreviewWindow"));
  window_->setAttribute(Qt::WA_DeleteOnClose, false);
  window_->resize(920, 540);
  window_->setMinimumSize(640, 360);
  auto* column = new QVBoxLayout(window_);
  column->setContentsMargins(0, 0, 0, 0);
  video_ = new QVideoWidget(window_);
  video_->setAspectRatioMode(Qt::KeepAspectRatio);
  column->addWidget(video_, 1);
  auto* controls = new QHBoxLayout;
  controls->setContentsMargins(10, 6, 10, 6);
  auto* play = new QToolButton(window_);
  play->setObjectName(QStringLiteral("FloatingMediaPreviewPlay"));
  // The standard player's controls: the symbol at the regular weight.
  play->setIcon(symbolIcon(QStringLiteral("play.fill"), QFont::Normal));
  nameSymbolButton(*play, localizedString(QStringLiteral("transcribe_preview.action.play")));
  playButton_ = play;
  // The button shows what pressing it does: pause while the media plays.
  const auto followPlayback = [this, play] {
    const bool playing = player_.isPlaying();
    play->setIcon(symbolIcon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                             QFont::Normal));
    nameSymbolButton(*play,
                     localizedString(playing ? QStringLiteral("transcribe_preview.action.pause")
                                             : QStringLiteral("transcribe_preview.action.play")));
  };
  connect(&player_.mediaPlayer(), &QMediaPlayer::playbackStateChanged, this, followPlayback);
  connect(play, &QToolButton::clicked, this, [this] {
    if (player_.isPlaying()) {
      player_.pause();
    } else {
      player_.play();
    }
  });
  position_ = new SeekSlider(window_);
  position_->setObjectName(QStringLiteral("FloatingMediaPreviewPosition"));
  useKitSliderLook(*position_);
  // A drag (and a press on the track, which puts the handle there) seeks as it moves.
  connect(position_, &QSlider::sliderMoved, this,
          [this](int value) { player_.seek(value / 1000.0, {}); });
  // A step of the keys or the wheel is a whole move: it seeks at once.
  connect(position_, &QSlider::valueChanged, this, [this](int value) {
    if (!position_->isSliderDown()) player_.seek(value / 1000.0, {});
  });
  // The shown position is no move of the user's.
  connect(&player_.mediaPlayer(), &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
    const QSignalBlocker quiet(position_);
    position_->setRange(0, int(duration));
  });
  connect(&player_.mediaPlayer(), &QMediaPlayer::positionChanged, this, [this](qint64 position) {
    if (position_->isSliderDown()) return;
    const QSignalBlocker quiet(position_);
    position_->setValue(int(position));
  });
  // The elapsed time over the media's length, and the volume, as the standard player shows them.
  time_ = new QLabel(window_);
  time_->setObjectName(QStringLiteral("FloatingMediaPreviewTime"));
  const auto showTime = [this] {
    time_->setText(formatDuration(player_.currentTime()) + QStringLiteral(" / ") +
                   formatDuration(player_.duration().value_or(0)));
  };
  connect(&player_.mediaPlayer(), &QMediaPlayer::positionChanged, this, showTime);
  connect(&player_.mediaPlayer(), &QMediaPlayer::durationChanged, this, showTime);
  showTime();
  volume_ = new QSlider(Qt::Horizontal, window_);
  volume_->setObjectName(QStringLiteral("FloatingMediaPreviewVolume"));
  useKitSliderLook(*volume_);
  volume_->setRange(0, 100);
  volume_->setFixedWidth(90);
  QAudioOutput* output = player_.mediaPlayer().audioOutput();
  volume_->setValue(output ? int(std::lround(output->volume() * 100)) : 100);
  connect(volume_, &QSlider::valueChanged, this, [this](int value) {
    if (QAudioOutput* out = player_.mediaPlayer().audioOutput()) out->setVolume(value / 100.0);
  });
  controls->addWidget(play);
  controls->addWidget(position_, 1);
  controls->addWidget(time_);
  controls->addWidget(volume_);
  column->addLayout(controls);
  player_.setVideoOutput(video_);
  window_->installEventFilter(this);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    window_->move(screen->availableGeometry().center() - window_->rect().center());
  }
}

void FloatingMediaPreviewWindowController::show(const TranscribeMediaPreviewItem& item,
                                                double startTime) {
  if (!window_) build();
  window_->setWindowTitle(item.title);
  player_.pause();
  player_.setSource(item.url);
  player_.setVideoOutput(video_);
  window_->show();
  window_->raise();
  window_->activateWindow();
  const double start = startTime > 0 ? startTime : 0;
  if (start > 0) {
    player_.seek(start, [this](bool) { player_.play(); });
  } else {
    player_.play();
  }
}

bool FloatingMediaPreviewWindowController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Close) player_.pause();
  return QObject::eventFilter(watched, event);
}

// --- Pane ------------------------------------------------------------------------------------

TranscribeMediaPreviewPane::TranscribeMediaPreviewPane(double surfaceCornerRadius,
                                                       QWidget* parent)
    : TranscribeMediaPreviewPane(std::make_unique<QtPreviewPlayer>(), core::systemClock(),
                                 surfaceCornerRadius, parent) {}

TranscribeMediaPreviewPane::TranscribeMediaPreviewPane(std::unique_ptr<PreviewPlayer> player,
                                                       core::Clock& clock,
                                                       double surfaceCornerRadius, QWidget* parent)
    : QWidget(parent), player_(std::move(player)), cornerRadius_(surfaceCornerRadius) {
  setObjectName(QStringLiteral("TranscribeMediaPreviewPane"));
  build();
  makeModel(clock);
}

TranscribeMediaPreviewPane::~TranscribeMediaPreviewPane() {
  model_.reset();
  if (auto* qt = dynamic_cast<QtPreviewPlayer*>(player_.get())) qt->setVideoOutput(nullptr);
}

void TranscribeMediaPreviewPane::makeModel(core::Clock& clock) {
  MediaPreviewPaneModel::Bindings bindings;
  bindings.selectedID = [this] { return readSelection_ ? readSelection_() : localSelection_; };
  bindings.setSelectedID = [this](const QString& id) {
    localSelection_ = id;
    if (writeSelection_) writeSelection_(id);
  };
  bindings.playbackRequest = [this] {
    return readRequest_ ? readRequest_() : std::optional<MediaPreviewPaneModel::Request>();
  };
  bindings.setPlaybackRequest =
      [this](const std::optional<MediaPreviewPaneModel::Request>& request) {
        if (writeRequest_) writeRequest_(request);
      };
  bindings.openLargePreview = [](const TranscribeMediaPreviewItem& item, double start) {
    FloatingMediaPreviewWindowController::shared().show(item, start);
  };
  const auto items = model_ ? model_->items() : QList<TranscribeMediaPreviewItem>{};
  model_ = std::make_unique<MediaPreviewPaneModel>(*player_, clock, std::move(bindings));
  connect(model_.get(), &MediaPreviewPaneModel::changed, this, [this] { render(); });
  model_->setItems(items);
  render();
}

void TranscribeMediaPreviewPane::setClock(core::Clock& clock) { makeModel(clock); }

void TranscribeMediaPreviewPane::setSelectionBinding(std::function<QString()> read,
                                                     std::function<void(const QString&)> write) {
  readSelection_ = std::move(read);
  writeSelection_ = std::move(write);
  model_->selectedIDChanged();
}

void TranscribeMediaPreviewPane::setRequestBinding(
    std::function<std::optional<MediaPreviewPaneModel::Request>()> read,
    std::function<void(const std::optional<MediaPreviewPaneModel::Request>&)> write) {
  readRequest_ = std::move(read);
  writeRequest_ = std::move(write);
  model_->playbackRequestChanged();
}

void TranscribeMediaPreviewPane::setItems(const QList<TranscribeMediaPreviewItem>& items,
                                          const QString& selectedID) {
  const bool selectionChanged = localSelection_ != selectedID;
  localSelection_ = selectedID;
  model_->setItems(items);
  if (selectionChanged) model_->selectedIDChanged();
  render();
}

void TranscribeMediaPreviewPane::playbackRequestChanged() { model_->playbackRequestChanged(); }

QString TranscribeMediaPreviewPane::selectedTitle() const {
  const auto item = model_->selectedItem();
  return item ? item->title : QString();
}

void TranscribeMediaPreviewPane::build() {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);

  playerColumn_ = new QWidget(this);
  playerColumn_->setObjectName(QStringLiteral("MediaPreviewPlayerColumn"));
  playerColumn_->setMouseTracking(true);
  playerColumn_->installEventFilter(this);
  surfaces_ = new QStackedLayout(playerColumn_);
  surfaces_->setStackingMode(QStackedLayout::StackOne);

  // The symbol above the text, both in white.
  auto* placeholder = new SurfacePushButton(playerColumn_);
  placeholder->setObjectName(QStringLiteral("MediaPreviewLoad"));
  placeholder->setAccessibleName(localizedString(QStringLiteral("transcribe_preview.action.load")));
  auto* face = new QVBoxLayout(placeholder);
  face->setContentsMargins(0, 0, 0, 0);
  face->setSpacing(8);
  face->addStretch();
  auto* loadSymbol = new QLabel(placeholder);
  loadSymbol->setPixmap(symbolPixmap(QStringLiteral("play.circle.fill"), 34,
                                     withOpacity(Qt::white, 0.92), QFont::DemiBold));
  loadSymbol->setAlignment(Qt::AlignCenter);
  face->addWidget(loadSymbol);
  // No rounded face ships with the application: the system font stands for the rounded design.
  auto* loadText = kitTextLabel(localizedString(QStringLiteral("transcribe_preview.action.load")),
                                11, QFont::Bold, withOpacity(Qt::white, 0.92), placeholder);
  loadText->setObjectName(QStringLiteral("MediaPreviewLoadText"));
  loadText->setAlignment(Qt::AlignCenter);
  face->addWidget(loadText);
  face->addStretch();
  for (auto* part : {static_cast<QWidget*>(loadSymbol), static_cast<QWidget*>(loadText)}) {
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  placeholder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  pointingCursor(*placeholder);
  OndaraHoverEffect::apply(*placeholder,
                           {OndaraHoverShape::rounded(cornerRadius_), 0.06, 0.12, 1.0, 0.12});
  placeholder_ = placeholder;
  connect(placeholder_, &QAbstractButton::clicked, this, [this] {
    if (const auto item = model_->selectedItem()) model_->togglePlayback(*item);
  });
  surfaces_->addWidget(placeholder_);

  // The video is a native window that nothing translucent is drawn over: its corners stay square
  // and the controls over it sit on the holder's black.
  // Its 1-point outline lies around the video, not over it.
  videoHolder_ = new QFrame(playerColumn_);
  videoHolder_->setObjectName(QStringLiteral("MediaPreviewPlayerSurface"));
  auto* stack = new QGridLayout(videoHolder_);
  stack->setContentsMargins(1, 1, 1, 1);
  video_ = new QVideoWidget(videoHolder_);
  video_->setAspectRatioMode(Qt::KeepAspectRatio);
  video_->setMouseTracking(true);
  video_->installEventFilter(this);
  stack->addWidget(video_, 0, 0, 2, 1);
  centreButton_ = roundButton(QStringLiteral("play.fill"), 52, 20, Qt::white,
                              withAlpha(Qt::black, 0.48), withAlpha(Qt::white, 0.18), videoHolder_);
  centreButton_->setObjectName(QStringLiteral("MediaPreviewCentreButton"));
  connect(centreButton_, &QAbstractButton::clicked, this, [this] {
    if (const auto item = model_->selectedItem()) model_->togglePlayback(*item);
  });
  stack->addWidget(centreButton_, 0, 0, 2, 1, Qt::AlignCenter);
  controlBar_ = new QWidget(videoHolder_);
  controlBar_->setObjectName(QStringLiteral("MediaPreviewControlBar"));
  setContinuousSurface(*controlBar_, 10, withAlpha(Qt::black, 0.56), Qt::transparent);
  auto* bar = new QHBoxLayout(controlBar_);
  bar->setContentsMargins(10, 8, 10, 8);
  bar->setSpacing(10);
  slider_ = new SeekSlider(controlBar_);
  slider_->setMinimumWidth(90);
  useKitSliderLook(*slider_);
  connect(slider_, &QSlider::sliderPressed, this, [this] { model_->beginScrubbing(); });
  connect(slider_, &QSlider::sliderMoved, this,
          [this](int value) { model_->scrub(value / 1000.0); });
  connect(slider_, &QSlider::sliderReleased, this, [this] { model_->endScrubbing(); });
  // A step of the keys or the wheel is a whole move: it seeks at once.
  connect(slider_, &QSlider::valueChanged, this, [this](int value) {
    if (slider_->isSliderDown()) return;
    model_->scrub(value / 1000.0);
    model_->endScrubbing();
  });
  bar->addWidget(slider_, 1);
  time_ = new TabularDigitsLabel(controlBar_);
  time_->setObjectName(QStringLiteral("MediaPreviewTime"));
  time_->setFont(kitFont(time_->font(), 10, QFont::Medium));
  setTextColor(*time_, withOpacity(Qt::white, 0.88));
  time_->setStyleSheet(QStringLiteral("background: transparent;"));
  bar->addWidget(time_);
  openLarge_ = roundButton(QStringLiteral("arrow.up.left.and.arrow.down.right"), 28, 11,
                           withOpacity(Qt::white, 0.92), withAlpha(Qt::white, 0.12),
                           Qt::transparent, controlBar_);
  openLarge_->setObjectName(QStringLiteral("MediaPreviewOpenLarge"));
  openLarge_->setToolTip(localizedString(QStringLiteral("transcribe_preview.action.open_large")));
  connect(openLarge_, &QAbstractButton::clicked, this, [this] {
    if (const auto item = model_->selectedItem()) model_->openLargePreview(*item);
  });
  bar->addWidget(openLarge_);
  // 10 from the player's edges (the outline takes one of them).
  auto* barInset = new QHBoxLayout;
  barInset->setContentsMargins(9, 9, 9, 9);
  barInset->addWidget(controlBar_);
  stack->addLayout(barInset, 1, 0, Qt::AlignBottom);
  stack->setRowStretch(0, 1);
  surfaces_->addWidget(videoHolder_);
  if (auto* qt = dynamic_cast<QtPreviewPlayer*>(player_.get())) qt->setVideoOutput(video_);
  row->addWidget(playerColumn_, 1);

  auto* side = new QWidget(this);
  sideColumn_ = side;
  side->setFixedWidth(kSideColumnWidth);
  auto* column = new QVBoxLayout(side);
  column->setContentsMargins(4, 10, 8, 10);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  header->setSpacing(5);
  auto* symbol = new QLabel(side);
  header->addWidget(symbol, 0, Qt::AlignVCenter);
  auto* title = new PreviewLinesLabel(2, side);
  title->setObjectName(QStringLiteral("MediaPreviewTitle"));
  title->setFont(kitFont(title->font(), 11, QFont::Bold));  // system font for the rounded design
  title->setWholeText(localizedString(QStringLiteral("transcribe_preview.title")));
  header->addWidget(title, 1);
  column->addLayout(header);
  subtitle_ = new PreviewLinesLabel(2, side);
  subtitle_->setObjectName(QStringLiteral("MediaPreviewSubtitle"));
  subtitle_->setFont(kitFont(subtitle_->font(), 10, QFont::DemiBold));
  setLookTextColor(*subtitle_, [] { return tones::secondaryText(currentColorScheme()); });
  column->addWidget(subtitle_);
  switcher_ = new QWidget(side);
  switcher_->setObjectName(QStringLiteral("MediaPreviewSwitcher"));
  switcherRows_ = new QVBoxLayout(switcher_);
  switcherRows_->setContentsMargins(0, 0, 0, 0);
  switcherRows_->setSpacing(4);
  column->addWidget(switcher_);
  column->addStretch();
  row->addWidget(side);
  const auto followScheme = [this, title, symbol] {
    setTextColor(*title, currentInk(0.88));
    symbol->setPixmap(symbolPixmap(QStringLiteral("play.rectangle.fill"), 11,
                                   accentColor(AppearanceContext::shared().theme()),
                                   QFont::DemiBold));
    videoHolder_->setStyleSheet(
        QStringLiteral("QFrame#MediaPreviewPlayerSurface { background: black; border: 1px solid "
                       "%1; }")
            .arg(styleSheetColor(currentInk(0.08))));
    placeholder_->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid transparent; }"));
    setContinuousSurface(*placeholder_, cornerRadius_,
                         withAlpha(Qt::black, AppearanceContext::shared().isLight() ? 0.82 : 0.66),
                         currentInk(0.08));
    styleSwitcherRows();
  };
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, followScheme);
  followScheme();
}

QLabel* TranscribeMediaPreviewPane::subtitleLabel() const { return subtitle_; }

void TranscribeMediaPreviewPane::syncSwitcher() {
  const auto selected = model_->selectedItem();
  const QString selectedID = selected ? selected->id : QString();
  if (switcherItems_ != model_->items()) {
    switcherItems_ = model_->items();
    switcherSelection_.reset();
    // A row may be the one whose click brought the new items.
    discardLayoutItems(*switcherRows_);
    switcherButtons_.clear();
    for (const auto& item : switcherItems_) {
      if (!item.showsInSwitcher) continue;
      auto* button = new SwitchRowButton(item.title, switcher_);
      button->setObjectName(QStringLiteral("MediaPreviewSwitch.") + item.id);
      button->setCheckable(true);
      button->setFont(kitFont(button->font(), 10, QFont::Bold));
      pointingCursor(*button);
      OndaraHoverEffect::apply(*button, {OndaraHoverShape::rounded(8), 0.035, 0.1, 1.0, 0.12});
      const QString id = item.id;
      connect(button, &QPushButton::clicked, this, [this, id] {
        localSelection_ = id;
        if (writeSelection_) writeSelection_(id);
        model_->selectedIDChanged();
      });
      switcherRows_->addWidget(button);
      switcherButtons_.append({item.id, button});
    }
  }
  if (switcherSelection_ == selectedID) return;
  switcherSelection_ = selectedID;
  styleSwitcherRows();
}

void TranscribeMediaPreviewPane::styleSwitcherRows() {
  const QString selectedID = switcherSelection_.value_or(QString());
  const QColor accent = accentColor(AppearanceContext::shared().theme());
  for (const auto& [id, button] : switcherButtons_) {
    const bool isSelected = id == selectedID;
    button->setChecked(isSelected);
    const QColor text =
        isSelected ? QColor(Qt::white) : tones::ink(currentColorScheme(), 0.86, 0.96);
    // The 1-pixel border counts towards the padding of 8 and 5.
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 4px 7px;"
                                         " color: %1; border: 1px solid transparent; }")
                              .arg(styleSheetColor(withOpacity(text, 0.82))));
    setContinuousSurface(*button, 8, isSelected ? accent : inkTone(0.055, 0.075),
                         isSelected ? QColor(Qt::transparent) : inkTone(0.11, 0.15));
  }
}

void TranscribeMediaPreviewPane::render() {
  const auto item = model_->selectedItem();
  // Without an item only the empty rounded surface shows.
  playerColumn_->setVisible(item.has_value());
  sideColumn_->setVisible(item.has_value());
  subtitle_->setWholeText(item ? item->subtitle : QString());
  switcher_->setVisible(model_->items().size() >= 2);
  syncSwitcher();
  surfaces_->setCurrentWidget(model_->showsPlayerSurface() ? videoHolder_
                                                           : static_cast<QWidget*>(placeholder_));
  // The centre button and the bar fade in and out (ease in and out, 0.16 s).
  const bool controls = model_->controlsVisible();
  setVisibleFading(*centreButton_, controls, animationDuration(motion::stateChange));
  setVisibleFading(*controlBar_, controls, animationDuration(motion::stateChange));
  centreButton_->setIcon(
      symbolPixmap(model_->isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                   20, Qt::white, QFont::Bold));
  centreButton_->setToolTip(
      localizedString(model_->isPlaying() ? QStringLiteral("transcribe_preview.action.pause")
                                          : QStringLiteral("transcribe_preview.action.play")));
  slider_->setEnabled(model_->isSliderEnabled());
  {
    // The shown position is no move of the user's.
    const QSignalBlocker quiet(slider_);
    slider_->setRange(0, int(std::max(model_->playbackDuration(), 0.001) * 1000));
    if (!slider_->isSliderDown()) {
      slider_->setValue(model_->playbackDuration() > 0 ? int(model_->playbackTime() * 1000) : 0);
    }
  }
  time_->setText(model_->timeText());
  update();
}

bool TranscribeMediaPreviewPane::eventFilter(QObject* watched, QEvent* event) {
  // Nothing is reported while the window is not the active one, except leaving: a pointer that
  // leaves after the window lost focus would otherwise stay inside and keep the controls shown.
  if ((watched == playerColumn_ || watched == video_) &&
      (window()->isActiveWindow() || event->type() == QEvent::Leave)) {
    switch (event->type()) {
      case QEvent::Enter:
      case QEvent::MouseMove:
      case QEvent::HoverMove:
        model_->pointerBecameActive();
        break;
      case QEvent::Leave:
        if (watched == playerColumn_) model_->pointerExited();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TranscribeMediaPreviewPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_->appear();
}

void TranscribeMediaPreviewPane::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A minimized window hides its widgets spontaneously: the pane stays in its place and plays on.
  // A page or window closed while minimized still sends the pane its own hide.
  if (event->spontaneous()) return;
  model_->disappear();
}

void TranscribeMediaPreviewPane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool light = AppearanceContext::shared().isLight();
  paintRoundedSurface(painter, QRectF(rect()), cornerRadius_, currentInk(light ? 0.025 : 0.04),
                      currentInk(0.07));
}

}  // namespace ondara::app
