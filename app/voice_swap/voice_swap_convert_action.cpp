/*
 * Builds the convert button with the line beneath it and the progress panel, and keeps that panel
 * moving while it is shown. The button and its line are built from one readiness snapshot, but a
 * press reads the state afresh and either cancels the running conversion or starts a new one. The
 * panel leaves its percent label and bar in percent_ and bar_, through which a coroutine loop
 * refreshes them. The shown number comes from smoothing the job's reported progress over time, so
 * it can change between reports.
 */
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/tabular_digits_label.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_swap/voice_swap_look.hpp"
#include "app/voice_swap/voice_swap_workspace_view.hpp"
#include "core/viewmodel/voice_swap/voice_swap_workspace_model.hpp"

namespace ondara::app {
namespace {

// The 18-point progress bar: track, gradient fill at least 18 wide, the dot above 4 %.
class ProgressTrack final : public QWidget {
 public:
  explicit ProgressTrack(QWidget* parent) : QWidget(parent) { setFixedHeight(18); }
  // Takes a percentage from 0 to 100, not a fraction, and only schedules a repaint.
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
      // Mirrors the painter for right-to-left layouts: x = 0 lands on the right edge and x grows
      // leftwards. Everything painted after this, gradient and dot included, can then be written
      // for left-to-right only.
      painter.translate(width(), 0);
      painter.scale(-1, 1);
    }
    // The half-unit inset keeps a one-wide outline inside the widget, where its outer half would
    // otherwise be clipped.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintRoundedSurface(painter, track, 9, withOpacity(currentInk(), 0.05),
                        withOpacity(currentInk(), 0.08));
    // The floor keeps the fill at least as long as the bar is high, so its round ends stay whole.
    // On a widget 400 wide the track is 399: 2 % would be 7.98 and becomes 18, while 50 % gives
    // 199.5. From here on this local hides the widget's width().
    const double width = std::max(percent_ / 100.0 * track.width(), 18.0);
    // The gradient spans the whole track and not the fill, so the deeper colour comes into view
    // only as the fill nears the end.
    QLinearGradient gradient(track.topLeft(), track.topRight());
    const AppThemePalette palette = AppearanceContext::shared().themePalette();
    gradient.setColorAt(0, palette.accent);
    gradient.setColorAt(1, palette.accentDeep);
    painter.fillPath(capsulePath(QRectF(track.left(), track.top(), width, track.height())),
                     gradient);
    if (percent_ > 4) {
      // The dot has a radius of 5 and stops 6 short of the fill's end. For a fill of 199.5
      // starting at 0.5, its centre is at 0.5 + 199.5 - 11 = 189.
      const QPointF centre(track.left() + width - 6 - 5, track.center().y());
      painter.fillPath(circlePath(QRectF(centre - QPointF(5, 5), QSizeF(10, 10))), Qt::white);
    }
  }

 private:
  double percent_ = 0;
};

}  // namespace

double VoiceSwapWorkspaceView::conversionProgressStageSpan() const {
  // The qualified name is needed, since the member of the same name hides the free function. A
  // source of 95 s starts four stages and gives 90 / 4 = 22.5; an unknown duration counts as three
  // stages and gives 30.
  return ondara::app::conversionProgressStageSpan(sourceDuration_);
}

double VoiceSwapWorkspaceView::displayedConversionProgress() const {
  // Only reads the smoothing state. The value depends on the current time as well as on the
  // reported progress, so two calls without a new report in between can differ.
  return ondara::app::displayedConversionProgress(
      smoothing_, viewModel_.state().voiceSwapJobProgress, environment_.clock->wallNow(),
      conversionProgressStageSpan());
}

void VoiceSwapWorkspaceView::showProgress() {
  // Without a progress panel there is nothing to refresh. The test on percent_ covers bar_ too, as
  // progressPanel sets both.
  if (!percent_) return;
  const double p = displayedConversionProgress();
  // The text is rounded but the bar gets the exact value, so it also moves between whole percents:
  // 49.6 reads as 50% while the fill stands at 49.6.
  percent_->setText(QString::number(std::lround(p)) + QLatin1Char('%'));
  static_cast<ProgressTrack*>(bar_)->setValue(p);
}

void VoiceSwapWorkspaceView::tick() {
  // Four times a second while the progress panel shows, on the core clock.
  const std::uint64_t generation = ++tickGeneration_;
  QPointer<VoiceSwapWorkspaceView> self(this);
  // The lambda captures nothing and takes its values as parameters, because a coroutine copies its
  // parameters into its own frame, while captures would die with the temporary lambda.
  [](QPointer<VoiceSwapWorkspaceView> view, core::Clock& clock,
     std::uint64_t number) -> QCoro::Task<void> {
    while (view && view->tickGeneration_ == number) {
      co_await clock.sleep(std::chrono::milliseconds(250));
      // During the sleep the view may have been destroyed, a newer loop started or the panel
      // removed, so all three are checked again, the view first because the others are read
      // through it. Once the loop has ended for lack of a panel, a new panel needs another tick().
      if (!view || view->tickGeneration_ != number || !view->percent_) co_return;
      view->showProgress();
    }
  }(self, *environment_.clock, generation);
}

QWidget* VoiceSwapWorkspaceView::actionBlock(QWidget* parent) {
  auto* host = new QWidget(parent);
  auto* column = new QVBoxLayout(host);
  column->setContentsMargins(0, 2, 0, 0);
  column->setSpacing(12);
  // One snapshot decides the look, the enabled state and the line below, so they cannot contradict
  // each other within one build.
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
    look.symbolPoints = 16;
    look.symbolWeight = QFont::DemiBold;
    look.text = localizedString(QStringLiteral("voice_swap.action.convert_voice"));
    // The full accent and white text appear only when a conversion can start; otherwise the button
    // is drawn faint in the ink colour.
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
    // Lets presses on the glyph, texts, divider and cross through to the button, so its whole area
    // cancels and not just the cancel part. It has to follow the last child added.
    for (QWidget* child : convert->findChildren<QWidget*>()) {
      child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The look has no text of its own here, so the button cannot size itself to the inner label.
    // The width is therefore taken from the finished layout, margins included: a hint of 290 keeps
    // 320, one of 360 widens the button to 360. The accessible name is missing for the same reason
    // and is joined from both texts.
    look.minimumWidth = std::max(320, label->sizeHint().width());
    look.accessibleName = converting + QLatin1Char(' ') + cancel;
    convert->setLook(look);
  }
  column->addWidget(convert, 0, Qt::AlignHCenter);
  // At most one of the badge and the hint appears under the button.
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
      // The shortcut sits in the hint's own layout, 10 below the text, and comes only together
      // with a hint.
      if (showsModelLibraryShortcut(r)) {
        SymbolButtonLook shortcut =
            swapChipLook(QStringLiteral("arrow.up.forward.app"),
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

// Reads the state at the time of the press, as it may have changed since the button was built. A
// running conversion is tested first, so a press during one can only cancel and never starts a
// second.
void VoiceSwapWorkspaceView::pressConvertButton() {
  if (viewModel_.state().isVoiceConverting) {
    if (services_.cancelVoiceSwap) startDetached(services_.cancelVoiceSwap());
    return;
  }
  if (canStartConversion(readiness()) && services_.convertSelectedAudioToVoice) {
    startDetached(services_.convertSelectedAudioToVoice());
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
  // Read once and used for both the label and the bar, so they agree from the first paint; the
  // refresh loop's first update comes only after its 250 ms sleep.
  const double p = displayedConversionProgress();
  // Equal-width digits, so the number keeps its place as it counts. No rounded face ships with
  // the application: the system font stands for the rounded design.
  auto* percent = new TabularDigitsLabel(QString::number(std::lround(p)) + QLatin1Char('%'), panel);
  percent->setObjectName(QStringLiteral("percent"));
  percent->setFont(kitFont(percent->font(), 15, QFont::Bold));
  setTextColor(*percent, currentAccentColor());
  // Hands the label to showProgress and, by being set, lets the refresh loop go on.
  percent_ = percent;
  row->addWidget(percent_);
  column->addLayout(row);
  auto* track = new ProgressTrack(panel);
  track->setValue(p);
  // Must be a ProgressTrack, because showProgress casts it back with an unchecked static_cast.
  bar_ = track;
  column->addWidget(track);
  return panel;
}

}  // namespace ondara::app
