/*
 * Draws a round button that plays one audio file or stops whatever the shared playback session is
 * playing. The session's playing flag decides the symbol, the name and the effect of a press, so
 * the button keeps no playing state of its own. A click runs press(), which asks the view model,
 * and the session's change signal later renames and repaints the button. Hovering sets a flag that
 * painting and hit testing both read, which keeps the drawn disc and the pressable area the same
 * size.
 */
#include "app/voice_clone/reference_playback_button.hpp"

#include <QPainter>
#include <QPainterPath>

#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/soft_shadow.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/voice_clone/voice_clone_workspace_model.hpp"

namespace ondara::app {

VoiceCloneReferencePlaybackButton::VoiceCloneReferencePlaybackButton(
    core::VoiceCloneWorkspaceModel& viewModel, QUrl audioURL, QWidget* parent)
    : QAbstractButton(parent), viewModel_(viewModel), audioURL_(std::move(audioURL)) {
  setObjectName(QStringLiteral("referencePlayback"));
  // The 64 square leaves room for the 56 disc to grow: hovered it is 58.8 wide, 2.6 short of each
  // edge.
  setFixedSize(sizeHint());
  pointingCursor(*this);
  repaintOnLookChange(*this);
  connect(this, &QAbstractButton::clicked, this, [this] { press(); });
  // Playback can start or end elsewhere, so the name and symbol follow this signal and not the
  // click.
  connect(&viewModel_.playbackSession(), &core::PlaybackSessionModel::playbackStateChanged, this,
          [this] {
            nameForPress();
            update();
          });
  nameForPress();
}

void VoiceCloneReferencePlaybackButton::nameForPress() {
  nameSymbolButton(*this, localizedString(viewModel_.playbackSession().playbackState().isPlaying()
                                              ? QStringLiteral("speech.action.pause")
                                              : QStringLiteral("speech.action.play")));
}

QString VoiceCloneReferencePlaybackButton::symbolName() const {
  return viewModel_.playbackSession().playbackState().isPlaying() ? QStringLiteral("pause.fill")
                                                                  : QStringLiteral("play.fill");
}

void VoiceCloneReferencePlaybackButton::press() {
  // Whatever plays is stopped, whether or not it is this sample.
  if (viewModel_.playbackSession().playbackState().isPlaying()) {
    viewModel_.stopVoiceCloneReferenceAudio();
  } else {
    viewModel_.playVoiceCloneReferenceAudio(audioURL_);
  }
}

double VoiceCloneReferencePlaybackButton::scale() const { return hovering_ ? 1.05 : 1.0; }

bool VoiceCloneReferencePlaybackButton::hitButton(const QPoint& pos) const {
  // The circle as drawn, grown while hovered.
  const double radius = 28 * scale();
  const QPointF centre = QRectF(rect()).center();
  // The half pixel tests the pixel's centre. With the centre at (32, 32), pixel (3, 32) is tested
  // at (3.5, 32.5), about 28.5 away: outside the resting radius of 28, inside the hovered 29.4.
  return circlePath(QRectF(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)))
      .contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void VoiceCloneReferencePlaybackButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double scale = this->scale();
  const QPointF centre = QRectF(rect()).center();
  // The origin moves to the centre before scaling, so the disc, shadow, symbol and ring all grow
  // about the middle.
  painter.translate(centre);
  painter.scale(scale, scale);
  const QRectF circle(-28, -28, 56, 56);
  const QPainterPath disc = circlePath(circle);
  painter.setPen(Qt::NoPen);
  QColor shadow(0, 0, 0);
  shadow.setAlphaF(hovering_ ? 0.22 : 0.18);
  // A soft shadow, radius 8, 5 down.
  paintSoftShadow(
      painter, circle.adjusted(-20, -20, 20, 20),
      [disc](QPainter& shape) { shape.fillPath(disc, Qt::black); }, shadow, 8, QPointF(0, 5));
  painter.fillPath(disc, AppearanceContext::shared().themePalette().accent);
  const QPixmap symbol = symbolPixmap(symbolName(), 20, Qt::white, QFont::Bold);
  // Pixmap sizes are in device pixels, while the painter uses logical ones. At a ratio of 2, a 40
  // pixel wide symbol is 20 wide here and starts at -10.
  painter.drawPixmap(QPointF(-symbol.width() / (2 * symbol.devicePixelRatio()),
                             -symbol.height() / (2 * symbol.devicePixelRatio())),
                     symbol);
  QColor ring(Qt::white);
  ring.setAlphaF(hovering_ ? 0.28 : 0.0);
  painter.strokePath(disc, QPen(ring, 2));
}

void VoiceCloneReferencePlaybackButton::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void VoiceCloneReferencePlaybackButton::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace ondara::app
