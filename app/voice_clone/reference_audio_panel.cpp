// The reference-audio card of the clone screen: the input-mode picker, the sample panel of the
// chosen source (upload prompt, microphone recorder, system-audio recorder, or the finished
// sample's row) and the duration guidance under it.
#include <QFileInfo>
#include <QMouseEvent>
#include <QVariantAnimation>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/tabular_digits_label.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "app/voice_clone/logic/reading_texts.hpp"
#include "app/voice_clone/reference_playback_button.hpp"
#include "app/voice_clone/streaming_waveform.hpp"
#include "app/voice_clone/voice_clone_parts.hpp"
#include "app/voice_clone/voice_clone_workspace_view.hpp"
#include "core/viewmodel/voice_clone/voice_clone_workspace_model.hpp"

namespace ondara::app {

namespace {

// The sample panel's background: dashed while it is the empty upload prompt, when the whole
// panel also chooses a file and answers the pointer (accent dashes over a tinted fill).
class SamplePanel final : public QFrame {
 public:
  // An empty `choose` makes a plain background: the constructor returns early, so there is no
  // pointing cursor and no animation, and hover_ stays null.
  SamplePanel(std::function<void()> choose, QWidget* parent)
      : QFrame(parent), choose_(std::move(choose)) {
    setObjectName(QStringLiteral("samplePanel"));
    // Every state paints its fill and outline in the current look.
    repaintOnLookChange(*this);
    if (!choose_) return;
    pointingCursor(*this);
    setAttribute(Qt::WA_Hover);
    hover_ = new QVariantAnimation(this);
    markKitAnimation(*hover_);
    hover_->setEasingCurve(easeOutCurve());
    // The animation only moves activeness_ and asks for a repaint; paintEvent derives the fill,
    // the outline and the dashes from that one number.
    connect(hover_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      activeness_ = value.toDouble();
      update();
    });
  }

  bool isHovered() const { return hovered_; }

 protected:
  void enterEvent(QEnterEvent* event) override {
    QFrame::enterEvent(event);
    setHovered(true);
  }
  // Qt sends no leave event when the pointer moves onto a child, so the panel stays lit while the
  // pointer is over the prompt inside it.
  void leaveEvent(QEvent* event) override {
    QFrame::leaveEvent(event);
    setHovered(false);
  }
  // The empty upload panel takes presses on its rounded shape only.
  void mousePressEvent(QMouseEvent* event) override {
    if (!choose_ || event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
    // An ignored press travels on to the parent, so the corners outside the rounded shape behave
    // as if the panel were not there.
    if (!isOnShape(event->position())) return event->ignore();
    pressed_ = true;
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!choose_ || event->button() != Qt::LeftButton) return QFrame::mouseReleaseEvent(event);
    // The choice is made on release, and only if the press also began on the shape; dragging off
    // before letting go cancels it. pressed_ is cleared before the callback runs, so the next
    // press starts afresh.
    const bool inside = pressed_ && isOnShape(event->position());
    pressed_ = false;
    if (inside) choose_();
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(area(), kRadius);
    const QColor faintFill = withOpacity(currentInk(), 0.025);
    const QColor faintStroke = withOpacity(currentInk(), 0.08);
    painter.fillPath(shape, faintFill);
    // The tint is laid over the faint fill and its own alpha is scaled, so it grows from nothing
    // to its normal strength as activeness_ goes from 0 to 1.
    if (choose_ && activeness_ > 0) {
      const QColor tint = AppearanceContext::shared().themePalette().accentSoft;
      painter.fillPath(shape, withOpacity(tint, tint.alphaF() * activeness_));
    }
    QPen pen(choose_ ? blended(faintStroke, currentAccentColor(), activeness_) : faintStroke, 1);
    // Dash lengths count in pen widths, and the pen is 1 wide, so they are points here. The dash
    // switches from 4 to 6 halfway through the hover change instead of growing with it. A panel
    // without `choose` keeps a solid outline.
    if (choose_) pen.setDashPattern({activeness_ >= 0.5 ? 6.0 : 4.0, 4.0});
    painter.strokePath(shape, pen);
  }

 private:
  // Mixes each channel in a straight line, alpha included: t = 0 gives `from`, t = 1 gives `to`,
  // and an alpha going from 0.08 to 1 stands at 0.54 halfway.
  static QColor blended(const QColor& from, const QColor& to, double t) {
    return QColor::fromRgbF(
        static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
        static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
        static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t),
        static_cast<float>(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
  }

  void setHovered(bool hovered) {
    // The test of choose_ comes first because hover_ is null without it. A repeated enter or leave
    // changes nothing and does not restart the animation.
    if (!choose_ || hovered_ == hovered) return;
    hovered_ = hovered;
    const double goal = hovered ? 1.0 : 0.0;
    // Stopped before anything else, so that a running animation cannot overwrite the value set
    // directly below.
    hover_->stop();
    const int duration = animationDuration(motion::stateChange);
    // Without a positive duration the panel jumps straight to its final look, and the repaint has
    // to be asked for here because no animation step will do it.
    if (duration <= 0) {
      activeness_ = goal;
      update();
      return;
    }
    hover_->setDuration(duration);
    // Starting from the present value lets a pointer that leaves halfway reverse the change
    // without a jump.
    hover_->setStartValue(activeness_);
    hover_->setEndValue(goal);
    hover_->start();
  }

  static constexpr double kRadius = 14;

  // Inset by half a point so that the outline, 1 point wide and centred on the path, falls wholly
  // inside the widget instead of being cut at its edge.
  QRectF area() const { return QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5); }
  // Tests against the full rectangle rather than the inset path, so the outer half of the outline
  // takes presses too.
  bool isOnShape(const QPointF& pos) const {
    return continuousRoundedRect(QRectF(rect()), kRadius).contains(pos);
  }

  // Empty for a panel that only holds a recorder or a finished sample; the pointer handling and
  // the dashed outline both depend on it.
  std::function<void()> choose_;
  // Null exactly when choose_ is empty; otherwise owned by the panel as its child.
  QVariantAnimation* hover_ = nullptr;
  // 0 at rest and 1 when fully hovered, with values between them during the animation.
  double activeness_ = 0;
  bool hovered_ = false;
  // True from a left press on the shape until the next left release, wherever that release
  // happens.
  bool pressed_ = false;
};

// The 76-point start and stop circle: on hover a white ring, a 1.06 growth and a darker shadow.
// Presses land on the circle only.
class RecordCircleButton final : public HoverTrackingButton {
 public:
  RecordCircleButton(QString symbol, const QString& name, std::function<void()> action,
                     QWidget* parent)
      : HoverTrackingButton(parent), symbol_(std::move(symbol)) {
    // The button paints only a symbol, so this name is what assistive technology reads out.
    setAccessibleName(name);
    // Room for the grown circle and its shadow.
    setFixedSize(86, 88);
    pointingCursor(*this);
    repaintOnLookChange(*this);
    // The action is called without a test, so a caller has to pass one that is not empty.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
  }

 protected:
  // QAbstractButton asks this for presses and releases. It uses the same centre and scale as the
  // painting, so the grown rim takes presses while hovered, and the half point aims at the middle
  // of the pixel.
  bool hitButton(const QPoint& pos) const override {
    const double radius = 38 * scale();
    const QPointF centre(width() / 2.0, 43);
    return circlePath(QRectF(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)))
        .contains(QPointF(pos) + QPointF(0.5, 0.5));
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool hovered = isHovered() && isEnabled();
    // The origin moves to the circle's centre first, so the scaling grows it evenly in all
    // directions. Grown, the radius is 40.28, which reaches from 2.72 to 83.28 across the width of
    // 86, and the shadow ends at about 86.5 of the 88 points of height.
    painter.translate(width() / 2.0, 43);
    painter.scale(scale(), scale());
    const QRectF circle(-38, -38, 76, 76);
    // The shadow is a second circle 3 points lower; it must be painted first so that the accent
    // circle covers all but its lower rim.
    painter.fillPath(circlePath(circle.translated(0, 3)),
                     QColor::fromRgbF(0, 0, 0, hovered ? 0.3f : 0.16f));
    painter.fillPath(circlePath(circle), currentAccentColor());
    // The label gives the symbol no weight.
    const QPixmap symbol = symbolPixmap(symbol_, 29, Qt::white, QFont::Normal);
    // The pixmap's size is in device pixels, so it is divided by the ratio to centre it in points:
    // 58 pixels at a ratio of 2 start at -14.5.
    const double ratio = symbol.devicePixelRatio();
    painter.drawPixmap(
        QPointF(-symbol.width() / (2 * ratio), -symbol.height() / (2 * ratio)), symbol);
    if (hovered) {
      // The ring is 2 points wide and its path lies 1 point inside the edge, so it ends flush with
      // the circle.
      painter.strokePath(circlePath(circle.adjusted(1, 1, -1, -1)),
                         QPen(withOpacity(Qt::white, 0.32), 2));
    }
  }

 private:
  // Shared by the painting and the press test, which must agree. A disabled button does not grow.
  double scale() const { return isHovered() && isEnabled() ? 1.06 : 1.0; }

  QString symbol_;
};

}  // namespace

// The state and inputMode_ are read once, while the widgets are built, so the selected segment,
// the enabled segments and the panel's content stay as they were until the card is built again.
// Only the colours follow a change of look.
QWidget* VoiceCloneWorkspaceView::referenceAudioCard(QWidget* parent) {
  const core::SidecarDisplayState& state = viewModel_.state();
  auto* frame = voice_clone_parts::card(parent, QStringLiteral("referenceAudioCard"));
  // Relies on card() giving the frame a QVBoxLayout, since the header, the sample panel and the
  // guidance are all added to it.
  auto* column = qobject_cast<QVBoxLayout*>(frame->layout());
  auto* header = new QHBoxLayout();
  header->addWidget(voice_clone_parts::lookTextLabel(
      localizedString(QStringLiteral("voice_clone.section.reference_audio")), 15, QFont::Bold,
      [] { return currentInk(); }, frame));
  header->addStretch(1);
  auto* picker = new QWidget(frame);
  // With no spacing and equal stretch, the three segments share this width at 130 points each,
  // whatever the length of their texts.
  picker->setFixedWidth(390);
  auto* segments = new QHBoxLayout(picker);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  // Listed in the order of kVoiceCloneInputModes, because the loop pairs the two by position; a
  // new or moved mode needs the same change here.
  const QString keys[] = {QStringLiteral("voice_clone.input_mode.upload"),
                          QStringLiteral("voice_clone.input_mode.record"),
                          QStringLiteral("voice_clone.input_mode.system_audio")};
  int index = 0;
  for (const VoiceCloneInputMode mode : kVoiceCloneInputModes) {
    const bool selected = mode == inputMode_;
    // The text is looked up and the index advanced once, when the lambda is created, so calling it
    // again for a new look cannot shift the index. Its colours are read on each call.
    const auto look = [text = localizedString(keys[index++]), selected] {
      SymbolButtonLook look;
      look.text = text;
      look.foreground = selected ? QColor(Qt::white)
                                 : withOpacity(tones::labelText(currentColorScheme()), 0.82);
      look.fill = selected ? currentAccentColor() : QColor(Qt::transparent);
      look.outline = Qt::transparent;
      look.shape = OndaraHoverShape::rounded(10);
      look.fontPoints = 12;
      // A segment of a segmented control: its whole rectangle takes presses.
      look.pressesWholeRect = true;
      return look;
    };
    auto* segment = new SymbolButton(
        look(), [this, mode] { selectInputMode(mode); }, picker);
    voice_clone_parts::followButtonLook(*segment, look);
    segment->setObjectName(QStringLiteral("mode:") + rawValue(mode));
    segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The source cannot change while it records.
    segment->setEnabled(!state.isRecordingVoiceClone);
    segments->addWidget(segment, 1);
  }
  header->addWidget(picker);
  column->addLayout(header);
  column->addWidget(samplePanel(frame));
  column->addWidget(guidanceRow(frame));
  return frame;
}

// Builds the panel for the current mode alone. Only an upload without a file makes the whole panel
// a chooser; in the other cases the panel gets an empty function and is just a background.
QWidget* VoiceCloneWorkspaceView::samplePanel(QWidget* parent) {
  const core::SidecarDisplayState& state = viewModel_.state();
  const bool emptyUpload =
      inputMode_ == VoiceCloneInputMode::upload && !state.voiceCloneUploadedAudioURL;
  auto* panel = new SamplePanel(
      emptyUpload ? std::function<void()>(
                        [this] { startDetached(viewModel_.chooseVoiceCloneReferenceAudio()); })
                  : std::function<void()>(),
      parent);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(12);
  switch (inputMode_) {
    case VoiceCloneInputMode::upload: {
      if (!state.voiceCloneUploadedAudioURL) {
        // A centred column of the symbol, the prompt and the hint.
        SymbolButtonLook look;
        // The visible texts are child labels, so the button itself has no text and needs this
        // name.
        look.accessibleName = localizedString(QStringLiteral("voice_clone.upload.prompt"));
        look.fill = Qt::transparent;
        look.outline = Qt::transparent;
        look.minimumHeight = 120;
        look.pressesWholeRect = true;
        // The button fills the panel inside its 14-point margins and the panel handles the margins
        // themselves, so both start the same file choice and a click anywhere on the shape works.
        auto* choose = new SymbolButton(
            look, [this] { startDetached(viewModel_.chooseVoiceCloneReferenceAudio()); }, panel);
        choose->setObjectName(QStringLiteral("chooseUpload"));
        auto* label = new QVBoxLayout(choose);
        label->setContentsMargins(8, 16, 8, 16);
        label->setSpacing(8);
        label->addStretch(1);
        auto* icon = new QLabel(choose);
        followLook(*icon, [icon] {
          icon->setPixmap(symbolPixmap(QStringLiteral("arrow.up.circle"), 30, currentAccentColor(),
                                       QFont::Normal));
        });
        label->addWidget(icon, 0, Qt::AlignHCenter);
        auto* prompt = voice_clone_parts::lookTextLabel(
            localizedString(QStringLiteral("voice_clone.upload.prompt")), 14, QFont::Bold,
            [] { return currentInk(); }, choose, true);
        auto* hint = voice_clone_parts::lookTextLabel(
            localizedString(QStringLiteral("voice_clone.upload.click_anywhere")), 12,
            QFont::Medium, [] { return currentMutedText(); }, choose, true);
        for (QLabel* text : {prompt, hint}) {
          text->setAlignment(Qt::AlignCenter);
          label->addWidget(text);
        }
        label->addStretch(1);
        // Lets clicks on the icon and the labels reach the button beneath them. It must come after
        // all children are created, since findChildren sees only those present at that moment.
        for (QWidget* child : choose->findChildren<QWidget*>()) {
          child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        column->addWidget(choose);
      } else {
        const QUrl url = *state.voiceCloneUploadedAudioURL;
        // Only an upload is titled with its file name; the recorded takes get a fixed text as
        // their title.
        column->addWidget(fileRow(
            url, QFileInfo(url.toLocalFile()).fileName(),
            localizedString(QStringLiteral("voice_clone.status.audio_ready")),
            [this] { viewModel_.deleteVoiceCloneUploadedAudio(); }, panel));
      }
      break;
    }
    case VoiceCloneInputMode::record: {
      auto* reading = new QFrame(panel);
      reading->setObjectName(QStringLiteral("readingPanel"));
      setContinuousSurface(*reading, 12, [](const QWidget&) {
        return SurfaceColors{withOpacity(currentInk(), 0.03), Qt::transparent};
      });
      auto* readingColumn = new QVBoxLayout(reading);
      readingColumn->setContentsMargins(12, 10, 12, 10);
      // With a sentence for the clone language the user is asked to read it aloud; without one,
      // the title and the text both change to asking for a text of the user's own.
      const std::optional<QString> suggestion = suggestedReadingText(state.voiceCloneLanguage);
      auto* title = voice_clone_parts::lookTextLabel(
          localizedString(suggestion ? QStringLiteral("voice_clone.record.read_this_text")
                                     : QStringLiteral("voice_clone.record.enter_and_read_text")),
          12, QFont::Bold, [] { return currentMutedText(); }, reading);
      title->setObjectName(QStringLiteral("readingTitle"));
      readingColumn->addWidget(title);
      auto* text = voice_clone_parts::lookTextLabel(
          suggestion ? QLatin1Char('"') + *suggestion + QLatin1Char('"')
                     : localizedString(QStringLiteral("voice_clone.record.custom_text_help")),
          13, QFont::Medium, [] { return currentInk(); }, reading, true);
      text->setObjectName(QStringLiteral("readingText"));
      // Only the sentence to be read is set in italics and centred, to go with its quotation
      // marks; the help text stays upright.
      if (suggestion) {
        // A copy of the label's font is changed and set again, which keeps the size and weight
        // chosen above.
        QFont font = text->font();
        font.setItalic(true);
        text->setFont(font);
        text->setAlignment(Qt::AlignCenter);
      }
      readingColumn->addWidget(text);
      column->addWidget(reading);
      // Both capture modes share one recorder; the flag picks the source's take, texts and
      // commands.
      column->addWidget(recorder(panel, false));
      break;
    }
    case VoiceCloneInputMode::systemAudio: {
      column->addWidget(recorder(panel, true));
      auto* hint = voice_clone_parts::lookTextLabel(
          localizedString(QStringLiteral("voice_clone.system_audio.capture_hint")), 12,
          QFont::Medium, [] { return currentMutedText(); }, panel, true);
      hint->setAlignment(Qt::AlignCenter);
      column->addWidget(hint);
      break;
    }
  }
  return panel;
}

// Lays one of three fronts over the live waveform: the stop button while recording, the start
// button without a take, or the finished take's row. The recording test comes first, so an earlier
// take stays hidden while a new one is running.
QWidget* VoiceCloneWorkspaceView::recorder(QWidget* parent, bool systemAudio) {
  const core::SidecarDisplayState& state = viewModel_.state();
  auto* host = new QWidget(parent);
  host->setMinimumHeight(112);
  auto* stack = new QGridLayout(host);
  stack->setContentsMargins(0, 0, 0, 0);
  auto* bars =
      new VoiceCloneStreamingWaveform([] { return currentAccentColor(); },
                                      viewModel_.voiceCloneRecordingMeter(),
                                      state.isRecordingVoiceClone, 75, 2.4, host);
  bars->setFixedHeight(92);
  stack->addWidget(bars, 0, 0, Qt::AlignVCenter);
  // Only the take of the chosen source counts, so a microphone recording does not hide the start
  // button of system audio.
  const std::optional<QUrl> take =
      systemAudio ? state.voiceCloneSystemAudioURL : state.voiceCloneReferenceAudioURL;
  // Created after the waveform and placed in the same grid cell, so it lies on top of the bars and
  // its buttons get the clicks.
  auto* front = new QWidget(host);
  auto* column = new QVBoxLayout(front);
  column->setSpacing(8);
  if (state.isRecordingVoiceClone) {
    auto* stop = new RecordCircleButton(
        QStringLiteral("stop.fill"), localizedString(QStringLiteral("voice_clone.record.stop")),
        [this] { startDetached(viewModel_.stopVoiceCloneRecording()); }, front);
    stop->setObjectName(QStringLiteral("stopRecording"));
    column->addWidget(stop, 0, Qt::AlignHCenter);
    // In the body font, its digits in equal cells so the count does not shift.
    elapsed_ = new TabularDigitsLabel(front);
    // No text is set here; the label is kept in the member elapsed_ so that it can be filled while
    // the recording runs.
    elapsed_->setFont(kitFont(elapsed_->font(), kBodyTextSize, QFont::Normal));
    elapsed_->setObjectName(QStringLiteral("elapsedLabel"));
    setLookTextColor(*elapsed_, voice_clone_parts::secondaryInk);
    column->addWidget(elapsed_, 0, Qt::AlignHCenter);
  } else if (!take) {
    // One text serves both as the circle's accessible name and as the visible caption under it.
    const QString caption =
        localizedString(systemAudio ? QStringLiteral("voice_clone.system_audio.start")
                                    : QStringLiteral("voice_clone.record.start"));
    auto* start = new RecordCircleButton(
        systemAudio ? QStringLiteral("desktopcomputer") : QStringLiteral("mic.fill"), caption,
        [this, systemAudio] {
          // Set before the capture is started, so that it already holds while the start is
          // running.
          startedCapture_ = true;
          startDetached(systemAudio ? viewModel_.startVoiceCloneSystemAudioCapture()
                                    : viewModel_.startVoiceCloneRecording());
        },
        front);
    start->setObjectName(systemAudio ? QStringLiteral("startCapture")
                                     : QStringLiteral("startRecording"));
    column->addWidget(start, 0, Qt::AlignHCenter);
    column->addWidget(voice_clone_parts::lookTextLabel(caption, 12, QFont::Medium,
                                                       [] { return currentMutedText(); }, front),
                      0, Qt::AlignHCenter);
  } else {
    // Has to come from the same source as the take above; without a duration the row shows the
    // ready text alone.
    const std::optional<double> seconds = systemAudio ? state.voiceCloneLastSystemAudioDuration
                                                      : state.voiceCloneLastRecordingDuration;
    column->addWidget(fileRow(
        *take,
        localizedString(systemAudio ? QStringLiteral("voice_clone.system_audio.captured")
                                    : QStringLiteral("voice_clone.record.complete")),
        voiceCloneStatusLine(localizedString(QStringLiteral("voice_clone.status.ready")), seconds),
        [this, systemAudio] {
          // Deletes the take of this source alone. The flag is captured by value because the click
          // comes long after this function has returned.
          if (systemAudio) {
            viewModel_.deleteVoiceCloneSystemAudio();
          } else {
            viewModel_.deleteVoiceCloneRecordedAudio();
          }
        },
        front));
  }
  // Added without an alignment, so it fills the whole cell and can centre its content over the
  // bars.
  stack->addWidget(front, 0, 0);
  return host;
}

// One row for uploads and both kinds of recording; the caller supplies the title, the status and
// what the delete button does, so the row itself does not know the source.
QWidget* VoiceCloneWorkspaceView::fileRow(const QUrl& url, const QString& title,
                                          const QString& status, std::function<void()> remove,
                                          QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("sampleRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(12);
  layout->addWidget(new VoiceCloneReferencePlaybackButton(viewModel_, url, row));
  auto* texts = new QVBoxLayout();
  texts->setSpacing(3);
  // One line, cut at the end when the row is too narrow (a long file name).
  auto* titleLabel = kitElidingLabel(title, 14, QFont::Bold, currentInk(), row);
  // The colour passed at creation is a fixed value, so it is set again whenever the look changes.
  followLook(*titleLabel, [titleLabel] { setTextColor(*titleLabel, currentInk()); });
  titleLabel->setObjectName(QStringLiteral("sampleTitle"));
  texts->addWidget(titleLabel);
  auto* statusLabel = voice_clone_parts::lookTextLabel(status, 12, QFont::DemiBold,
                                                       [] { return currentAccentColor(); }, row);
  statusLabel->setObjectName(QStringLiteral("sampleStatus"));
  texts->addWidget(statusLabel);
  // The texts take all the spare width, which keeps the delete button at the right edge and gives
  // a long title the most room before it is cut.
  layout->addLayout(texts, 1);
  // Captures nothing and reads the colours on each call, so it can be run again for a new look
  // long after this function has returned.
  const auto look = [] {
    SymbolButtonLook look;
    look.symbol = QStringLiteral("trash");
    look.symbolWeight = QFont::Normal;
    look.foreground = voice_clone_parts::secondaryInk();
    // A faint square; the hover effect alone is circular.
    look.fill = withOpacity(currentInk(), 0.04);
    look.outline = Qt::transparent;
    look.shape = OndaraHoverShape::rounded(0);
    look.fixedSide = 36;
    look.accessibleName = localizedString(QStringLiteral("voice_clone.action.delete"));
    return look;
  };
  auto* deleteButton =
      new SymbolButton(look(), std::move(remove), row,
                       HoverEffectStyle{OndaraHoverShape::circle(), 0.05, 0.14, 1, 0.12});
  voice_clone_parts::followButtonLook(*deleteButton, look);
  deleteButton->setObjectName(QStringLiteral("deleteSample"));
  layout->addWidget(deleteButton);
  return row;
}

// The duration picks both the tone and the text. A recording of 3.2 seconds gives an orange label
// with the too-short advice for recording, 7 seconds an accent label with the in-range text, and
// no sample a label in the secondary colour.
QWidget* VoiceCloneWorkspaceView::guidanceRow(QWidget* parent) {
  const std::optional<double> seconds = currentSample().duration;
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(2, 0, 2, 0);
  layout->setSpacing(6);
  const VoiceCloneGuidanceTone tone = voiceCloneGuidanceTone(seconds);
  // Holds the tone rather than a finished colour, so the label takes the right shade after a
  // change of look.
  const auto color = [tone] {
    return tone == VoiceCloneGuidanceTone::secondary ? voice_clone_parts::secondaryInk()
           : tone == VoiceCloneGuidanceTone::accent  ? currentAccentColor()
                                                     : system_colors::orange();
  };
  auto* label = voice_clone_parts::lookTextLabel(
      localizedString(QStringLiteral("voice_clone.tip.label")), 12, QFont::Bold, color, row);
  label->setObjectName(QStringLiteral("guidanceLabel"));
  // Held at the top so that the label stays beside the first line when the advice runs over
  // several.
  layout->addWidget(label, 0, Qt::AlignTop);
  // Only the short label carries the tone; the advice itself stays in the secondary colour,
  // warnings included.
  auto* text = voice_clone_parts::lookTextLabel(
      localizedString(voiceCloneGuidanceKey(inputMode_, seconds)), 12, QFont::Medium,
      voice_clone_parts::secondaryInk, row, true);
  text->setObjectName(QStringLiteral("guidanceText"));
  layout->addWidget(text, 1);
  return row;
}

}  // namespace ondara::app
